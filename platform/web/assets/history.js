// Back: the browser's history holds one entry per step the user can go back (pushes and
// presentations). Back asks the program to go back; when the screen stays (a refused
// back), the entry is put back. Escape outside a text asks the same.
import { afterSent, current, send } from './actions.js';

let historyDepth = 0;
let wantedDepth = 0;
let traversing = null;  // a history.go of ours under way (its timer)

// Makes the history as deep as the program's screens (`tree.depth`).
export function syncHistory(depth) {
  wantedDepth = depth;
  if (traversing) return;  // its popstate syncs again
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
    for (let i = 0; i < steps; i++) send({ id: null, kind: 'back', value: 'history' });
    // Put back the entries of a back the screen refused.
    afterSent((state) => syncHistory(depthOf(state)));
  });

  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || ev.defaultPrevented || !current()) return;
    if (ev.target && ev.target.matches && ev.target.matches('input.field, textarea.textview')) return;
    ev.preventDefault();
    send({ id: null, kind: 'back', value: 'escape' });
  });
}
