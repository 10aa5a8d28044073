// Text fields and text views. Every change of their text goes to the program as a range
// edit of the text the page showed (see edits.js), and every change of their selection as
// a selection event, before any later edit; the program may refuse either. The text the
// page showed last rides along in data-text, the selection the program holds in data-sel.
import { defineKind, el, isDrawing, node, place } from './draw.js';
import { current, send } from './actions.js';
import { tell, toldSelection } from './focus.js';
import { rangeEdit } from './edits.js';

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
  // The program draws the clear button only while the field is being edited and holds text.
  if (n.clear) {
    const clear = el('button', 'button');
    clear.type = 'button';
    clear.textContent = '\u00d7';
    clear.setAttribute('aria-label', 'Clear');
    // A press on it leaves the focus in the field, as the phone's keyboard stays up.
    clear.addEventListener('mousedown', (ev) => ev.preventDefault());
    // The button may come with a later drawing than its field's input (the field got its
    // first text): the input on the page is the one beside it, not the one drawn with it.
    clear.addEventListener('click', () => clearField(clear.parentElement.querySelector('input.field') || input, n));
    wrap.appendChild(clear);
  }
  if (typeof n.error === 'string') {
    const err = el('div', 'error');
    err.textContent = n.error;
    wrap.appendChild(err);
  }
  return wrap;
});

// Empties the field `input` of view `n` at once and has the program clear it: the keys
// typed next, however soon, go into the empty field, and reach the program after the clear
// through the same queue of events. Focus comes to the field first (its focus listener
// tells the program), so a clear button reached by the keyboard leaves the person typing
// there.
function clearField(input, n) {
  if (document.activeElement !== input) input.focus();
  input.value = '';
  input.dataset.text = '';
  tell(n.id, [0, 0]);
  send({ id: n.id, kind: 'clear' });
}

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

// While a pointer is down the user is still choosing a selection (a drag): it is told
// when the pointer comes up.
let pressing = false;
const reporters = new WeakMap();  // text input -> what tells the program its selection
window.addEventListener('pointerdown', () => { pressing = true; }, true);
for (const type of ['pointerup', 'pointercancel']) {
  window.addEventListener(type, () => {
    pressing = false;
    const report = reporters.get(document.activeElement);
    if (report) report();
  }, true);
}

// Focus, selection and every change of `input`'s text go to the program as the view `n`'s
// focus, selection and edits.
function sendsEdits(input, n) {
  input.dataset.text = n.text;
  input.dataset.sel = JSON.stringify(n.sel || [0, 0]);
  let before = null;  // the text and selection a keystroke is about to change

  // The selection, when it is not the one the program was told last.
  const report = () => {
    if (isDrawing() || pressing || document.activeElement !== input) return;
    const sel = [input.selectionStart, input.selectionEnd];
    const last = toldSelection(n.id);
    if (last && last[0] === sel[0] && last[1] === sel[1]) return;
    tell(n.id, sel);
    send({ id: n.id, kind: 'selection', value: { loc: sel[0], len: sel[1] - sel[0], was: input.value } });
  };
  reporters.set(input, report);
  for (const type of ['select', 'selectionchange', 'keyup']) input.addEventListener(type, report);

  input.addEventListener('focus', () => {
    const latest = current();
    if (isDrawing() || !latest) return;
    // Taking focus the program puts its own caret at the end: the user's is told anew.
    if (latest.tree.fr !== n.id) send({ id: n.id, kind: 'focus' });
    tell(n.id, null);
    report();
  });
  input.addEventListener('beforeinput', () => {
    report();
    before = { text: input.value, start: input.selectionStart, end: input.selectionEnd };
  });
  input.addEventListener('input', () => {
    const after = input.value;
    const was = input.dataset.text;
    const hint = before && before.text === was ? { start: before.start, end: before.end, caret: input.selectionEnd } : null;
    const edit = rangeEdit(was, after, hint);
    before = null;
    input.dataset.text = after;
    if (edit.len === 0 && edit.text === '') return;
    send({ id: n.id, kind: 'edit', value: { ...edit, was } });
    const caret = edit.loc + edit.text.length;
    tell(n.id, [caret, caret]);
    report();
  });
}
