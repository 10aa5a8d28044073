// The page's presence reports, driven by node alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newPageID, pageHeaders, watchPresence } from '../../../platform/web/assets/presence.js';

function fakePage(shown) {
  const listeners = {};
  const sent = [];
  return {
    sent,
    io: {
      visible: () => shown,
      on: (name, fn) => { listeners[name] = fn; },
      send: (body, keepalive) => sent.push({ ...body, keepalive }),
    },
    fire(name, nowShown) {
      shown = nowShown;
      listeners[name]();
    },
  };
}

test('a page ID is 32 lowercase hex digits from the random bytes', () => {
  assert.equal(newPageID((bytes) => bytes.fill(0xab)), 'ab'.repeat(16));
  assert.equal(newPageID((bytes) => bytes.forEach((_, i) => { bytes[i] = i; })), '000102030405060708090a0b0c0d0e0f');
});

test('the page reports at start, at every change of visibility, and as it goes', () => {
  const page = fakePage(true);
  const id = 'f'.repeat(32);
  watchPresence(id, page.io);
  assert.deepEqual(pageHeaders(), { 'X-Tallify-Page': id });
  page.fire('visibilitychange', false);
  page.fire('visibilitychange', true);
  page.fire('pageshow', true);
  page.fire('pagehide', true);  // still shown as it unloads: it goes all the same
  assert.deepEqual(page.sent, [
    { page: id, visible: true, keepalive: false },
    { page: id, visible: false, keepalive: false },
    { page: id, visible: true, keepalive: false },
    { page: id, visible: true, keepalive: false },
    { page: id, visible: false, keepalive: true },
  ]);
});
