// The page's presence: an ID made once per page load, named in every request the page
// sends (the program tells its pages apart by it), and the page's visibility reported to
// the program, which is active while one of its pages is shown. Focus is not reported: a
// shown page keeps the user's attention when focus goes to the address bar or elsewhere.

const HEADER = 'X-Tallify-Page';
let page = null;

// 32 hex digits from `fill(bytes)` (crypto.getRandomValues: randomUUID is missing on the
// plain-http pages of --listen).
export function newPageID(fill) {
  const bytes = new Uint8Array(16);
  fill(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// The headers that name this page; none before watchPresence.
export function pageHeaders() {
  return page ? { [HEADER]: page } : {};
}

// Reports the visibility of page `id` now and at every change, through `io`:
//   visible()              whether the page is shown now;
//   on(name, fn)           adds a listener for 'visibilitychange', 'pageshow', 'pagehide';
//   send(body, keepalive)  posts {page, visible}; keepalive: it must outlive the page.
// A page going away (closed, reloaded, navigated from) says so as it goes.
export function watchPresence(id, io) {
  page = id;
  const report = (visible, keepalive) => io.send({ page: id, visible }, keepalive);
  io.on('visibilitychange', () => report(io.visible(), false));
  io.on('pageshow', () => report(io.visible(), false));
  io.on('pagehide', () => report(false, true));
  report(io.visible(), false);
}
