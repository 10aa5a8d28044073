// Drawing: the tree the program sends, turned into the page's DOM. Each view becomes an
// element carrying its view id (data-id), placed by its layout, drawn by the widget
// registered for its type (see defineKind); a view of no known type is a plain box of its
// children. Every text from the program is set with textContent, never parsed as markup.
//
// A new tree is compared with the one drawn before, view by view (the JSON the page
// holds): a view whose node is the same as when it was drawn, its subviews included, keeps
// its element untouched, and stands in the new drawing as a bare copy of that element
// (see standIn); only the views that differ are drawn, and the page is patched to them
// (patch.js), so a view still there keeps its element and the work follows what changed,
// not the size of the screen.
import { patchChildren } from './patch.js';

// The phone's frame, where the levels of the tree are drawn.
export const phone = document.getElementById('phone');

const kinds = new Map();  // view type ("label", "table", ...) -> its widget's make(n)
let drawing = false;

// Registers the widget drawing views of type `t`: make(n) returns the element of view `n`.
export function defineKind(t, make) {
  kinds.set(t, make);
}

// Whether a drawing is under way (focus and scroll events it causes are not the user's).
export function isDrawing() {
  return drawing;
}

// Runs `fn` as part of a drawing.
export function whileDrawing(fn) {
  drawing = true;
  try {
    fn();
  } finally {
    drawing = false;
  }
}

export function el(tag, cls) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  return e;
}

// Sets the program's text `text` on the new element `e`. With `parts`, the text cut at the
// names it holds (words, name, words, ...: "Ann pays Bob"), it runs in the page's direction
// and each name is drawn isolated in the direction of its own letters, so a name written
// right to left neither turns the sentence around nor swaps with the name beside it.
// Without them the text runs in the direction of its own first letters (app.css): a name
// alone keeps its own.
export function setText(e, text, parts) {
  if (!Array.isArray(parts) || parts.join('') !== text) {
    e.textContent = text;
    return;
  }
  e.textContent = '';
  e.classList.add('words');
  parts.forEach((part, i) => {
    if (!part) return;
    if (i % 2 === 0) {
      e.appendChild(document.createTextNode(part));
      return;
    }
    const name = el('bdi');
    name.textContent = part;
    e.appendChild(name);
  });
}

// Sets the length `value` (a string with its unit) of the style property `name` of `e`, and
// keeps it as set: the page reads a length back rounded to six digits ("1.00004e+06px"), so
// a place deep in a long list (a million pixels down) would move by a few pixels each time
// it was copied or compared through the style. The patch (patch.js) compares and copies
// these by the value kept.
export function setLength(e, name, value) {
  e.style.setProperty(name, value);
  if (!e.lengths) e.lengths = {};
  e.lengths[name] = value;
}

// The length of the style property `name` of `e` as set (see setLength), else as the style
// reads.
export function lengthOf(e, name) {
  return e.lengths && e.lengths[name] !== undefined ? e.lengths[name] : e.style.getPropertyValue(name);
}

// Puts the view `n`'s place, background, alpha, corner radius and id on its element `e`.
export function place(e, n) {
  if (n.lc) {
    // A size alone keeps the view in its superview's flow (the buttons of a bar side by
    // side); an edge or centre offset places it.
    if (['top', 'left', 'bottom', 'right', 'cx', 'cy'].some((k) => typeof n.lc[k] === 'number')) e.classList.add('abs');
    for (const k of ['top', 'left', 'bottom', 'right', 'width', 'height']) {
      if (typeof n.lc[k] === 'number') e.style[k] = n.lc[k] + 'px';
    }
    const shift = [];
    if (typeof n.lc.cx === 'number' && typeof n.lc.left !== 'number') {
      e.style.left = 'calc(50% + ' + n.lc.cx + 'px)';
      shift.push('translateX(-50%)');
    }
    if (typeof n.lc.cy === 'number' && typeof n.lc.top !== 'number') {
      e.style.top = 'calc(50% + ' + n.lc.cy + 'px)';
      shift.push('translateY(-50%)');
    }
    if (shift.length) e.style.transform = shift.join(' ');
  }
  if (typeof n.bg === 'string') e.style.background = n.bg;
  if (typeof n.a === 'number') e.style.opacity = String(n.a);
  if (typeof n.r === 'number') e.style.borderRadius = n.r + 'px';
  e.dataset.id = String(n.id);
  e.viewId = String(n.id);
  return e;
}

