// Tab and Shift+Tab through a table's rows beyond those drawn. A table is sent only the
// rows near its view, so the browser's own Tab would leave it after the last row drawn (or
// before the first) and skip the rest. Where it would, the page asks the program to bring
// the next row (or the one before) into view, and focuses it once drawn: its first control
// going forward, its last going back, as Tab would have. Tab pressed again meanwhile waits
// its turn, so no row is skipped however fast the keys come.
//
// Tab into a table from outside it starts at its first row (Shift+Tab at its last), drawn
// for it when it is not.
//
// Tab out of a text field ends its editing, as the keyboard's next key does on the phone:
// else the program would go on editing it, and hand it the focus back at the next drawing.
import { afterSent, send } from './actions.js';
import { isDrawing, phone } from './draw.js';
import { focusRowWhenDrawn, rowFocusPending, tabStops } from './focus.js';

let waiting = 0;  // moves pressed while a row was being drawn: +1 each Tab, -1 each Shift+Tab
let tabbing = 0;  // the browser is moving the focus for a Tab (+1) or Shift+Tab (-1)

// The table and the place of the row to draw when focus moves from `from` by `dir` (+1,
// -1): only when `from` is the last (first) stop of the rows drawn and the table has a
// row after (before) them. Else null: the browser moves the focus itself.
function rowBeyond(from, dir) {
  const row = from && from.closest && from.closest('.row');
  const table = row && row.closest('.table');
  if (!table || !phone.contains(table)) return null;
  const place = table.dataset[dir > 0 ? 'after' : 'before'];
  if (!place) return null;
  const stops = Array.from(table.querySelectorAll(':scope > .content > .row')).flatMap(tabStops);
  const at = stops.indexOf(from);
  if (at < 0 || at !== (dir > 0 ? stops.length - 1 : 0)) return null;
  return { table, place: place.split(',').map(Number) };
}

// Draws the row `beyond` names and focuses it; then makes the moves that waited.
function reveal({ table, place }, dir) {
  const id = Number(table.dataset.id);
  const answered = focusRowWhenDrawn(id, place, dir < 0, () => walkOn());
  send({ id, kind: 'reveal', value: place });
  afterSent(answered);
}

// One move of the focus by `dir` from where it is, as Tab would make it, drawing the row
// beyond the drawn ones where it must.
function move(dir) {
  const from = document.activeElement;
  const beyond = rowBeyond(from, dir);
  if (beyond) {
    reveal(beyond, dir);
    return;
  }
  const top = phone.lastElementChild;
  const stops = top ? tabStops(top) : [];
  const next = stops[stops.indexOf(from) + dir];
  if (next) next.focus();
}

// The moves pressed while a row was drawn, one at a time.
function walkOn() {
  while (waiting !== 0 && !rowFocusPending()) {
    const dir = Math.sign(waiting);
    waiting -= dir;
    move(dir);
  }
}

// The text field (its box: the input with its clear button) or text view Tab is leaving,
// until the focus lands outside it.
let leaving = null;

function fieldBox(e) {
  if (!e || !e.closest || !phone.contains(e)) return null;
  return e.closest('.fieldwrap') || (e.matches('textarea.textview') ? e : null);
}

document.addEventListener('focusin', (ev) => {
  if (!leaving || isDrawing() || leaving.contains(ev.target)) return;
  const input = leaving.matches('textarea') ? leaving : leaving.querySelector('input.field');
  leaving = null;
  // Sent whatever the latest tree says: the field's own focus may not be answered yet. It
  // goes after it, and changes nothing where the field is not being edited.
  if (input && input.dataset.id) send({ id: Number(input.dataset.id), kind: 'blur' });
}, true);
window.addEventListener('pointerdown', () => { leaving = null; }, true);

document.addEventListener('keydown', (ev) => {
  if (ev.key !== 'Tab' || ev.altKey || ev.ctrlKey || ev.metaKey || ev.defaultPrevented) return;
  leaving = fieldBox(document.activeElement);
  const dir = ev.shiftKey ? -1 : 1;
  if (rowFocusPending()) {
    ev.preventDefault();
    waiting += dir;
    return;
  }
  const beyond = rowBeyond(document.activeElement, dir);
  if (!beyond) {
    tabbing = dir;
    return;
  }
  ev.preventDefault();
  reveal(beyond, dir);
}, true);
document.addEventListener('keyup', (ev) => { if (ev.key === 'Tab') tabbing = 0; }, true);

// The browser's Tab came into a table's rows from outside them, where rows at that end are
// not drawn: the table's first (or last) row is drawn and takes the focus instead.
document.addEventListener('focusin', (ev) => {
  const dir = tabbing;
  tabbing = 0;
  if (!dir || isDrawing()) return;
  const table = ev.target.closest && ev.target.closest('.row') && ev.target.closest('.table');
  if (!table || !phone.contains(table) || !table.dataset[dir > 0 ? 'before' : 'after']) return;
  const from = ev.relatedTarget;
  if (from && table.contains(from) && from.closest('.row')) return;
  reveal({ table, place: dir > 0 ? 'first' : 'last' }, dir);
}, true);
