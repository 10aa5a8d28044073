// Alerts and action sheets: a title and a message that name and describe the dialog,
// text fields, and the actions drawn as buttons in the alert's own styles.
import { children, defineKind, el, node, place, setText } from './draw.js';

defineKind('alert', (n) => {
  // Without a title or message the dialog is its actions alone: no empty strip above them.
  const said = ['title', 'message'].some((key) => typeof n[key] === 'string' && n[key] !== '');
  const box = place(el('div', 'alert' + (n.style === 'sheet' ? ' sheet' : '') + (said ? '' : ' untitled')), n);
  // The title names the dialog, the message describes it.
  // A message may name someone ("Ann paid ... and cannot be removed"): its names come apart.
  for (const [key, cls, relation, parts] of [['title', 'atitle', 'aria-labelledby'],
    ['message', 'amessage', 'aria-describedby', n.mnm]]) {
    if (typeof n[key] !== 'string' || n[key] === '') continue;
    const t = el('div', cls);
    setText(t, n[key], parts);
    t.id = 'alert-' + key + '-' + n.id;
    box.setAttribute(relation, t.id);
    box.appendChild(t);
  }
  // A name said only to assistive technology (a sheet that shows no title): the level takes it.
  if (typeof n.an === 'string' && n.an !== '') box.dataset.name = n.an;
  children(box, n.fields);
  const actions = el('div', 'actions');
  for (const a of n.actions || []) {
    const b = node(a);
    if (!b) continue;
    b.className = 'action ' + (a.style || 'default');
    actions.appendChild(b);
  }
  box.appendChild(actions);
  return box;
});
