// Alerts and action sheets: a title and a message that name and describe the dialog,
// text fields, and the actions drawn as buttons in the alert's own styles.
//
// A dialog that asks before a deletion (it holds a destructive action) is opened by a key
// on what asked for it, and a second press, or that key held, must not delete: the focus
// starts on its cancel-style action, and a key whose press began before the dialog was
// drawn presses nothing in it (its repeats and its release are dropped there).
import { children, defineKind, el, node, place, setText } from './draw.js';

const keysDown = new Set();  // KeyboardEvent.code of the keys held now
let guarded = { id: null, keys: new Set() };  // the deleting dialog drawn last, and the keys down when it came

document.addEventListener('keydown', (ev) => {
  const stale = inGuarded(ev);
  keysDown.add(ev.code);
  if (stale) drop(ev);
}, true);
document.addEventListener('keyup', (ev) => {
  keysDown.delete(ev.code);
  const stale = inGuarded(ev);
  guarded.keys.delete(ev.code);
  if (stale) drop(ev);
}, true);
// Keys released while the page had no focus never tell it so.
window.addEventListener('blur', () => keysDown.clear());

// Whether `ev` is a key whose press began before the deleting dialog it reaches was drawn.
function inGuarded(ev) {
  const box = ev.target instanceof Element ? ev.target.closest('.alert') : null;
  return !!box && box.dataset.id === guarded.id && guarded.keys.has(ev.code);
}

function drop(ev) {
  ev.preventDefault();
  ev.stopImmediatePropagation();
}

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
  const deletes = (n.actions || []).some((a) => a.style === 'destructive');
  // Drawn anew while not on the page yet: it comes now (a redrawing of it keeps what it had).
  if (deletes && !document.querySelector('.alert[data-id="' + String(n.id) + '"]')) {
    guarded = { id: String(n.id), keys: new Set(keysDown) };
  }
  for (const a of n.actions || []) {
    const b = node(a);
    if (!b) continue;
    b.className = 'action ' + (a.style || 'default');
    // The first focus of a dialog that deletes (see focus.js): never its destructive action.
    if (deletes && a.style === 'cancel') b.dataset.autofocus = '';
    actions.appendChild(b);
  }
  box.appendChild(actions);
  return box;
});
