// Focus across drawings. Focus is known by view id, not by element, so it survives the
// page drawing the tree anew: a row drawn for the keyboard's Tab (rowwalk.js) gets it
// first; else the field the program says is being edited (its clear button counts as the
// field); else a dialog that opened takes it, and gives it back to what opened it when
// it closes; else a screen popped gives it back to the row (or control) that pushed it;
// else it stays on the view that had it. A view the program made anew (a row reloaded, a
// switch's cell rebuilt) has a new id: it is then found by its place, the same control of
// the same row of the same table.
//
// What had the focus may be gone by a change this page did not make (another window's
// Cancel or Save, a dialog the program opened, a restart): the person's next key was meant
// for what they were typing in, so the focus then goes to the screen itself (its heading),
// where a key presses nothing, and not to a control of it nor back to what opened it.
// While the program cannot be reached the phone is inert and holds no focus: what had it
// then counts as having it for the first drawing once the program answers again. A program
// started anew knows none of the views of the run before (their ids may come again for
// others): what had the focus in a screen that run closed is not looked for, nor what
// opened its screens.
//
// A row deleted takes the focus with it: the row that took its place gets it, else the row
// before it, else the nearest row of its table (its add row), so that the next key stays
// in the table and presses nothing elsewhere (the bar's Cancel).
//
// A row is known by the object it stands for (its key, when the program gives one), not by
// its cell: a table drawn anew hands its cells to other rows, and the focus stays with the
// object wherever its row is drawn now, else (the object is gone) on the row in its place.
// A row whose object is still there but no longer drawn (another window scrolled the list)
// is held: the table itself keeps the focus, so a key presses nothing, and the next Tab or
// Shift+Tab goes on from that object (rowwalk.js); the row itself takes the focus back when
// it is drawn again.
//
// A field that keeps focus across a drawing keeps the user's caret or selection too: the
// program's own selection is taken only when it moved away from the last one the page
// told it while the user left theirs alone. A field always shows the program's text: where
// that differs from what the user had (another window typed there, and the program
// refused the user's keystroke), the caret stays by the same characters where it can.
import { phone } from './draw.js';
import { carryCaret } from './edits.js';

let levelOpeners = [];  // per drawn level, the focus (see remember) when it was opened
let keptBySpace = null; // a switch toggled from the keyboard, kept focused by the next drawing
let depthOpeners = [];  // per back depth of the tree, the focus when the next screen came
let lastDepth = 0;
let told = null;        // {id, sel: [start, end]}: the selection the program was told last
let wantedRow = null;   // {table, place, last, near, ready, done}: a row to focus once drawn (focusRowWhenDrawn)
let heldRow = null;     // {table, k, s, r, n}: the row not drawn whose object had the focus (see above)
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
  if (e.matches('.table') && !e.querySelector(':scope > .content > .row')) return focusTableItself(e);
  const target = e.matches('button, input, textarea, [tabindex]') ? e : e.querySelector('button, input, textarea, [tabindex]');
  if (!target || target.disabled) return false;
  return focusOn(target);
}

// Focuses `target`; whether it has focus. One that has it already is left alone: focusing
// lays the page out first, in the middle of a drawing, to change nothing.
function focusOn(target) {
  if (document.activeElement === target) return true;
  target.focus({ preventScroll: true });
  return document.activeElement === target;
}

// The focused control as id and place: {id, table, s, r, n} (the place only inside a
// table's row: its table's id, section, row and the control's index in the row), {screen:
// true} for the screen itself (see focusScreen), or null.
function remember() {
  if (onScreenItself()) return { screen: true };
  if (holdsRow(document.activeElement)) return heldRow;
  const id = focusedId();
  if (id === null) return null;
  const a = document.activeElement;
  const row = a.closest('.row');
  const table = row && row.closest('.table');
  if (!table) return { id };
  // A control of the row itself (its delete or insert control) is no view of its own: the
  // view found above it is the table, whose first control it is not. Its place finds it.
  const own = row.contains(a.closest('[data-id]'));
  return { id: own ? id : null, table: table.dataset.id, s: row.dataset.s, r: row.dataset.r,
    k: row.dataset.k, n: controlsOf(row).indexOf(a) };
}