// Kinds drawn at the size their frame gives, wherever the row is: an icon or a switch is
// not stretched with the screen's width (a text is).
const FIXED_SIZE = new Set(['image', 'switch', 'button']);

// Places the child elements of `e` (drawn from the views `n.k`, in order) where their
// frames say: the program lays out a cell's parts and a table's header in points of a
// screen `n.f[2]` wide, so heights and tops stay in points while texts and fields keep
// their share of the width (the screen may be narrower or wider). A view placed by
// constraints keeps them. A text or image with an empty frame shows nothing and is hidden;
// with `flow` (a row whose height follows its content) the children stay in the flow and
// only images take their frame's size.
export function placeByFrames(e, n, flow) {
  const pw = Array.isArray(n.f) && n.f[2] > 0 ? n.f[2] : 0;
  const views = (n.k || []).filter((k) => k && typeof k === 'object');
  Array.from(e.children).forEach((c, i) => {
    const k = views[i];
    if (!k || k.lc) return;
    const f = Array.isArray(k.f) ? k.f : [0, 0, 0, 0];
    const empty = !(f[2] > 0 && f[3] > 0);
    if (empty) {
      if ((k.t === 'label' && !k.text) || (k.t === 'image' && !k.img && !k.src)) c.style.display = 'none';
      return;
    }
    if (k.t === 'image') {
      c.style.width = f[2] + 'px';
      c.style.height = f[3] + 'px';
    }
    if (flow || !pw) return;
    c.classList.add('abs', 'framed');
    c.style.top = f[1] + 'px';
    c.style.height = f[3] + 'px';
    if (k.t === 'label' && (k.lines === 1 || k.lines === undefined)) c.style.lineHeight = f[3] + 'px';
    else if (k.t === 'label') {
      // As many lines as the frame holds (or the label allows), the last one cut short.
      const size = Array.isArray(k.font) ? k.font[0] : 17;
      const fit = Math.max(1, Math.floor(f[3] / (size * 1.25)));
      c.style.webkitLineClamp = String(k.lines > 0 ? Math.min(k.lines, fit) : fit);
    }
    if (FIXED_SIZE.has(k.t) && f[2] <= 64) {
      c.style.width = f[2] + 'px';
      // Anchored to the nearer edge: a switch or a button on the right stays there.
      if (f[0] + f[2] / 2 > pw / 2) c.style.right = Math.max(0, pw - f[0] - f[2]) + 'px';
      else c.style.left = f[0] + 'px';
    } else {
      c.style.left = (f[0] / pw) * 100 + '%';
      c.style.width = (Math.min(f[2], pw - f[0]) / pw) * 100 + '%';
    }
  });
  if (!flow && pw) e.classList.add('frames');
  return e;
}

// The element of view `n`, or null for no view.
export function node(n) {
  if (!n || typeof n !== 'object') return null;
  const make = kinds.get(n.t);
  const draw = () => (make ? make(n) : children(place(el('div', 'view ' + n.c), n), n.k));
  if (n.id === undefined || n.id === null) return draw();
  return drawnOnce('view ' + n.id, n, '', draw);
}

// --- Drawing what changed -----------------------------------------------------------------
//
// What was drawn, by key ('view ID', or a widget's own key for parts that are not views):
// the node (or any JSON) it was drawn from, the context its drawing read beyond it, and its
// element in the page. Entries whose element left the page are dropped after each drawing.
const drawn = new Map();
let made = [];        // entries drawn in this drawing: their element is known once patched
let anew = new Set(); // the page's elements of the views and parts the last drawing drew
let whole = 0;        // > 0: the part being drawn is read back as it is drawn; no stand-ins
let drawingNumber = 0;

