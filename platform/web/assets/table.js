// Table views: rows placed where the program lays them out (only the rows in view come),
// section headers and footers, cells that are selected by a tap, and the delete and insert
// buttons of a table being edited. Scrolling and measurement are scroll.js's.
import { children, defineKind, el, node, place } from './draw.js';
import { activate } from './controls.js';
import { followScroll } from './scroll.js';
import { send } from './actions.js';

const ACCESSORIES = { check: '\u2713', disclosure: '\u203a', detail: '\u24d8' };

defineKind('table', (n) => {
  const e = place(el('div', 'table' + (n.sep ? ' sep' : '')), n);
  const content = el('div', 'content');
  content.style.height = n.ch + 'px';
  e.appendChild(content);
  if (n.bgv && (!n.rows || n.rows.length === 0)) {
    const bg = el('div', 'bgv');
    bg.appendChild(node(n.bgv));
    e.appendChild(bg);
  }
  if (n.hv) content.appendChild(node(n.hv));
  for (const s of n.sections || []) {
    for (const [text, y] of [[s.h, s.hy], [s.ft, s.fy]]) {
      if (typeof text !== 'string') continue;
      const h = el('div', 'header');
      h.textContent = text;
      h.style.top = y + 'px';
      content.appendChild(h);
    }
  }
  for (const r of n.rows || []) content.appendChild(row(n, r));
  if (n.fv) content.appendChild(node(n.fv));
  e.dataset.off = String(n.off || 0);
  e.dataset.vh = String(n.vh || 0);
  e.dataset.ch = String(n.ch || 0);
  followScroll(e, n.id);
  return e;
});

// The row `r` of the table `n`.
function row(n, r) {
  const row = el('div', 'row' + (r.est ? ' est' : ''));
  row.style.top = r.y + 'px';
  if (!r.est) row.style.height = r.h + 'px';
  row.dataset.s = String(r.s);
  row.dataset.r = String(r.r);
  row.dataset.y = String(r.y);
  row.dataset.h = String(r.h);
  const cell = children(el('div', 'cell ' + (r.cell.c || '') + (r.cell.sel ? ' selected' : '')), r.cell.k);
  cell.dataset.id = String(r.cell.id);
  // A cell holding controls of its own (a text field) is reached through them: as a
  // button itself it would nest interactive elements, which assistive technology
  // cannot announce.
  if (!cell.querySelector('button, input, textarea')) {
    cell.setAttribute('role', 'button');
    cell.tabIndex = 0;
  }
  if (r.cell.sel) cell.setAttribute('aria-current', 'true');
  if (r.cell.an && cell.getAttribute('role') === 'button') cell.setAttribute('aria-label', r.cell.an);
  // A field alone in its section, with no text of its own beside it, is named by the
  // section's header ("Weight"); its placeholder ("1") stays a hint.
  const section = (n.sections || [])[r.s];
  const fields = cell.querySelectorAll('input.field');
  if (section && typeof section.h === 'string' && fields.length === 1 &&
      (n.rows || []).filter((o) => o.s === r.s).length === 1 &&
      !Array.from(cell.querySelectorAll('.label')).some((l) => l.textContent.trim())) {
    fields[0].setAttribute('aria-label', section.h);
  }
  // The checkmark is drawn, not read: a ticked row says so itself.
  if (r.cell.acc === 'check' && cell.getAttribute('role') === 'button') cell.setAttribute('aria-pressed', 'true');
  if (r.cell.bg) cell.style.background = r.cell.bg;
  activate(cell, (ev) => {
    if (ev.target !== cell && ev.target.closest('button, input, textarea')) return;
    send({ id: r.cell.id, kind: 'select' });
  });
  row.appendChild(cell);
  if (r.cell.acc) {
    const a = el('span', 'accessory');
    a.textContent = ACCESSORIES[r.cell.acc] || '';
    a.setAttribute('aria-hidden', 'true');
    row.appendChild(a);
  }
  if (r.cell.accv) row.appendChild(node(r.cell.accv));
  if (typeof r.del === 'string') {
    const d = el('button', 'delete');
    d.type = 'button';
    d.textContent = r.del;
    d.addEventListener('click', () => send({ id: r.cell.id, kind: 'delete' }));
    row.appendChild(d);
  }
  if (r.ins) {
    const d = el('button', 'insert');
    d.type = 'button';
    d.textContent = '+';
    d.setAttribute('aria-label', 'Insert');
    d.addEventListener('click', () => send({ id: r.cell.id, kind: 'insert' }));
    row.appendChild(d);
  }
  return row;
}
