// Table views: rows placed where the program lays them out (only the rows in view come),
// section headers and footers, cells that are selected by a tap, and the delete and insert
// buttons of a table being edited. Scrolling and measurement are scroll.js's.
import { children, defineKind, drawnOnce, drawnWhole, el, node, place, placeByFrames, setLength, setText } from './draw.js';
import { activate } from './controls.js';
import { followScroll } from './scroll.js';
import { afterSent, current, send } from './actions.js';
import { focusRowAfterDelete } from './focus.js';

const ACCESSORIES = { check: '\u2713', disclosure: '\u203a', detail: '\u24d8' };

defineKind('table', (n) => {
  const e = place(el('div', 'table' + (n.sep ? ' sep' : '')), n);
  const content = el('div', 'content');
  setLength(content, 'height', n.ch + 'px');
  e.appendChild(content);
  if (n.bgv && (!n.rows || n.rows.length === 0)) {
    const bg = el('div', 'bgv');
    bg.appendChild(node(n.bgv));
    e.appendChild(bg);
  }
  if (n.hv) content.appendChild(tableEnd(n.hv));
  // Only the titles in view come, each naming its section.
  for (const s of n.sections || []) {
    for (const [text, y, parts] of [[s.h, s.hy, s.hnm], [s.ft, s.fy]]) {
      if (typeof text !== 'string') continue;
      const h = el('div', 'header');
      setText(h, text, parts);
      setLength(h, 'top', y + 'px');
      content.appendChild(h);
    }
  }
  const lone = loneRowSections(n);
  for (const r of n.rows || []) content.appendChild(keptRow(n, r, lone));
  if (n.fv) content.appendChild(tableEnd(n.fv));
  // The rows just past those sent, which the keyboard's focus reaches (rowwalk.js).
  if (Array.isArray(n.before)) e.dataset.before = n.before.join(',');
  if (Array.isArray(n.after)) e.dataset.after = n.after.join(',');
  e.dataset.off = String(n.off || 0);
  e.dataset.vh = String(n.vh || 0);
  e.dataset.ch = String(n.ch || 0);
  // A new scroller stands at its top: restoring a top of 0 need not lay the page out to set it.
  e.shownTop = 0;
  followScroll(e, n.id);
  return e;
});

// The table's header or footer view `v`: as tall as its frame, its parts where the program
// placed them.
function tableEnd(v) {
  const e = node(v);
  if (e && v.t === 'view' && Array.isArray(v.f) && v.f[3] >= 1) {
    placeByFrames(e, v, false);
    if (e.classList.contains('frames')) e.style.height = v.f[3] + 'px';
  }
  return e;
}

// The title of section `s` of the table `n` in view, or undefined.
function headerOf(n, s) {
  const section = (n.sections || []).find((o) => o.s === s);
  return section ? section.h : undefined;
}

// The sections of the table `n` with a single row in view.
function loneRowSections(n) {
  const counts = new Map();
  for (const r of n.rows || []) counts.set(r.s, (counts.get(r.s) || 0) + 1);
  const lone = new Set();
  for (const [s, count] of counts) if (count === 1) lone.add(s);
  return lone;
}

// The row `r` of the table `n` (`lone`: the sections with one row in view): the row on the
// page as it is when neither it nor what it reads of its table (its section's title, whether
// it is alone in view in its section) changed since it was drawn, else drawn anew; either way
// placed where `r` says (a row that only moved, when one was inserted above it or the rows
// above were measured, is moved, not drawn again). Its parts are read back as it is drawn
// (which controls it holds, whether it shows a text), so they are drawn whole. A row of a
// table being edited draws its delete control: it is drawn anew when the table starts or
// ends editing.
function keptRow(n, r, lone) {
  const header = headerOf(n, r.s);
  const alone = lone.has(r.s);
  const context = (header === undefined ? '' : header) + (alone ? '\u0000alone' : '\u0000') +
    (n.editing ? '\u0000editing' : '');
  const { r: index, y, h, ...look } = r;
  const e = drawnOnce('row ' + r.cell.id, look, context, () => drawnWhole(() => row(n, r, header, alone)));
  setLength(e, 'top', y + 'px');
  if (!r.est) setLength(e, 'height', h + 'px');
  e.dataset.s = String(r.s);
  e.dataset.r = String(index);
  // Who the row stands for, whichever cell draws it: the focus follows it (focus.js).
  if (typeof r.k === 'string') e.dataset.k = r.k;
  else delete e.dataset.k;
  e.dataset.y = String(y);
  e.dataset.h = String(h);
  return e;
}

