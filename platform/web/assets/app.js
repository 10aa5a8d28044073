// The page: draws the tree the program sends and posts the user's actions back. This module
// wires the others: the transport (transport.js) gets the network, timers and drawing
// from here; the widgets reach it through actions.js. A stale tree or a view that is gone
// refetches quietly; a failure of the program or of the connection is said by status.js.
import { createTransport } from './transport.js';
import { connect } from './actions.js';
import { drawLevels, elementsDrawnAnew, whileDrawing } from './draw.js';
import { afterDraw, beforeDraw } from './focus.js';
import { forgetMeasures, restoreScroll, settleTables } from './scroll.js';
import { fitTexts } from './fit.js';
import { applyReachability, focusBeforeInert, setUnreachable } from './offline.js';
import { syncHistory, watchHistory } from './history.js';
import { learnTexts, say, showing } from './status.js';
import { runCommands } from './commands.js';
import { newPageID, watchPresence } from './presence.js';
import { apiFetch } from './api.js';
import './rowwalk.js';
// The widgets: each registers the view types it draws.
import './controls.js';
import './text.js';
import './table.js';
import './alert.js';
import './navbar.js';
import './photo.js';
import './files.js';

// Marks for the page benchmark (bench/page): a reply with a tree came in; a tree is in the DOM.
// Only the latest of each is kept, so a long session does not fill the timeline.
const TREE_MARK = 'tallify-tree';
const DRAWN_MARK = 'tallify-drawn';
function mark(name) {
  performance.clearMarks(name);
  performance.mark(name);
}

// What the page tells the program of its device: touch-first ("coarse", a phone, which
// has a camera a file input can open) or not.
function pointerKind() {
  return window.matchMedia && window.matchMedia('(pointer: coarse)').matches ? 'coarse' : 'fine';
}

// POSTs `body`; the answer's status and its JSON (null when it has none). `answersTree`:
// the reply brings the tree the benchmark times the drawing of.
async function post(path, contentType, body, answersTree) {
  const res = await apiFetch(path, { method: 'POST', headers: { 'Content-Type': contentType }, body });
  if (answersTree) mark(TREE_MARK);
  let answer = null;
  try { answer = await res.json(); } catch (e) { answer = null; }
  return { status: res.status, body: answer };
}

// Draws `state`: the levels anew, then the user's scrolling, focus and the tables' rows.
// With `userDriven` (it answers the user's own action) the tables' measures go back; with
// `elsewhere` (it shows what another window or the program did) the focus goes to no
// control that was not focused before; with `restarted` (the program started anew since the
// last drawing) neither to one of the run before.
function render(state, userDriven, elsewhere, restarted) {
  try {
    whileDrawing(() => {
      const tree = state.tree;
      const focus = beforeDraw(focusBeforeInert());
      drawLevels(tree);
      fitTexts(phone, elementsDrawnAnew());
      restoreScroll();
      afterDraw(tree, focus, elsewhere, restarted);
      settleTables(userDriven);
      applyReachability();
    });
  } finally {
    mark(DRAWN_MARK);
  }
}

const transport = createTransport({
  postEvent: (event) => post('/api/event', 'application/json', JSON.stringify(event), true),
  async getTree() {
    const res = await apiFetch('/api/tree?pointer=' + pointerKind());
    mark(TREE_MARK);
    return { ok: res.ok, status: res.status, state: res.ok ? await res.json() : null };
  },
  async waitNews(v, run) {
    const res = await apiFetch('/api/wait?v=' + v + '&run=' + encodeURIComponent(run || ''));
    let body = null;
    try { body = await res.json(); } catch (e) { body = null; }
    return { status: res.status, body };
  },
  visible: () => document.visibilityState === 'visible',
  postUpload: (v, id, file) => post('/api/upload?v=' + v + '&id=' + id + '&name=' + encodeURIComponent(file.name),
    'application/octet-stream', file, false),
  draw: render,
  // The field now shows the program's text; the user is told why it changed.
  refused: () => say('changedElsewhere'),
  runCommands,
  adopt(state) {
    learnTexts(state.tree.ui);
    runCommands(state.commands);
    syncHistory(typeof state.tree.depth === 'number' ? state.tree.depth : 0);
  },
  say,
  showing,
  reachable: (yes) => setUnreachable(!yes),
  forgotten: forgetMeasures,
  timer: { set: (fn, ms) => setTimeout(fn, ms), clear: (handle) => clearTimeout(handle) },
});
connect(transport);
watchHistory();
// The program is active while one of its pages is shown.
watchPresence(newPageID((bytes) => crypto.getRandomValues(bytes)), {
  visible: () => document.visibilityState === 'visible',
  on: (name, fn) => (name === 'visibilitychange' ? document : window).addEventListener(name, fn),
  send(body, keepalive) {
    apiFetch('/api/presence', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body), keepalive }).then((res) => res.text()).catch(() => {});
  },
});

// Nothing is drawn anew under a press: a tap's element stays until its click, a drag over
// a text keeps its element. The click comes in the same task as the pointer's release, so
// a drawing that waited is made just after it.
window.addEventListener('pointerdown', () => transport.holdDrawing(), true);
const release = () => setTimeout(() => transport.releaseDrawing());
window.addEventListener('pointerup', release, true);
window.addEventListener('pointercancel', release, true);
// The window losing focus may swallow the release.
window.addEventListener('blur', (ev) => { if (ev.target === window) release(); });

// What the program changes by itself, and what other tabs do, comes through the wait for
// news; while the program refuses waits, the page catches up now and then. A page shown
// again catches up at once (a hidden page keeps no wait out).
setInterval(() => {
  if (document.visibilityState === 'visible') transport.poll();
}, 3000);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') transport.catchUp();
});

let resizeTimer = null;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => transport.redraw(), 150);
});

transport.start();
