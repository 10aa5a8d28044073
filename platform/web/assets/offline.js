// While the program cannot be reached the phone takes no input: whatever the user typed or
// tapped then could not reach it and would be lost without a word. Its fields turn
// read-only and its controls disabled (so it shows, and screen readers say so), and the
// whole phone inert; the status line says why (status.js). When the program is back the
// page is drawn anew from its tree, and the phone takes input again.
import { phone } from './draw.js';

let unreachable = false;

// Marks the phone as unable (true) or able (false) to take input.
export function setUnreachable(yes) {
  unreachable = yes;
  applyReachability();
}

// Puts the mark on what is drawn now; called again after each drawing.
export function applyReachability() {
  phone.inert = unreachable;
  phone.classList.toggle('unreachable', unreachable);
  phone.setAttribute('aria-disabled', unreachable ? 'true' : 'false');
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
