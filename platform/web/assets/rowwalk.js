// Tab and Shift+Tab through a table's rows beyond those drawn. A table is sent only the
// rows near its view, so the browser's own Tab would leave it after the last row drawn (or
// before the first) and skip the rest. Where it would, the page asks the program to bring
// the next row (or the one before) into view, and focuses it once drawn: its first control
// going forward, its last going back, as Tab would have.
//
// Tab into a table from outside it starts at its first row (Shift+Tab at its last), drawn
// for it when it is not. A table holding the focus for a row it no longer draws (focus.js:
// another window scrolled it away) goes on from that row's object: the row after it (before
// it) is drawn and focused, wherever the list stands now.
//
// Keys come faster than rows are drawn (a key held down repeats every 30-40 ms): each one
// pressed while a row is being drawn waits its turn, and the moves are made one at a time
// in the order pressed. A row the answer did not draw (the program's view moved on meanwhile)
// is asked for again from where the focus stands, until it is drawn or the list has no row
// there any more. Where the page has nothing to do, the browser moves the focus itself.
//
// Tab out of a text field ends its editing, as the keyboard's next key does on the phone:
// else the program would go on editing it, and hand it the focus back at the next drawing.
import { afterSent, send } from './actions.js';
import { isDrawing, phone } from './draw.js';
import { dropHeldRow, focusRowWhenDrawn, heldRowAt, tabStops } from './focus.js';
import { forgetScroll } from './scroll.js';

// How many times in a row a row is asked for that each answer leaves undrawn before its
// move is given up: the program's view only moves on so often.
const MAX_ASKS = 20;

let moves = [];     // moves pressed and not made yet, in order: +1 each Tab, -1 each Shift+Tab
let revealing = false; // a move waits for its row to be drawn
let tabbing = 0;    // the browser is moving the focus for a Tab (+1) or Shift+Tab (-1)

// The table and the place of the row to draw when focus moves from `from` by `dir` (+1,
// -1): only when `from` is the last (first) stop of the rows drawn and the table has a
// row after (before) them. Else null.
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

// The stop of the screen on top that Tab (`dir` +1) or Shift+Tab (-1) goes to from `from`,
// in the page's order (`from` itself need not be a stop: the screen's heading), or null.
function nextStop(from, dir) {
  const top = phone.lastElementChild;
  if (!top || !from || !top.contains(from)) return null;
  const stops = tabStops(top).filter((s) => s !== from);
  const after = (s) => (from.compareDocumentPosition(s) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  return dir > 0 ? stops.find(after) || null : stops.filter((s) => !after(s)).pop() || null;
}

// The table whose rows `e` is in, when it has rows on the side Tab by `dir` enters from
// that are not drawn: Tab into it must start at its first row (Shift+Tab at its last).
function enteredShort(e, dir) {
  const table = e && e.closest('.row') && e.closest('.table');
  return table && table.dataset[dir > 0 ? 'before' : 'after'] ? table : null;
}

// What a move by `dir` from the focus does: {reveal: {table, place}} (a row to draw and
// focus), {focus: element}, or null (no stop of the screen that way).
function plan(dir) {
  const from = document.activeElement;
  // The table holds the focus for a row it no longer draws: the move goes on from that row's
  // object, wherever the list now stands.
  const held = heldRowAt(from);
  if (held) return { reveal: { table: held.table, place: { key: held.key, by: dir } } };
  const beyond = rowBeyond(from, dir);
  if (beyond) return { reveal: beyond };
  const next = nextStop(from, dir);
  if (!next) return null;
  const table = enteredShort(next, dir);
  const inside = table && from.closest && from.closest('.row') && table.contains(from);
  if (table && !inside) return { reveal: { table, place: dir > 0 ? 'first' : 'last' } };
  return { focus: next };
}

// Draws the row `beyond` names and focuses it; then makes the moves that waited.
function reveal({ table, place }, dir, asks = 1) {
  const id = Number(table.dataset.id);
  revealing = true;
  const answered = focusRowWhenDrawn(id, place, dir < 0, (focused) => {
    revealing = false;
    // The row of the object the move went on from came back itself: the table has no row
    // beyond it, and the move goes on past the table.
    const from = document.activeElement.closest && document.activeElement.closest('.row');
    if (focused && !Array.isArray(place) && typeof place === 'object' && from && from.dataset.k === place.key) {
      const on = plan(dir);
      if (on && on.focus) on.focus.focus();
      walkOn();
      return;
    }
    // Not drawn: the program's view moved on before it answered (the page's own report of
    // its scrolling, another window). Asked again from where the focus is now, while the
    // table is still shown.
    const shown = phone.querySelector('.table[data-id="' + id + '"]');
    if (!focused && shown && asks < MAX_ASKS) {
      const again = plan(dir);
      if (again && again.reveal) {
        reveal(again.reveal, dir, asks + 1);
        return;
      }
      if (again && again.focus) again.focus.focus();
    }
    // Asked for so often in vain, the row of the object the table held the focus for is no
    // more (the program refuses to reveal it): the screen itself takes the focus.
    if (!focused && heldRowAt(document.activeElement)) dropHeldRow();
    walkOn();
  });
  forgetScroll(id);
  send({ id, kind: 'reveal', value: place });
  afterSent(answered);
}

// The moves that waited, one at a time, until one waits for its row to be drawn.
function walkOn() {
  while (moves.length && !revealing) {
    const dir = moves.shift();
    const move = plan(dir);
    if (!move) continue;
    leaving = fieldBox(document.activeElement);
    if (move.reveal) reveal(move.reveal, dir);
    else move.focus.focus();
  }
}

// Whether a move of the focus is under way or waiting: a key pressed now waits its turn.
function busy() {
  return revealing || moves.length > 0;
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
  const dir = ev.shiftKey ? -1 : 1;
  if (busy()) {
    ev.preventDefault();
    moves.push(dir);
    return;
  }
  leaving = fieldBox(document.activeElement);
  const move = plan(dir);
  if (!move || move.focus) {
    // The browser's own move, to the same stop (or out of the page).
    tabbing = dir;
    return;
  }
  ev.preventDefault();
  reveal(move.reveal, dir);
}, true);
document.addEventListener('keyup', (ev) => { if (ev.key === 'Tab') tabbing = 0; }, true);

// The browser's Tab came into a table's rows from outside them, where rows at that end are
// not drawn (a way in the page did not foresee): the table's first (or last) row is drawn
// and takes the focus instead.
document.addEventListener('focusin', (ev) => {
  const dir = tabbing;
  tabbing = 0;
  if (!dir || isDrawing() || busy()) return;
  const table = ev.target.closest && enteredShort(ev.target, dir);
  if (!table || !phone.contains(table)) return;
  const from = ev.relatedTarget;
  if (from && table.contains(from) && from.closest('.row')) return;
  reveal({ table, place: dir > 0 ? 'first' : 'last' }, dir);
}, true);