// Whether `e` is the table holding the focus for a row it does not draw (see heldRow).
function holdsRow(e) {
  return !!heldRow && !!e && e.matches && e.matches('.table') && e.dataset.id === heldRow.table && phone.contains(e);
}

// The object whose row the focused table holds the focus for (see heldRow): {table, key},
// or null.
export function heldRowAt(e) {
  return holdsRow(e) ? { table: e, key: heldRow.k } : null;
}

// Gives the focus to the screen on top itself (its heading): the object a table held the
// focus for is gone.
export function dropHeldRow() {
  heldRow = null;
  focusScreen();
}

// The focus left a table holding it for a row: that row is no longer what Tab goes on from.
document.addEventListener('focusin', (ev) => {
  if (heldRow && !holdsRow(ev.target)) heldRow = null;
}, true);

function controlsOf(row) {
  return Array.from(row.querySelectorAll(CONTROL));
}

// Focuses what `spot` remembers: the same control of the row of the same object, or its
// view, or the control at its place; whether it took focus.
function restore(spot) {
  if (!spot) return false;
  if (spot.screen) return focusScreen();
  if (spot.k !== undefined) return restoreRow(spot);
  if (focusById(spot.id)) return true;
  if (spot.table === undefined) return false;
  const row = phone.querySelector('.table[data-id="' + spot.table + '"] .row[data-s="' + spot.s + '"][data-r="' + spot.r + '"]');
  return !!row && focusInRow(row, spot.n);
}

// Focuses the control `n` of `row` (its index among the row's controls), else the row's
// first stop (the control is hidden now: a Delete no longer shown); whether it took focus.
function focusInRow(row, n) {
  const target = controlsOf(row)[Math.max(0, n)];
  if (target && focusOn(target)) return true;
  const first = tabStops(row)[0];
  return !!first && focusOn(first);
}

// Restores the focus of `spot`, a row known by its object's key: on that object's row; else,
// where its place lies among the rows drawn (the object is gone), on the row in its place;
// else (it is only not drawn) the table holds the focus for it. Whether the focus was placed.
function restoreRow(spot) {
  const table = phone.querySelector('.table[data-id="' + spot.table + '"]');
  if (!table) return false;
  const rows = rowsOf(table);
  const own = rows.find((e) => e.dataset.k === spot.k);
  if (own) return focusInRow(own, spot.n);
  const place = [Number(spot.s), Number(spot.r)];
  const first = rows[0];
  const last = rows[rows.length - 1];
  const undrawn = (first && precedes(place, placeOf(first)) && table.dataset.before) ||
    (last && precedes(placeOf(last), place) && table.dataset.after);
  if (!undrawn) {
    const near = rowNear(rows, place);
    return !!near && focusInRow(near, spot.n);
  }
  heldRow = { table: spot.table, k: spot.k, s: spot.s, r: spot.r, n: spot.n };
  if (!table.hasAttribute('tabindex')) table.tabIndex = -1;
  return focusOn(table);
}

// The rows drawn in `table`, in the table's order.
function rowsOf(table) {
  return Array.from(table.querySelectorAll(':scope > .content > .row'))
    .sort((a, b) => (precedes(placeOf(a), placeOf(b)) ? -1 : precedes(placeOf(b), placeOf(a)) ? 1 : 0));
}

const placeOf = (row) => [Number(row.dataset.s), Number(row.dataset.r)];
const precedes = ([s1, r1], [s2, r2]) => s1 < s2 || (s1 === s2 && r1 < r2);

// Focuses what `spot` remembers, else, when it was a row's control, the first control of
// the row now at that place in its table on top, else of the row before it (see rowNear);
// whether it took focus.
function restoreNear(spot) {
  if (!spot) return false;
  if (restore(spot)) return true;
  if (spot.table === undefined) return false;
  const top = phone.lastElementChild;
  const rows = top ? Array.from(top.querySelectorAll('.table[data-id="' + spot.table + '"] > .content > .row')) : [];
  const row = rowNear(rows, [Number(spot.s), Number(spot.r)]);
  if (!row) {
    // Its last row gone: the table itself.
    const table = top && top.querySelector('.table[data-id="' + spot.table + '"]');
    return !!table && focusTableItself(table);
  }
  const first = tabStops(row)[0];
  return !!first && focusOn(first);
}