// Kinds whose element holds state of the user's beside its node (what was typed, a toggle
// not answered yet): a part holding one is always drawn from its node, which puts the
// program's text and state back as before.
const HOLDS_INPUT = new Set(['field', 'textview', 'switch', 'date', 'file']);

function holdsInput(json) {
  if (typeof json !== 'object' || json === null) return false;
  if (Array.isArray(json)) return json.some(holdsInput);
  if (HOLDS_INPUT.has(json.t)) return true;
  for (const k in json) if (typeof json[k] === 'object' && holdsInput(json[k])) return true;
  return false;
}

// The element drawn for `key` from `json` in `context`: a stand-in for the element on the
// page when that was drawn from an equal node in the same context, else make()'s new one.
export function drawnOnce(key, json, context, make) {
  const before = drawn.get(key);
  if (whole === 0 && before && before.number !== drawingNumber && before.context === context &&
      before.element.isConnected && sameJson(before.json, json) && !holdsInput(json)) {
    before.number = drawingNumber;
    return standIn(before.element);
  }
  const element = make();
  if (element) {
    const entry = { json, context, element, number: drawingNumber };
    drawn.set(key, entry);
    made.push(entry);
  }
  return element;
}

// Runs `fn` drawing every view within it anew: for parts whose drawing reads back what it
// drew inside them (a row asks whether its cell holds a control).
export function drawnWhole(fn) {
  whole++;
  try {
    return fn();
  } finally {
    whole--;
  }
}

// A bare stand-in for the page's element `e`: its attributes, no style, no children, no
// listeners. The drawing may place it and set its attributes as it would a new element's;
// the patch gives those to `e` (the styles the drawing set, and the attributes) and leaves
// everything within `e` as it is. The copy is a plain box whatever `e` is (an image copied
// would load its picture again). Its style starts empty: copying every property of every
// kept view, to compare them all back, was most of a drawing's cost; what a kept view's
// parent places on it is all the patch needs (see patch.js, patchPlaced).
function standIn(e) {
  const copy = document.createElement('div');
  for (const a of e.attributes) if (a.name !== 'style') copy.setAttribute(a.name, a.value);
  copy.standsFor = e;
  return copy;
}

// Whether two JSON values are the same.
export function sameJson(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  // Counted, not listed: a drawing compares every view it keeps, and lists of keys made for
  // each would be garbage to collect.
  let count = 0;
  for (const k in a) {
    if (!(k in b) || !sameJson(a[k], b[k])) return false;
    count++;
  }
  for (const k in b) if (--count < 0) return false;
  return count === 0;
}

// Whether the page's element `e` was drawn (anew, or patched to a new drawing of its view)
// by the last drawing; false for one kept as it was.
export function drawnAnew(e) {
  return anew.has(e);
}

// The page's elements the last drawing drew.
export function elementsDrawnAnew() {
  return Array.from(anew);
}

// After the page was patched: each element drawn anew is now the page's element it was
// patched into (or itself where it was added); entries no longer on the page go.
function settleDrawn() {
  anew = new Set();
  for (const entry of made) {
    if (entry.element.patchedInto) {
      const live = entry.element.patchedInto;
      entry.element.patchedInto = undefined;
      entry.element = live;
    }
    anew.add(entry.element);
  }
  made = [];
  for (const [key, entry] of drawn) if (!entry.element.isConnected) drawn.delete(key);
}

// Appends the elements of the views `list` to `e`.
export function children(e, list) {
  for (const k of list || []) {
    const c = node(k);
    if (c) e.appendChild(c);
  }
  return e;
}