// The row `r` of the table `n`, under the section title `header` (undefined: none in view),
// `alone` in view in its section or not; keptRow places it.
function row(n, r, header, alone) {
  const row = el('div', 'row' + (r.est ? ' est' : ''));
  // A row is its cell's: drawn again, it keeps its element (and the listeners a swipe needs)
  // while the cell and its swiping stay.
  row.dataset.key = String(r.cell.id) + (typeof r.del === 'string' ? ' swipes' : '');
  const cell = children(el('div', 'cell ' + (r.cell.c || '') + (r.cell.sel ? ' selected' : '')), r.cell.k);
  cell.dataset.id = String(r.cell.id);
  // The content view's parts stand where the cell's layout put them.
  const contentView = (r.cell.k || [])[0];
  if (contentView && cell.firstElementChild && contentView.t === 'view') {
    placeByFrames(cell.firstElementChild, contentView, !!r.est);
    if (cell.firstElementChild.classList.contains('frames')) cell.classList.add('framed');
  }
  // The cell's background view (a delete row's red) is drawn behind its content.
  const background = node(r.cell.bgv);
  if (background) {
    background.classList.add('cellbg');
    background.setAttribute('aria-hidden', 'true');
    row.appendChild(background);
  }
  // A cell holding controls of its own (a text field) is reached through them: as a
  // button itself it would nest interactive elements, which assistive technology
  // cannot announce.
  if (!cell.querySelector('button, input, textarea')) {
    cell.setAttribute('role', 'button');
    cell.tabIndex = 0;
  }
  if (r.cell.sel) cell.setAttribute('aria-current', 'true');
  if (r.cell.an && cell.getAttribute('role') === 'button') {
    cell.setAttribute('aria-label', r.cell.an);
    // A row that shows nothing yet (no comment, no place) would be a blank strip to the
    // eye: it shows what it is for as a hint, the name screen readers already hear.
    if (!cell.querySelector('img, .icon') &&
        !Array.from(cell.querySelectorAll('.label')).some((l) => l.textContent.trim())) {
      const hint = el('div', 'hint');
      hint.textContent = r.cell.an;
      hint.setAttribute('aria-hidden', 'true');
      cell.appendChild(hint);
    }
  }
  // A field alone in its section, with no text of its own beside it, is named by the
  // section's header ("Weight"); its placeholder ("1") stays a hint.
  const fields = cell.querySelectorAll('input.field');
  if (typeof header === 'string' && fields.length === 1 && alone &&
      !Array.from(cell.querySelectorAll('.label')).some((l) => l.textContent.trim())) {
    fields[0].setAttribute('aria-label', header);
  }
  // The checkmark is drawn, not read: a ticked row says so itself.
  if (r.cell.acc === 'check' && cell.getAttribute('role') === 'button') cell.setAttribute('aria-pressed', 'true');
  if (r.cell.bg) cell.style.background = r.cell.bg;
  activate(cell, (ev) => {
    if (ev.target !== cell && ev.target.closest('button, input, textarea')) return;
    send({ id: r.cell.id, kind: 'select' });
  });
  row.appendChild(cell);
  // A value shown beside the row's text (a currency's code) stands before its chevron.
  const value = node(r.cell.accv);
  if (value) {
    value.classList.add('accessoryview');
    row.appendChild(value);
  }
  if (r.cell.acc) {
    const a = el('span', 'accessory');
    a.textContent = ACCESSORIES[r.cell.acc] || '';
    a.setAttribute('aria-hidden', 'true');
    row.appendChild(a);
  }
  // The whole row answers a tap, as a table's row does on the phone: its chevron and the
  // value beside it select it as its cell does; the row's own controls (a delete or insert
  // control, a switch) keep their own action.
  row.addEventListener('click', (ev) => {
    if (ev.target.closest('.row > .cell, button, input, textarea, a, label')) return;
    send({ id: r.cell.id, kind: 'select' });
  });
  if (typeof r.del === 'string') swipeToDelete(row, cell, r, !!n.editing);
  if (r.ins) {
    const d = el('button', 'insert');
    d.type = 'button';
    d.textContent = '+';
    // It says what it adds ("Insert payer"), apart from its cell's name ("Add payer").
    d.setAttribute('aria-label', ['Insert', r.dn].filter((w) => typeof w === 'string' && w).join(' '));
    d.addEventListener('click', () => send({ id: r.cell.id, kind: 'insert' }));
    row.appendChild(d);
  }
  return row;
}

