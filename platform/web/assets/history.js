// Back: the browser's history holds one entry per step the user can go back (pushes and
// presentations), each marked with its depth. Back asks the program to go back; when the
// screen stays (a refused back), the entry is put back. Escape outside a text asks the same.
//
// A reload, or a return by Back to an entry an earlier load of the page made, starts from
// the depth of the entry shown, never from 0: the entries below it are the app's own. Had
// the browser's Back brought the page there, the program is asked to go back as far.
import { afterSent, current, send } from './actions.js';

// The depth an entry was made at (0: the app's first entry, or one not made by us).
const entryDepth = (state) => (state && typeof state.tallify === 'number' ? state.tallify : 0);

let historyDepth = entryDepth(history.state);
let wantedDepth = 0;
let traversing = null;  // a history.go of ours under way (its timer)
// This load came by the browser's Back or Forward: until the first tree is in step, an
// entry below the program's depth is a Back the user made.
let arrivedByTraversal = (() => {
  const entries = performance.getEntriesByType ? performance.getEntriesByType('navigation') : [];
  return entries.length > 0 && entries[0].type === 'back_forward';
})();

// Makes the history as deep as the program's screens (`tree.depth`).
export function syncHistory(depth) {
  wantedDepth = depth;
  if (traversing) return;  // its popstate syncs again
  if (arrivedByTraversal) {
    arrivedByTraversal = false;
    if (historyDepth < depth) {
      goBack(depth - historyDepth);
      return;
    }
  }
  if (historyDepth > depth) {
    // Going back is asynchronous: nothing is pushed until it is done.
    traversing = setTimeout(() => {
      traversing = null;
      syncHistory(wantedDepth);
    }, 1000);
    history.go(depth - historyDepth);
    historyDepth = depth;
    return;
  }
  while (historyDepth < depth) {
    historyDepth++;
    history.pushState({ tallify: historyDepth }, '');
  }
}

const depthOf = (state) => state.tree.depth || 0;

// Asks the program to go back `steps` screens, as the browser's Back did; then puts back
// the entries of a back the screen refused.
function goBack(steps) {
  for (let i = 0; i < steps; i++) send({ id: null, kind: 'back', value: 'history' });
  afterSent((state) => syncHistory(depthOf(state)));
}

// Turns the browser's Back and the Escape key into the program's back.
export function watchHistory() {
  window.addEventListener('popstate', (ev) => {
    if (traversing) {
      clearTimeout(traversing);
      traversing = null;
      syncHistory(wantedDepth);
      return;
    }
    const at = ev.state && typeof ev.state.tallify === 'number' ? ev.state.tallify : 0;
    if (at >= historyDepth) {
      historyDepth = at;
      const latest = current();
      if (latest) syncHistory(depthOf(latest));
      return;
    }
    const steps = historyDepth - at;
    historyDepth = at;
    goBack(steps);
  });

  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || ev.defaultPrevented || !current()) return;
    if (ev.target && ev.target.matches && ev.target.matches('input.field, textarea.textview')) return;
    ev.preventDefault();
    send({ id: null, kind: 'back', value: 'escape' });
  });
}
