// The page's requests to the program (everything under /api/): each names the page (see
// presence.js), brings the access cookie, and goes past the browser's cache. The answers
// are never the same twice, and a request the cache may answer waits for another of the
// same address still out: two tabs of one browser keep their waits for news out on one
// address, so the second tab would hear of each change only when the first tab's wait
// ended.
import { pageHeaders } from './presence.js';

// fetch(path, init) with the page's headers added to init's, its cookie and no cache.
export function apiFetch(path, init = {}) {
  return fetch(path, { ...init, headers: { ...(init.headers || {}), ...pageHeaders() }, credentials: 'same-origin',
    cache: 'no-store' });
}