// --- Swipe to delete ----------------------------------------------------------------------
//
// A row that can be deleted keeps its Delete button hidden, as on the phone, until the row
// is swiped to the left (touch or mouse drag), its "More actions" button is used, or it
// gets the Delete key while it has the focus. A swipe back, Esc or a tap elsewhere hides the
// button again. One row at a time shows it; which one outlives the redraws. In a table being
// edited the "More actions" button is always drawn, as the row's delete control (a minus,
// "Delete payer Ann"), as the add rows draw their insert control: a pointer alone shows how
// to remove the row. That control stays beside the Delete it shows, and hides it again.
// The "More actions" button says whether its row's Delete shows (aria-expanded).
const SWIPE = 30;   // how far a drag must go (px) to count as a swipe
// The row showing its Delete button: its cell's id and its place in the table. A cell is
// used again for another row once its own scrolls away: the Delete belongs to the row, so
// a row scrolled away and back (in another cell) shows it no more, as on the phone.
let revealed = null;

// The key of the row element `row` in `revealed`.
function rowKey(row) {
  return row.dataset.cell + '@' + row.dataset.s + '.' + row.dataset.r;
}

// Shows or hides the Delete of `row`, and says so on the button that shows it.
function showDelete(row, on) {
  row.classList.toggle('revealed', on);
  const more = row.querySelector(':scope > .more');
  if (more) more.setAttribute('aria-expanded', String(on));
}

function reveal(row, on) {
  showDelete(row, on);
  const id = rowKey(row);
  if (on) {
    document.querySelectorAll('.row.revealed').forEach((o) => o !== row && showDelete(o, false));
    revealed = id;
  } else if (revealed === id) {
    revealed = null;
  }
}

// What the row is called: the screen reader's name of its cell, else its first text.
function rowName(cell, r) {
  if (r.cell.an) return r.cell.an;
  const label = Array.from(cell.querySelectorAll('.label')).find((l) => l.textContent.trim());
  return label ? label.textContent.trim() : '';
}