// Draws the levels of `tree` (the screens, then what is presented over them) into the
// phone: what is there already stays and changes where the tree says.
export function drawLevels(tree) {
  drawingNumber++;
  try {
    patchChildren(phone, (tree.levels || []).map((level, i) => drawnOnce('level ' + i, level, '', () => drawLevel(level, i))));
  } finally {
    settleDrawn();
  }
  // Names are read from what the page shows, kept and new parts alike.
  Array.from(phone.children).forEach((div, i) => nameLevel(div, i));
}

function drawLevel(level, i) {
  const div = el('div', 'level' + (level.overlay ? ' overlay' : '') + (level.inert ? ' inert' : ''));
  if (level.inert) div.inert = true;
  const root = node(level.root);
  if (root) div.appendChild(root);
  if (i > 0) {
    div.setAttribute('role', root && root.classList.contains('alert') ? 'alertdialog' : 'dialog');
    div.setAttribute('aria-modal', 'true');
  }
  // Reading order is drawing order: the bar first, a floating button last.
  div.querySelectorAll('.navbar').forEach((bar) => bar.parentElement.prepend(bar));
  div.querySelectorAll('.FABButton').forEach((fab) => fab.parentElement.append(fab));
  if (div.querySelector('.FABButton')) div.querySelectorAll('.table').forEach((t) => t.classList.add('fab-inset'));
  return div;
}

// Sets an attribute where it differs: a name written again unchanged would still be news
// to assistive technology.
function setAttr(e, name, value) {
  if (e.getAttribute(name) !== value) e.setAttribute(name, value);
}

// Names the level `div` on the page (the `i`th) and the controls in it whose names are
// drawn beside them.
function nameLevel(div, i) {
  if (i > 0) {
    // Named by the name its alert gives it, else by its title; a sheet without title or
    // message by its choices.
    const named = div.querySelector(':scope > .alert[data-name]');
    const label = div.querySelector('.atitle, .amessage, .navbar .title .label');
    const choices = Array.from(div.querySelectorAll('.alert .actions button')).map((b) => b.textContent);
    if (named) setAttr(div, 'aria-label', named.dataset.name);
    else if (label) setAttr(div, 'aria-label', label.textContent);
    else if (choices.length) setAttr(div, 'aria-label', choices.join(', '));
  }
  nameControls(div);
}

// Names the controls of a level whose names are drawn beside them.
function nameControls(div) {
  // An item of an open add menu is named by its title, not by its icon (two items may
  // share an icon, and the icon's name says nothing of what the item does).
  div.querySelectorAll('.FABMenuItem').forEach((item) => {
    const label = item.querySelector('.label');
    const button = item.querySelector('button');
    if (!label || !button || !label.textContent.trim()) return;
    setAttr(button, 'aria-label', label.textContent.trim());
    setAttr(label, 'aria-hidden', 'true');
  });
  // A switch is named by the label drawn before it (a settings row's text).
  div.querySelectorAll('input.switch').forEach((sw) => {
    let prev = sw.previousElementSibling;
    while (prev && !prev.classList.contains('label')) prev = prev.previousElementSibling;
    if (prev && prev.textContent.trim()) setAttr(sw, 'aria-label', prev.textContent.trim());
  });
  // A field without a placeholder is named by the labels drawn around it ("1 EUR =",
  // the field, "USD").
  div.querySelectorAll('input.field:not([aria-label])').forEach((input) => {
    const wrap = input.parentElement;
    const near = (e, step) => {
      while (e && !(e.classList.contains('label') && e.textContent.trim())) e = e[step];
      return e ? e.textContent.trim() : '';
    };
    // The field's own left view comes first, else the label before the field.
    const before = near(input.previousElementSibling, 'previousElementSibling') ||
      near(wrap.previousElementSibling, 'previousElementSibling');
    const name = [before,
      near(wrap.nextElementSibling, 'nextElementSibling')].filter((t) => t).join(' ');
    if (name) setAttr(input, 'aria-label', name);
  });
}
