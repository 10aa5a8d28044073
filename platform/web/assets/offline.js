// While the program cannot be reached the phone takes no input: whatever the user typed or
// tapped then could not reach it and would be lost without a word. Its fields turn
// read-only and its controls disabled (so it shows, and screen readers say so), and the
// whole phone inert; the status line says why (status.js). When the program is back the
// page is drawn anew from its tree, and the phone takes input again.
//
// An inert phone holds no focus: the browser drops it to the body. What had it is kept, and
// counts as having it for the first drawing once the program is back (focus.js): that
// drawing puts it back where it was, or, when the screen is gone, on the new screen itself,
// not on a control that a key typed on would press.
import { phone } from './draw.js';
import { focusSpot } from './focus.js';

let unreachable = false;
let holding = false;  // controls may still carry the mark: they get their own values back
let focusBefore = null;  // what had the focus as the phone went inert (focus.js's spot)

// Marks the phone as unable (true) or able (false) to take input.
export function setUnreachable(yes) {
  if (yes && !unreachable) focusBefore = focusSpot();
  unreachable = yes;
  applyReachability();
}

// What had the focus as the phone went inert, once it takes input again, for the drawing
// about to be made; from then on nothing (null), as while it is still inert.
export function focusBeforeInert() {
  if (unreachable) return null;
  const spot = focusBefore;
  focusBefore = null;
  return spot;
}

// Puts the mark on what is drawn now; called again after each drawing.
export function applyReachability() {
  if (phone.inert !== unreachable) phone.inert = unreachable;
  phone.classList.toggle('unreachable', unreachable);
  const disabled = unreachable ? 'true' : 'false';
  if (phone.getAttribute('aria-disabled') !== disabled) phone.setAttribute('aria-disabled', disabled);
  // Reachable with nothing marked: each drawing would walk every control to change none.
  if (!unreachable && !holding) return;
  holding = unreachable;
  for (const e of phone.querySelectorAll('input, textarea')) hold(e, 'readOnly');
  for (const e of phone.querySelectorAll('button, select')) hold(e, 'disabled');
}

// Sets the element's `property` while unreachable, and gives back its own value after.
function hold(e, property) {
  const mark = 'held' + property;
  if (unreachable) {
    if (!(mark in e.dataset)) e.dataset[mark] = e[property] ? '1' : '';
    e[property] = true;
  } else if (mark in e.dataset) {
    e[property] = e.dataset[mark] === '1';
    delete e.dataset[mark];
  }
}