// Focuses the table `table`, which has no row left: what it shows in their stead (its empty
// state: "No trips yet"), else the table itself, named after its screen. Neither is a stop
// of Tab, which goes on from there; a key presses nothing there. Whether it took focus.
function focusTableItself(table) {
  const target = table.querySelector(':scope > .bgv') || table;
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  if (!target.hasAttribute('role')) target.setAttribute('role', 'group');
  if (!target.hasAttribute('aria-label')) {
    const texts = Array.from(target.querySelectorAll('.label')).map((l) => l.textContent.trim()).filter((t) => t);
    const level = table.closest('.level');
    const headings = level ? level.querySelectorAll('.navbar .title') : [];
    const screen = headings.length ? headings[headings.length - 1].textContent.trim() : '';
    const name = target === table ? [screen, 'none left'].filter((t) => t).join(': ') : texts.join('. ');
    if (name) target.setAttribute('aria-label', name);
  }
  return focusOn(target);
}

// What has the focus now, to give to beforeDraw later (see there).
export function focusSpot() {
  return remember();
}

// The page told the program that the field `id` has the selection [start, end] (by an
// edit or a selection event), or nothing (null) since it took focus.
export function tell(id, sel) {
  told = { id: String(id), sel };
}

// The selection last told for the field `id`, or null.
export function toldSelection(id) {
  return told && told.id === String(id) ? told.sel : null;
}

// Asks for the row `place` ([section, row], or 'first' or 'last': the table's first or last
// row, drawn first or last, or {key, by}: the row `by` rows after the row of the object
// `key`, else that row itself on its stop at that end) of the table `table` (its view id) to
// get the focus, on its first
// control (with `last`, its last), at the first drawing after the answer that draws it: call
// the answered function when that answer is in. `done(focused)` runs once that drawing is
// over, with whether the row was there to take the focus. Another request replaces this one.
export function focusRowWhenDrawn(table, place, last, done) {
  const wanted = { table: String(table), place, last, near: false, ready: false, done };
  wantedRow = wanted;
  return () => { wanted.ready = true; };
}

// Asks for the focus to go, once the answer that deletes the row at `place` ([section, row])
// of the table `table` is drawn, to the row then at that place, else the row before it in
// its section, else the nearest row of the table after it (its add row), else before it: on
// the row's first control. Only while the table is still on the screen on top (a dialog the
// deletion opened keeps the focus). Call the answered function when that answer is in.
export function focusRowAfterDelete(table, place) {
  const wanted = { table: String(table), place, last: false, near: true, ready: false, done: null };
  wantedRow = wanted;
  return () => { wanted.ready = true; };
}

// The controls of `e` that Tab stops at, in their order.
export function tabStops(e) {
  return Array.from(e.querySelectorAll(CONTROL)).filter((c) => c.tabIndex >= 0 && !c.closest('[inert]') &&
    (c.checkVisibility ? c.checkVisibility({ visibilityProperty: true }) : c.getClientRects().length > 0));
}

