// Tables' scrolling and measurement. The program holds each table's offset and sends only
// the rows in view; the page tells it where the user scrolled, the heights of rows it could
// only estimate, and the height each table is shown at, and keeps the user's own offset
// across drawings while the program catches up.
import { drawnAnew, phone, isDrawing, lengthOf, setLength } from './draw.js';
import { send } from './actions.js';

const userScroll = new Map();    // table id -> {top, time}
const scrollTimers = new Map();
const sentMeasures = new Map();  // table id -> last measure sent (JSON)
let widthEpoch = 0;              // counts the page's changes of width: rows measured before are measured again
window.addEventListener('resize', () => { widthEpoch++; });

// Sends the offsets the user scrolls the table `e` of view `id` to, once the scrolling rests.
// Where the page itself put the table to show the program's offset (restoreScroll), or as
// near to it as the table reaches, is not the user's: its scroll event comes after the
// drawing, when the program may have moved on (another window walking the list), and
// reporting it would take the program's view back. Every other change is reported, the
// browser's own too (a focused row or caret brought into view, a table grown shorter under
// its offset), so the program sends the rows the page shows.
export function followScroll(e, id) {
  e.addEventListener('scroll', () => {
    e.shownTop = e.scrollTop;
    if (isDrawing()) return;
    const placed = e.placedTop;
    e.placedTop = undefined;
    if (placed !== undefined && Math.abs(e.scrollTop - placed) < 1) return;
    userScroll.set(id, { top: e.scrollTop, time: Date.now() });
    clearTimeout(scrollTimers.get(id));
    scrollTimers.set(id, setTimeout(() => {
      // The table may have been drawn again meanwhile: read the one on screen. Only what the
      // program does not hold yet is sent: a redraw at its own offset sends nothing.
      const live = drawnTable(id);
      if (!live) return;
      const top = serverOffset(live, userScroll.get(id).top);
      if (Math.abs(top - Number(live.dataset.off)) >= 1) send({ id, kind: 'scroll', value: top });
    }, 120));
  });
}

// Forgets where the page scrolled the table of view `id`, and its report not sent yet: the
// program is asked to scroll that table itself (a row drawn for the keyboard's focus).
// Where the page stands now is older than that request: kept, it would stand over the
// program's offset at the next drawing, and its report would take the program's view back
// from the row. The browser may not have told of its last scrolling yet (the focus brought
// a row into view, and the page draws its next frame only after this key): that position is
// taken as the page's own, so its scroll event, when it comes, is not reported either.
export function forgetScroll(id) {
  userScroll.delete(id);
  clearTimeout(scrollTimers.get(id));
  scrollTimers.delete(id);
  const t = drawnTable(id);
  if (t) {
    t.shownTop = t.scrollTop;
    t.placedTop = t.shownTop;
  }
}

// The table of view `id` drawn now, or null.
function drawnTable(id) {
  return phone.querySelector('.table[data-id="' + String(id) + '"]');
}

// Scrolls each drawn table to the program's offset, or to the user's while that is recent
// or the program already holds it.
//
// A table already at that offset is left alone: the offset is known from the last one set or
// scrolled to (shownTop), as reading it would lay the page out in the middle of a drawing.
export function restoreScroll() {
  for (const t of phone.querySelectorAll('.table')) {
    const mine = userScroll.get(Number(t.dataset.id));
    const off = Number(t.dataset.off);
    const keep = mine && (Date.now() - mine.time < 600 || Math.abs(serverOffset(t, mine.top) - off) < 1);
    const top = keep ? mine.top : off;
    if (t.shownTop === top) continue;
    t.scrollTop = top;
    t.shownTop = t.scrollTop;
    t.placedTop = t.shownTop;
  }
}

// Forgets which measures were sent: the program no longer holds them (it was started
// again), and the next report sends them all.
export function forgetMeasures() {
  sentMeasures.clear();
}

// Lays out the estimated rows of every drawn table; with `report`, tells the program
// what it measured.
export function settleTables(report) {
  phone.querySelectorAll('.table').forEach((t) => settleTable(t, report));
}

// The offset the program holds for the page's `top`: the room the page keeps under the
// last row (for a floating button) is the page's own, beyond the program's last offset.
function serverOffset(t, top) {
  return Math.max(0, Math.min(top, Number(t.dataset.ch) - Number(t.dataset.vh)));
}

// Rows whose height the program only estimated are laid out by their content: each
// follows the one above at its drawn height, and the heights (and the height the table
// is shown at) go back to the program, so the rows it sends are the rows in view.
function settleTable(t, report) {
  const rows = Array.from(t.querySelectorAll(':scope > .content > .row'));
  // All heights first, then the moves: a row's height does not depend on where it sits,
  // and reading after each move would lay the table out again for every row. A row kept as
  // it was since it was measured keeps its height (measuredHeight), unless the page's width
  // changed since.
  const heights = rows.map((row) => {
    if (!row.classList.contains('est')) return null;
    if (!drawnAnew(row) && row.measuredHeight !== undefined && row.measuredAt === widthEpoch) return row.measuredHeight;
    row.measuredHeight = Math.ceil(row.getBoundingClientRect().height);
    row.measuredAt = widthEpoch;
    return row.measuredHeight;
  });
  const viewport = report ? Math.round(t.clientHeight) : 0;
  const measured = [];
  let shift = 0;
  let prevEnd = null;
  let prevServerEnd = null;
  rows.forEach((row, i) => {
    const y = Number(row.dataset.y);
    const h = Number(row.dataset.h);
    if (prevServerEnd !== null && Math.abs(y - prevServerEnd) < 0.5) {
      shift = prevEnd - y;
    }
    // A row kept from an earlier drawing may still stand where that drawing moved it.
    const top = (y + shift) + 'px';
    if (lengthOf(row, 'top') !== top) setLength(row, 'top', top);
    let drawn = h;
    if (heights[i] !== null) {
      drawn = heights[i];
      if (Math.abs(drawn - h) > 1) measured.push([Number(row.dataset.s), Number(row.dataset.r), drawn]);
    }
    prevEnd = y + shift + drawn;
    prevServerEnd = y + h;
  });
  const content = t.querySelector(':scope > .content');
  if (measured.length) {
    const total = measured.reduce((sum, m) => sum + m[2], 0) -
      rows.filter((r) => r.classList.contains('est')).reduce((sum, r) =>
        measured.some((m) => String(m[0]) === r.dataset.s && String(m[1]) === r.dataset.r) ? sum + Number(r.dataset.h) : sum, 0);
    setLength(content, 'height', Math.max(0, Number(t.dataset.ch) + total) + 'px');
  }
  if (!report) return;
  const value = {};
  if (measured.length) value.rows = measured;
  if (viewport > 0 && Math.abs(viewport - Number(t.dataset.vh)) > 1) value.viewport = viewport;
  if (!value.rows && !value.viewport) return;
  const key = JSON.stringify(value);
  const id = Number(t.dataset.id);
  if (sentMeasures.get(id) === key) return;
  sentMeasures.set(id, key);
  send({ id, kind: 'measure', value });
}
