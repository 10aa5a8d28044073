// Text fields and text views. Every change of their text goes to the program as a range
// edit (see edits.js), which the program may refuse; the text the program holds rides
// along in data-text, the selection it holds in data-sel.
import { defineKind, el, isDrawing, node, place } from './draw.js';
import { current, send } from './actions.js';

// The field's place, colour and shape belong to its whole box: the left view ("Amount in
// EUR"), the input and the clear button stand in it side by side. The input alone answers
// for the view's id, so focus and edits find it and not the box.
defineKind('field', (n) => {
  const wrap = place(el('div', 'fieldwrap'), n);
  delete wrap.dataset.id;
  const left = node(n.left);
  if (left) wrap.appendChild(left);
  const input = el('input', 'field');
  input.dataset.id = String(n.id);
  input.type = n.secure ? 'password' : 'text';
  input.inputMode = n.kb || 'text';
  input.value = n.text;
  input.placeholder = n.ph || '';
  if (n.an || n.ph) input.setAttribute('aria-label', n.an || n.ph);
  input.disabled = !!n.dis;
  input.autocomplete = 'off';
  sendsEdits(input, n);
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      send({ id: n.id, kind: 'return' });
    } else if (ev.key === 'Escape') {
      send({ id: n.id, kind: 'blur' });
    }
  });
  wrap.appendChild(input);
  if (n.clear && n.text) {
    const clear = el('button', 'button');
    clear.type = 'button';
    clear.textContent = '\u00d7';
    clear.setAttribute('aria-label', 'Clear');
    clear.addEventListener('click', () => send({ id: n.id, kind: 'clear' }));
    wrap.appendChild(clear);
  }
  if (typeof n.error === 'string') {
    const err = el('div', 'error');
    err.textContent = n.error;
    wrap.appendChild(err);
  }
  return wrap;
});

// A text view: a text area whose line breaks are text like any other (Enter types one).
defineKind('textview', (n) => {
  const area = place(el('textarea', 'textview ' + n.c), n);
  area.value = n.text;
  area.readOnly = !!n.ro;
  area.disabled = !!n.dis;
  if (n.an) area.setAttribute('aria-label', n.an);
  sendsEdits(area, n);
  area.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') send({ id: n.id, kind: 'blur' });
  });
  return area;
});

// Focus and every change of `input`'s text go to the program as the view `n`'s focus and
// edits: the text before and after, which the transport turns into a range edit against
// the text the program holds when it is sent.
function sendsEdits(input, n) {
  input.dataset.text = n.text;
  input.dataset.sel = JSON.stringify(n.sel || [0, 0]);
  input.addEventListener('focus', () => {
    const latest = current();
    if (!isDrawing() && latest && latest.tree.fr !== n.id) send({ id: n.id, kind: 'focus' });
  });
  input.addEventListener('input', () => {
    const before = input.dataset.text;
    input.dataset.text = input.value;
    send({ id: n.id, kind: 'edit', before, after: input.value });
  });
}
