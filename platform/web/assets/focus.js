// Focus across drawings. Focus is known by view id, not by element, so it survives the
// page drawing the tree anew: the field the program says is being edited gets it with its
// selection; else a dialog that opened takes it, and gives it back to what opened it when
// it closes; else it stays on the view that had it.
import { phone } from './draw.js';

let levelOpeners = [];  // per drawn level, the id focused when it was opened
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

// What to remember of focus before the phone is drawn anew; give it to afterDraw.
export function beforeDraw() {
  return { hadFocus: focusedId(), levels: levelOpeners.length };
}

// Puts focus where it belongs in the newly drawn `tree`.
export function afterDraw(tree, { hadFocus, levels: before }) {
  const levels = tree.levels || [];
  let focused = false;
  if (typeof tree.fr === 'number') {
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
    if (!focused) focused = focusById(opener);
  }
  while (levelOpeners.length < levels.length) levelOpeners.push(null);
  if (!focused) focused = focusById(hadFocus);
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
