// Files: a file input whose chosen file goes to the program, a file the program offers
// for download, and a document shown in a frame.
import { defineKind, el, place } from './draw.js';
import { upload } from './actions.js';

// A file input: the chosen file goes to the upload route as it is (never read here), tied
// to this input and the tree it was drawn from; only its name is shown.
defineKind('file', (n) => {
  const e = place(el('label', 'fileinput ' + n.c), n);
  e.appendChild(document.createTextNode(n.title || ''));
  const input = el('input');
  input.type = 'file';
  if (n.accept) input.accept = n.accept;
  if (n.capture) input.setAttribute('capture', n.capture);
  input.disabled = !!n.dis;
  e.appendChild(input);
  if (n.name) e.appendChild(el('span', 'filename')).textContent = n.name;
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    if (file) upload(n.id, file);
  });
  return e;
});

// A file the server offers while it is on screen: the browser saves it from the link.
defineKind('download', (n) => {
  const e = place(el(n.href ? 'a' : 'span', 'download ' + n.c), n);
  e.textContent = n.title || n.name || '';
  if (n.href) {
    e.href = n.href;
    e.setAttribute('download', n.name || '');
  }
  return e;
});

// An HTML document in a frame that may run and fetch nothing (its answer says so too).
defineKind('frame', (n) => {
  const e = place(el('iframe', 'frame ' + n.c), n);
  e.setAttribute('sandbox', '');
  e.title = n.title || '';
  if (n.src) e.src = n.src;
  return e;
});
