// Patching: the page's DOM brought to what was drawn of a new tree, element by element. An
// element still wanted keeps its place in the page, and with it the focus, selection and
// scroll offset the browser holds for it; only the attributes, texts, values and children
// that differ are written, and only the elements out of order are moved. A part that did
// not change comes as a stand-in (draw.js): a bare copy of its element on the page, which
// gives that element its attributes and the styles its parent placed on it, and leaves
// what is within it alone. Each
// element drawn anew is told the page's element it was patched into (patchedInto).
//
// Siblings are matched by key: a view's element by its tag and view id (and its data-key,
// which a widget sets when its element's behaviour depends on more than the id: a row by
// its cell and whether it swipes), anything else by its tag and first class, in order. A
// matched element keeps its own listeners: a widget's listeners depend on nothing of its
// view beyond what the key holds, so the new copy's would do the same.

import { lengthOf } from './draw.js';

const TEXT = 3;

// The key of `n` among its siblings.
function keyOf(n) {
  if (n.standsFor) n = n.standsFor;
  if (n.nodeType !== 1) return n.nodeType === TEXT ? '#text' : '#' + n.nodeType;
  // A widget whose box does not answer for its view (a field's wrap) still names it.
  const id = n.viewId !== undefined ? n.viewId : n.getAttribute('data-id');
  const extra = n.getAttribute('data-key');
  if (id !== null) return n.tagName + '#' + id + (extra === null ? '' : '/' + extra);
  if (extra !== null) return n.tagName + '@' + extra;
  const cls = n.getAttribute('class');
  return n.tagName + '.' + (cls ? cls.split(' ', 1)[0] : '');
}

// Makes the children of the live element `parent` those of `fresh`, a list of nodes not in
// the page (taken from their own parent as they are used).
export function patchChildren(parent, fresh) {
  const old = Array.from(parent.childNodes);
  // A stand-in names its element: that one is not for another new node to take.
  const claimed = new Set();
  for (const f of fresh) if (f.standsFor) claimed.add(f.standsFor);
  const index = new Map();
  const byKey = new Map();
  old.forEach((c, i) => {
    index.set(c, i);
    if (claimed.has(c)) return;
    const k = keyOf(c);
    const same = byKey.get(k);
    if (same) same.push(i); else byKey.set(k, [i]);
  });
  const kept = new Array(old.length).fill(false);
  // Each wanted node: the live one it keeps (with its old index) or the new one.
  const wanted = fresh.map((f) => {
    if (f.standsFor) {
      const live = f.standsFor;
      const at = index.has(live) ? index.get(live) : -1;
      if (at >= 0) kept[at] = true;
      patchOwn(live, f);
      return { node: live, at };
    }
    const same = byKey.get(keyOf(f));
    if (!same || same.length === 0) return { node: f, at: -1 };
    const at = same.shift();
    kept[at] = true;
    patch(old[at], f);
    return { node: old[at], at };
  });
  old.forEach((c, i) => {
    if (!kept[i]) c.remove();
  });
  // The longest run of kept nodes already in order stays; the rest go in around it.
  const stays = increasingRun(wanted.map((w) => w.at));
  let next = null;
  for (let i = wanted.length - 1; i >= 0; i--) {
    const n = wanted[i].node;
    if (!stays.has(i)) parent.insertBefore(n, next);
    next = n;
  }
}

// Makes the live node `live` like `fresh` (same key): its attributes, value and children.
export function patch(live, fresh) {
  if (live === fresh) return;
  if (fresh.standsFor) {
    patchOwn(live, fresh);
    return;
  }
  if (live.nodeType !== 1) {
    if (live.nodeValue !== fresh.nodeValue) live.nodeValue = fresh.nodeValue;
    return;
  }
  fresh.patchedInto = live;
  patchOwn(live, fresh);
  if (live.tagName === 'INPUT' || live.tagName === 'TEXTAREA') {
    // What the user chose in a file input is theirs until the input goes.
    if (live.type !== 'file' && live.value !== fresh.value) live.value = fresh.value;
    if (live.checked !== fresh.checked) live.checked = fresh.checked;
    return;
  }
  // A frame's document is its own.
  if (live.tagName === 'IFRAME') return;
  patchChildren(live, Array.from(fresh.childNodes));
}

// Makes the element `live` have the attributes and inline style of `fresh` (of a stand-in:
// the styles placed on it).
function patchOwn(live, fresh) {
  if (live === fresh) return;
  for (const a of fresh.attributes) {
    if (a.name !== 'style' && live.getAttribute(a.name) !== a.value) live.setAttribute(a.name, a.value);
  }
  for (let i = live.attributes.length - 1; i >= 0; i--) {
    const name = live.attributes[i].name;
    if (name !== 'style' && !fresh.hasAttribute(name)) live.removeAttribute(name);
  }
  if (fresh.standsFor) {
    patchPlaced(live, fresh);
  } else {
    patchStyle(live, fresh);
    live.placed = undefined;
  }
}

// Gives the kept element `live` the styles its parent's drawing placed on its stand-in
// (`placed`): its own styles, drawn from its unchanged view, are right already. A style
// the drawing before placed on it and this one did not goes.
function patchPlaced(live, standIn) {
  const placed = standIn.style;
  const names = [];
  for (let i = 0; i < placed.length; i++) {
    const name = placed[i];
    names.push(name);
    const value = lengthOf(standIn, name);
    if (lengthOf(live, name) !== value) live.style.setProperty(name, value, placed.getPropertyPriority(name));
  }
  if (live.placed) for (const name of live.placed) if (!names.includes(name)) live.style.removeProperty(name);
  live.placed = names;
  if (standIn.lengths) live.lengths = { ...live.lengths, ...standIn.lengths };
}

// Makes the inline style of the element `live` like that of `fresh`, one property at a
// time: the page's policy takes no style attribute written as text, and what did not change
// is not written. Lengths kept as set (draw.js, setLength) are compared and copied so.
function patchStyle(liveElement, freshElement) {
  const live = liveElement.style;
  const fresh = freshElement.style;
  if (!liveElement.lengths && !freshElement.lengths && live.cssText === fresh.cssText) return;
  for (let i = live.length - 1; i >= 0; i--) {
    const name = live[i];
    if (!fresh.getPropertyValue(name)) live.removeProperty(name);
  }
  for (let i = 0; i < fresh.length; i++) {
    const name = fresh[i];
    const value = lengthOf(freshElement, name);
    if (lengthOf(liveElement, name) !== value) live.setProperty(name, value);
  }
  liveElement.lengths = freshElement.lengths ? { ...freshElement.lengths } : undefined;
}

// The indices of a longest strictly increasing run of `list`'s non-negative values.
function increasingRun(list) {
  const tails = [];           // tails[k]: index in list ending the best run of length k+1
  const prev = new Array(list.length).fill(-1);
  list.forEach((v, i) => {
    if (v < 0) return;
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[tails[mid]] < v) lo = mid + 1; else hi = mid;
    }
    if (lo > 0) prev[i] = tails[lo - 1];
    tails[lo] = i;
  });
  const run = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = prev[i]) run.add(i);
  return run;
}