// The wanted row, when its answer is in: focused (outside the drawing, so that its controls
// hear of it as of the user's focus), and its requester told. Whether it takes the focus.
function takeWantedRow() {
  if (!wantedRow || !wantedRow.ready) return false;
  const { table, place, last, near, done } = wantedRow;
  wantedRow = null;
  const scope = near ? phone.lastElementChild : phone;
  const rows = scope ? scope.querySelectorAll('.table[data-id="' + table + '"] > .content > .row') : [];
  const row = place === 'first' ? rows[0] : place === 'last' ? rows[rows.length - 1]
    : near ? rowNear(Array.from(rows), place)
    : !Array.isArray(place) ? rowBesideKey(rows, place)
    : Array.from(rows).find((e) => e.dataset.s === String(place[0]) && e.dataset.r === String(place[1]));
  // The object's own row, having none beyond it: the stop the move leaves it from.
  const own = !!row && !Array.isArray(place) && typeof place === 'object' && place.by !== 0 && row.dataset.k === place.key;
  const stops = row ? tabStops(row) : [];
  const target = (own ? place.by > 0 : last) ? stops[stops.length - 1] : stops[0];
  // A deletion that took the table's last row leaves the focus on the table itself.
  const bare = near && !row && rows.length === 0 ? scope.querySelector('.table[data-id="' + table + '"]') : null;
  queueMicrotask(() => {
    if (target && target.isConnected) target.focus();
    else if (bare && bare.isConnected) focusTableItself(bare);
    if (done) done(!!target);
  });
  return !!target || !!bare;
}

// The row of `rows` (a table's) `by` rows after the row of the object `key`, in the table's
// order; that object's own row where the table has none that far (the program revealed it,
// having no row beyond); undefined when that object's row is not drawn.
function rowBesideKey(rows, { key, by }) {
  const table = rows.length ? rowsOf(rows[0].closest('.table')) : [];
  const at = table.findIndex((e) => e.dataset.k === key);
  if (at < 0) return undefined;
  return table[at + by] || table[at];
}

// The row of `rows` (a table's, in their order) at `place` ([section, row]), else the one
// before it in its section, else the first after it, else the last before it; or undefined.
function rowNear(rows, [s, r]) {
  const at = (e) => [Number(e.dataset.s), Number(e.dataset.r)];
  const before = rows.filter((e) => { const [es, er] = at(e); return es < s || (es === s && er < r); });
  const after = rows.filter((e) => { const [es, er] = at(e); return es > s || (es === s && er >= r); });
  const inSection = before.filter((e) => at(e)[0] === s);
  const there = after.find((e) => at(e)[0] === s && at(e)[1] === r);
  return there || inSection[inSection.length - 1] || after[0] || before[before.length - 1];
}

// What to remember of focus before the phone is drawn anew; give it to afterDraw. `held`:
// what had the focus when nothing can have it now (see focusSpot), counted as having it.
export function beforeDraw(held = null) {
  return { hadFocus: remember() || held, levels: levelOpeners.length, typing: typingNow() };
}

// A switch toggled with Space keeps the focus through the drawing that answers it, even
// when the screen starts editing a field then: the person goes on from where they are.
document.addEventListener('keydown', (ev) => {
  if (ev.key === ' ' && ev.target instanceof Element && ev.target.matches('input.switch')) keptBySpace = remember();
}, true);

// Puts focus where it belongs in the newly drawn `tree`; `elsewhere`: the drawing shows a
// change this page did not make; `restarted`: it is the first of a run of the program that
// started since the drawing before.
export function afterDraw(tree, { hadFocus, levels: before, typing }, elsewhere = false, restarted = false) {
  const levels = tree.levels || [];
  const depth = typeof tree.depth === 'number' ? tree.depth : 0;
  const kept = levels.length === before ? keptBySpace : null;
  keptBySpace = null;
  // A row drawn for the keyboard's focus takes it before anything else.
  let focused = takeWantedRow();
  if (!focused) focused = !!kept && restore(kept);
  if (!focused && typeof tree.fr === 'number') {
    // A field under a dialog (an alert over the editor) is not where the keys go.
    const field = textInput(tree.fr);
    const input = field && field.closest('.level') === phone.lastElementChild ? field : null;
    const box = input && input.closest('.fieldwrap');
    const active = document.activeElement;
    if (box && active !== input && box.contains(active)) {
      // The user stands on the field's own clear button: that is the field too.
      focused = true;
    } else if (input) {
      input.focus();
      settleText(input, typing);
      focused = true;
    }
  }
  // Focus taken from the person by a change made elsewhere goes to no control.
  const taken = elsewhere && hadFocus !== null;
  // What opened a screen, and what had the focus in a screen, that a run of the program
  // before this one closed are none of its views.
  const closed = levels.length < before || depth < lastDepth;
  const lost = restarted && closed;
  if (levels.length > before && before > 0) {
    while (levelOpeners.length < levels.length) levelOpeners.push(hadFocus);
    if (!focused && !taken) focused = focusFirstOnTop();
  } else if (levels.length < before) {
    const opener = levelOpeners[levels.length];
    levelOpeners = levelOpeners.slice(0, levels.length);
    if (!focused && !taken && !restarted) focused = restore(opener);
  }
  if (depth < lastDepth && !focused && !taken && !restarted) {
    // A screen popped, alone or with the screens presented over it (a trip deleted from its
    // editor): back to what pushed it, else, that row gone, to the row in its place.
    focused = restoreNear(depthOpeners[depth]);
  }
  if (depth > lastDepth) {
    for (let d = lastDepth; d < depth; d++) depthOpeners[d] = d === lastDepth ? hadFocus : null;
  }
  depthOpeners.length = depth;
  lastDepth = depth;
  while (levelOpeners.length < levels.length) levelOpeners.push(null);
  if (!focused && !lost) {
    focused = restore(hadFocus);
    const input = focused && typing ? textInput(typing.id) : null;
    if (input && document.activeElement === input) settleText(input, typing);
  }
  // What had focus is gone (another screen came): start at the top screen's first control,
  // or at the screen itself when the person did not bring it.
  if (!focused && hadFocus !== null) {
    if (taken) focusScreen(); else focusFirstOnTop();
  }
}

