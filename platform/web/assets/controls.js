// The simple controls: labels, buttons, switches, date pickers, icons, the search bar and
// toolbars. Each draws one view and sends the user's action on it.
import { children, defineKind, el, node, place, setText } from './draw.js';
import { send } from './actions.js';

// Calls `fn` when `e` is clicked or, having focus, gets Enter or Space.
export function activate(e, fn) {
  e.addEventListener('click', fn);
  e.addEventListener('keydown', (ev) => {
    if ((ev.key === 'Enter' || ev.key === ' ') && ev.target === e) {
      ev.preventDefault();
      fn(ev);
    }
  });
}

// The kit's icons ("cm.arrowBack", "addCircle") are glyphs of the icon font, named by
// its ligatures ("arrow_back", "add_circle"); anything else is an image file of ours.
// The few kit names whose ligature is spelt otherwise are listed.
const LIGATURES = { moreHorizontal: 'more_horiz' };
function isIcon(name) {
  return name.startsWith('cm.') || !/[._]/.test(name);
}
export function iconOrImage(name) {
  if (isIcon(name)) {
    const s = el('span', 'icon material');
    const bare = name.replace(/^cm\./, '');
    s.textContent = LIGATURES[bare] || bare.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());
    s.setAttribute('aria-hidden', 'true');
    return s;
  }
  const img = el('img', 'image');
  img.src = '/images/' + encodeURIComponent(name);
  img.alt = '';
  return img;
}

defineKind('label', (n) => {
  const e = place(el('div', 'label ' + n.c + (n.lines === 1 || n.lines === undefined ? ' one' : '')), n);
  setText(e, n.text, n.nm);
  if (n.color) e.style.color = n.color;
  if (Array.isArray(n.font)) {
    e.style.fontSize = n.font[0] + 'px';
    if (n.font[1]) e.style.fontWeight = '700';
  }
  if (n.align) e.style.textAlign = n.align;
  // A text that must show whole (an amount) is drawn smaller where its box is too narrow;
  // fit.js measures it once it is laid out.
  if (typeof n.fit === 'number') {
    e.classList.add('fit');
    e.dataset.fit = String(n.fit);
  }
  // How firmly it keeps its width against the text beside it (fit.js); 750 when not said.
  if (typeof n.keep === 'number') e.dataset.keep = String(n.keep);
  return e;
});

defineKind('button', (n) => {
  const e = place(el('button', 'button ' + n.c), n);
  e.type = 'button';
  if (n.img) e.appendChild(iconOrImage(n.img));
  if (n.title) e.appendChild(document.createTextNode(n.title));
  if (n.tint && n.c !== 'FABButton') e.style.color = n.tint;
  if (n.color) e.style.color = n.color;
  e.disabled = !!n.dis;
  if (n.an) e.setAttribute('aria-label', n.an);
  // A button drawn by its image alone (a field's error mark) tells its name on hover too.
  if (n.an && !n.title) e.title = n.an;
  if (n.on) e.setAttribute('aria-pressed', 'true');
  e.addEventListener('click', () => send({ id: n.id, kind: 'tap' }));
  return e;
});

// The title beside an item of an open add menu acts as the item's round button does: a
// person taps the words ("New member") as readily as the icon.
document.addEventListener('click', (ev) => {
  const label = ev.target instanceof Element ? ev.target.closest('.FABMenuItem > .label') : null;
  const button = label ? label.parentElement.querySelector(':scope > button') : null;
  if (button && !button.disabled) button.click();
});

defineKind('switch', (n) => {
  const e = place(el('input', 'switch'), n);
  e.type = 'checkbox';
  e.setAttribute('role', 'switch');
  e.checked = !!n.on;
  e.disabled = !!n.dis;
  e.addEventListener('change', () => send({ id: n.id, kind: 'toggle' }));
  return e;
});

// A date picker: the browser's date input. A day the program refuses (an emptied input)
// is answered by the tree, which puts its own day back.
defineKind('date', (n) => {
  const input = place(el('input', 'date ' + n.c), n);
  input.type = 'date';
  input.value = n.day || '';
  input.disabled = !!n.dis;
  if (n.an) input.setAttribute('aria-label', n.an);
  input.addEventListener('change', () => send({ id: n.id, kind: 'date', value: input.value }));
  return input;
});

defineKind('searchbar', (n) => {
  const e = place(el('div', 'searchbar'), n);
  const f = node(n.field);
  if (f) e.appendChild(f);
  const c = node(n.cancel);
  if (c) e.appendChild(c);
  return e;
});

defineKind('toolbar', (n) => children(place(el('div', 'toolbar'), n), n.k));
