// Focus across drawings. Focus is known by view id, not by element, so it survives the
// page drawing the tree anew: the field the program says is being edited gets it with its
// selection; else a dialog that opened takes it, and gives it back to what opened it when
// it closes; else a screen popped gives it back to the row (or control) that pushed it;
// else it stays on the view that had it. A view the program made anew (a row reloaded, a
// switch's cell rebuilt) has a new id: it is then found by its place, the same control of
// the same row of the same table.
import { phone } from './draw.js';

let levelOpeners = [];  // per drawn level, the focus (see remember) when it was opened
let keptBySpace = null; // a switch toggled from the keyboard, kept focused by the next drawing
let depthOpeners = [];  // per back depth of the tree, the focus when the next screen came
let lastDepth = 0;
const CONTROL = 'button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [tabindex="0"]';

// The view id of the element with focus in the phone, or null.
export function focusedId() {
  const a = document.activeElement;
  if (!a || a === document.body || !phone.contains(a)) return null;
  const owner = a.closest('[data-id]');
  return owner ? owner.dataset.id : null;
}

// Focuses the control of the view `id` (itself or the first inside it); whether it took focus.
export function focusById(id) {
  if (id === null || id === undefined) return false;
  const e = phone.querySelector('[data-id="' + String(id) + '"]');
  if (!e) return false;
  const target = e.matches('button, input, textarea, [tabindex]') ? e : e.querySelector('button, input, textarea, [tabindex]');
  if (!target || target.disabled) return false;
  target.focus({ preventScroll: true });
  return document.activeElement === target;
}

// The focused control as id and place: {id, table, s, r, n} (the place only inside a
// table's row: its table's id, section, row and the control's index in the row), or null.
function remember() {
  const id = focusedId();
  if (id === null) return null;
  const a = document.activeElement;
  const row = a.closest('.row');
  const table = row && row.closest('.table');
  if (!table) return { id };
  return { id, table: table.dataset.id, s: row.dataset.s, r: row.dataset.r, n: controlsOf(row).indexOf(a) };
}

function controlsOf(row) {
  return Array.from(row.querySelectorAll(CONTROL));
}

// Focuses what `spot` remembers: its view, or the control at its place; whether it took focus.
function restore(spot) {
  if (!spot) return false;
  if (focusById(spot.id)) return true;
  if (spot.table === undefined) return false;
  const row = phone.querySelector('.table[data-id="' + spot.table + '"] .row[data-s="' + spot.s + '"][data-r="' + spot.r + '"]');
  const target = row && controlsOf(row)[Math.max(0, spot.n)];
  if (!target) return false;
  target.focus({ preventScroll: true });
  return document.activeElement === target;
}

// What to remember of focus before the phone is drawn anew; give it to afterDraw.
export function beforeDraw() {
  return { hadFocus: remember(), levels: levelOpeners.length };
}

// A switch toggled with Space keeps the focus through the drawing that answers it, even
// when the screen starts editing a field then: the person goes on from where they are.
document.addEventListener('keydown', (ev) => {
  if (ev.key === ' ' && ev.target instanceof Element && ev.target.matches('input.switch')) keptBySpace = remember();
}, true);

// Puts focus where it belongs in the newly drawn `tree`.
export function afterDraw(tree, { hadFocus, levels: before }) {
  const levels = tree.levels || [];
  const depth = typeof tree.depth === 'number' ? tree.depth : 0;
  const kept = levels.length === before ? keptBySpace : null;
  keptBySpace = null;
  let focused = !!kept && restore(kept);
  if (!focused && typeof tree.fr === 'number') {
    const input = phone.querySelector('input[data-id="' + String(tree.fr) + '"], textarea[data-id="' + String(tree.fr) + '"]');
    if (input) {
      input.focus();
      const sel = JSON.parse(input.dataset.sel);
      input.setSelectionRange(sel[0], sel[0] + sel[1]);
      focused = true;
    }
  }
  if (levels.length > before && before > 0) {
    while (levelOpeners.length < levels.length) levelOpeners.push(hadFocus);
    if (!focused) focused = focusFirstOnTop();
  } else if (levels.length < before) {
    const opener = levelOpeners[levels.length];
    levelOpeners = levelOpeners.slice(0, levels.length);
    if (!focused) focused = restore(opener);
  } else if (depth < lastDepth) {
    // A screen popped within the same level: back to what pushed it.
    const opener = depthOpeners[depth];
    if (!focused && opener) focused = restore(opener);
  }
  if (depth > lastDepth) {
    for (let d = lastDepth; d < depth; d++) depthOpeners[d] = d === lastDepth ? hadFocus : null;
  }
  depthOpeners.length = depth;
  lastDepth = depth;
  while (levelOpeners.length < levels.length) levelOpeners.push(null);
  if (!focused) focused = restore(hadFocus);
  // What had focus is gone (another screen came): start at the top screen's first control.
  if (!focused && hadFocus !== null) focusFirstOnTop();
}

// Focuses the first control of the top level; whether there was one.
function focusFirstOnTop() {
  const top = phone.lastElementChild;
  const first = top && top.querySelector(CONTROL);
  if (!first) return false;
  first.focus({ preventScroll: true });
  return true;
}