// The text input drawn for view `id`, or null.
function textInput(id) {
  return phone.querySelector('input.field[data-id="' + String(id) + '"], textarea[data-id="' + String(id) + '"]');
}

// The focused text input's text, selection and scrolling, or null.
function typingNow() {
  const a = document.activeElement;
  if (!a || !phone.contains(a) || !a.matches('input.field, textarea') || !a.dataset.id) return null;
  return { id: a.dataset.id, value: a.value, start: a.selectionStart, end: a.selectionEnd,
    dir: a.selectionDirection, top: a.scrollTop, left: a.scrollLeft };
}

// Gives the newly drawn, focused `input` its text and selection: `typing`, what its field
// held before the drawing (null when focus came to it with this one).
function settleText(input, typing) {
  const id = input.dataset.id;
  const [loc, len] = JSON.parse(input.dataset.sel);
  const program = [loc, loc + len];
  if (!typing || typing.id !== id) {
    input.setSelectionRange(program[0], program[1]);
    tell(id, program);
    return;
  }
  const user = [typing.start, typing.end];
  const last = toldSelection(id);
  if (last && same(user, last) && !same(program, last)) {
    input.setSelectionRange(program[0], program[1]);
    tell(id, program);
  } else {
    const [start, end] = user.map((at) => carryCaret(typing.value, input.value, at));
    input.setSelectionRange(start, Math.max(start, end), typing.dir);
  }
  input.scrollTop = typing.top;
  input.scrollLeft = typing.left;
  input.dataset.text = input.value;
}

const same = (a, b) => a[0] === b[0] && a[1] === b[1];

// Focuses the screen on top itself, not a control of it: its heading (the title of its
// innermost navigation bar), else the level it is drawn in (a dialog, an alert). Neither is
// a stop of Tab, which goes on from there to the controls after it. Whether it took focus.
function focusScreen() {
  const top = phone.lastElementChild;
  if (!top) return false;
  const headings = top.querySelectorAll('.navbar [role="heading"]');
  const target = headings.length ? headings[headings.length - 1] : top;
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  return focusOn(target);
}

// Whether the focus is on a screen itself (see focusScreen).
function onScreenItself() {
  const a = document.activeElement;
  return !!a && phone.contains(a) && a.tabIndex < 0 && (a.parentElement === phone || a.matches('.navbar [role="heading"]'));
}

// Focuses the first control of the top level (the one it marks to start at, else its
// first); whether there was one.
function focusFirstOnTop() {
  const top = phone.lastElementChild;
  const first = top && (top.querySelector('[data-autofocus]') || top.querySelector(CONTROL));
  if (!first) return false;
  first.focus({ preventScroll: true });
  return true;
}