function swipeToDelete(row, cell, r, editing) {
  row.classList.add('swipes');
  row.dataset.cell = String(r.cell.id);
  // Its place, as keptRow puts it on every drawing.
  row.dataset.s = String(r.s);
  row.dataset.r = String(r.r);
  const name = rowName(cell, r);
  // The Delete and the control that shows it say what they delete, with what the table
  // calls its rows ("Delete payer Ann").
  const noun = typeof r.dn === 'string' ? r.dn : '';
  const deletes = [r.del, noun, name].filter((w) => w).join(' ');
  const d = el('button', 'delete');
  d.type = 'button';
  d.id = 'delete-' + r.cell.id;
  d.textContent = r.del;
  d.setAttribute('aria-label', deletes);
  d.addEventListener('click', () => deleteRow(row, r.cell.id));
  const more = el('button', editing ? 'more control' : 'more');
  more.type = 'button';
  more.textContent = editing ? '\u2212' : '\u22ef';
  more.setAttribute('aria-label', editing ? deletes : (name ? 'More actions, ' + name : 'More actions'));
  more.setAttribute('aria-controls', d.id);
  more.addEventListener('click', () => {
    const on = !row.classList.contains('revealed');
    reveal(row, on);
    if (on) d.focus();
  });
  row.append(more, d);
  showDelete(row, revealed === rowKey(row));
  row.addEventListener('keydown', (ev) => {
    if ((ev.key === 'Delete' || ev.key === 'Backspace') && ev.target === cell) {
      ev.preventDefault();
      reveal(row, true);
      d.focus();
    }
  });
  // A drag sideways over the cell: to the left shows the button, to the right hides it.
  // The click that ends a drag is not a tap on the row. The cell's texts cannot be
  // selected (app.css), and the browser's own dragging of texts or images is refused: a
  // drag that began as either would end in no pointer events, revealing nothing.
  let start = null;
  let dragged = false;
  cell.addEventListener('pointerdown', (ev) => {
    start = { x: ev.clientX, y: ev.clientY };
    dragged = false;
  });
  cell.addEventListener('dragstart', (ev) => ev.preventDefault());
  cell.addEventListener('pointermove', (ev) => {
    if (!start) return;
    const dx = ev.clientX - start.x;
    if (Math.abs(dx) < SWIPE || Math.abs(dx) < Math.abs(ev.clientY - start.y)) return;
    // A drag that leaves the row still counts where it ends, as on the phone; a tap,
    // never captured, reaches the control it was made on.
    if (!dragged && ev.pointerType === 'mouse' && !cell.hasPointerCapture(ev.pointerId)) cell.setPointerCapture(ev.pointerId);
    dragged = true;
    reveal(row, dx < 0);
  });
  const end = () => { start = null; };
  cell.addEventListener('pointerup', end);
  cell.addEventListener('pointercancel', end);
  cell.addEventListener('click', (ev) => {
    if (!dragged) return;
    dragged = false;
    ev.stopImmediatePropagation();
  }, true);
}

// Deletes the row `row` of the cell `id`. The focus stays in its table (focus.js): on the row
// that takes its place, not on the Delete that goes with it nor on a control elsewhere. A
// field still being edited ends its editing first, as the keyboard's leaving it does: else
// the drawing of the deletion would hand it the focus back.
//
// A Delete acts once: pressed again before its answer (Enter pressed twice or held) it does
// nothing, as the program may by then show the next row in the same cell, which the second
// press would delete. A Delete the program answered by keeping its row acts again.
function deleteRow(row, id) {
  if (row.deleting) return;
  row.deleting = true;
  revealed = null;
  const state = current();
  const editing = state && state.tree.fr;
  if (typeof editing === 'number') send({ id: editing, kind: 'blur' });
  const table = row.closest('.table');
  const answered = table ? focusRowAfterDelete(table.dataset.id, [Number(row.dataset.s), Number(row.dataset.r)]) : null;
  send({ id, kind: 'delete' });
  afterSent(() => {
    row.deleting = false;
    if (answered) answered();
  });
}

// A tap anywhere but on the row showing its Delete button hides it.
document.addEventListener('pointerdown', (ev) => {
  const open = document.querySelector('.row.revealed');
  if (open && !open.contains(ev.target)) reveal(open, false);
}, true);

// Esc hides a shown Delete before anything else hears it, wherever the focus is: after a
// swipe by touch the focus is not on the row, and Esc would otherwise go back a screen.
// The row gets the focus when it had it (on its Delete or More button).
window.addEventListener('keydown', (ev) => {
  if (ev.key !== 'Escape') return;
  const open = document.querySelector('.row.revealed');
  if (!open) return;
  ev.preventDefault();
  ev.stopPropagation();
  const focusInside = open.contains(document.activeElement);
  reveal(open, false);
  if (focusInside) open.querySelector('.cell').focus();
}, true);
