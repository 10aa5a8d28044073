// The page's transport under node: a program answered by hand, a manual timer, drawings
// recorded. No browser, no network, no real time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTransport } from '../../../platform/web/assets/transport.js';
import { rangeEdit, rebaseEdit } from '../../../platform/web/assets/edits.js';

const FIELD = 7;
const ROOT = 1;

// A state of version `v` whose screen holds one text field with `text`.
function state(v, text = '') {
  return { v, tree: { depth: 0, levels: [{ root: { id: ROOT, t: 'view', k: [{ t: 'field', id: FIELD, text }] } }] } };
}

// Runs everything already settled: the fakes answer through promises only, so once the
// microtasks have drained the transport has done all it can until the next answer.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// A transport wired to fakes. Requests wait in `pending` until the test answers them:
// `next(route)` takes the oldest ('event', 'tree' or 'upload'; failing when there is none)
// with what was sent, `reply(status, state)` answers it, `unreachable()` fails it.
function harness() {
  const pending = [];
  const draws = [];
  const said = [];
  const timers = new Map();
  let handles = 0;
  const request = (route, payload) => new Promise((resolve, reject) => {
    pending.push({ route, payload, resolve, reject });
  });
  const reachable = [];  // each reachable(yes) call
  let forgotten = 0;      // forgotten() calls
  const io = {
    postEvent: (event) => request('event', structuredClone(event)),
    getTree: () => request('tree'),
    postUpload: (v, id, file) => request('upload', { v, id, file }),
    draw: (s, userDriven) => draws.push({ v: s.v, text: (s.tree.levels[0].root.k || [{}])[0].text, userDriven }),
    adopt: () => {},
    say: (kind) => said.push(kind),
    showing: (kind) => said.length > 0 && said[said.length - 1] === kind,
    reachable: (yes) => reachable.push(yes),
    forgotten: () => { forgotten++; },
    timer: {
      set: (fn, ms) => { timers.set(++handles, { fn, ms }); return handles; },
      clear: (handle) => timers.delete(handle),
    },
  };
  const h = {
    transport: createTransport(io),
    draws,
    said,
    reachable,
    forgotten: () => forgotten,
    pending,
    async next(route) {
      await settle();
      assert.ok(pending.length > 0, 'a request was expected');
      const r = pending.shift();
      assert.equal(r.route, route);
      return {
        ...r.payload,
        // An event's answer carries the state; a tree's answer is the state.
        reply: (status, s) => r.resolve(r.route === 'tree' ? { ok: status === 200, state: s }
          : { status, body: s === undefined ? null : { ok: status < 300, state: s } }),
        unreachable: () => r.reject(new TypeError('fetch failed')),
      };
    },
    // Fires the one timer pending; its delay.
    async fire() {
      await settle();
      assert.equal(timers.size, 1, 'one retry pending');
      const [handle, { fn, ms }] = timers.entries().next().value;
      timers.delete(handle);
      fn();
      return ms;
    },
    async idle() {
      await settle();
      assert.deepEqual(pending.map((r) => r.route), [], 'no request outstanding');
    },
  };
  return h;
}

// A transport that has drawn its first tree, `state(1, text)`.
async function started(text = '') {
  const h = harness();
  h.transport.start();
  (await h.next('tree')).reply(200, state(1, text));
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 1, text, userDriven: true }]);
  h.draws.length = 0;
  return h;
}

test('events go out one at a time in their order, each against the version the answer before brought', async () => {
  const h = await started();
  const steps = [];
  h.transport.send({ id: 5, kind: 'tap' });
  h.transport.send({ id: null, kind: 'back', value: 'history' });
  h.transport.afterSent((s) => steps.push(s.v));
  h.transport.send({ id: 6, kind: 'toggle' });

  const first = await h.next('event');
  assert.deepEqual(h.pending, [], 'the second waits for the first answer');
  assert.deepEqual([first.id, first.kind, first.v], [5, 'tap', 1]);
  first.reply(200, state(2));
  const second = await h.next('event');
  // An event for the screen itself names a view of the top level.
  assert.deepEqual([second.id, second.kind, second.v], [ROOT, 'back', 2]);
  assert.deepEqual(steps, []);
  second.reply(200, state(3));
  const third = await h.next('event');
  assert.deepEqual(steps, [3], 'the step ran once the events before it were answered');
  assert.deepEqual([third.id, third.v], [6, 3]);
  assert.deepEqual(h.draws, [], 'nothing drawn while events are waiting');
  third.reply(200, state(4));
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 4, text: '', userDriven: true }]);
});

test('an answer that refuses an event', async () => {
  const cases = [
    // A refusal with the program's state: the event is dropped and that state drawn.
    { name: 'refused with a state', status: 422, body: state(2, 'kept'), refetch: false, said: [] },
    // No state to draw: the page fetches the tree, and drops what was queued meanwhile.
    { name: 'refused without a state', status: 422, body: undefined, refetch: true, said: [] },
    { name: 'the program failed', status: 500, body: undefined, refetch: true, said: ['serverError'] },
  ];
  for (const c of cases) {
    const h = await started();
    h.transport.send({ id: 5, kind: 'tap' });
    h.transport.send({ id: 6, kind: 'tap' });
    (await h.next('event')).reply(c.status, c.body);
    if (c.refetch) {
      (await h.next('tree')).reply(200, state(2, 'fetched'));
      await h.idle();
      assert.deepEqual(h.draws, [{ v: 2, text: 'fetched', userDriven: true }], c.name);
    } else {
      assert.equal((await h.next('event')).id, 6, c.name);
    }
    assert.deepEqual(h.said, c.said, c.name);
  }
});

test('a success after a failure of the program takes its sentence away', async () => {
  const h = await started();
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(500);
  (await h.next('tree')).reply(200, state(1));
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(200, state(2));
  await h.idle();
  assert.deepEqual(h.said, ['serverError', null]);
});

test('a tree fetched before a keystroke and answered after it is not drawn over the typing', async () => {
  const h = await started();
  const caughtUp = h.transport.catchUp();
  const fetch = await h.next('tree');
  h.transport.send({ id: FIELD, kind: 'edit', before: '', after: 'x' });
  const edit = await h.next('event');
  assert.deepEqual(edit.value, { loc: 0, len: 0, text: 'x' });
  edit.reply(200, state(2, 'x'));
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 2, text: 'x', userDriven: true }]);
  // The fetch's answer comes last and holds the tree from before the keystroke.
  fetch.reply(200, state(1, ''));
  await caughtUp;
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 2, text: 'x', userDriven: true }]);

  // The next keystroke goes against the version the edit brought.
  h.transport.send({ id: FIELD, kind: 'edit', before: 'x', after: 'xy' });
  assert.equal((await h.next('event')).v, 2);
});

test('an edit refused as stale is rebased on the text the program holds and sent once more', async () => {
  const cases = [
    // The program moved on without touching the text: the same edit again.
    { name: 'text unchanged', before: 'x', after: 'xy', held: 'x', resent: { loc: 1, len: 0, text: 'y' } },
    // The program put text before the user's: the edit moves after it.
    { name: 'text put before', before: 'x', after: 'xy', held: 'Ax', resent: { loc: 2, len: 0, text: 'y' } },
    // The user's keystroke changed what the program replaced: it is dropped.
    { name: 'text replaced', before: 'xy', after: 'x', held: 'xz', resent: null },
  ];
  for (const c of cases) {
    const h = await started(c.before);
    h.transport.send({ id: FIELD, kind: 'edit', before: c.before, after: c.after });
    const edit = await h.next('event');
    assert.deepEqual(edit.value, rangeEdit(c.before, c.after), c.name);
    edit.reply(409, state(2, c.held));
    if (!c.resent) {
      await h.idle();
      assert.deepEqual(h.draws, [{ v: 2, text: c.held, userDriven: true }], c.name);
      continue;
    }
    const again = await h.next('event');
    assert.deepEqual([again.v, again.value], [2, c.resent], c.name);
    // Once only: refused again, it is dropped and the program's text drawn.
    again.reply(409, state(3, c.held));
    await h.idle();
    assert.deepEqual(h.draws, [{ v: 3, text: c.held, userDriven: true }], c.name);
  }
});

test('while the program cannot be reached the page says so and retries, waiting longer each time, until it is back', async () => {
  const h = await started();
  h.transport.send({ id: 5, kind: 'tap' });
  h.transport.send({ id: 6, kind: 'tap' });
  (await h.next('event')).unreachable();
  const delays = [];
  for (let i = 0; i < 5; i++) {
    delays.push(await h.fire());
    (await h.next('tree')).unreachable();
  }
  assert.deepEqual(delays, [500, 1000, 2000, 4000, 8000]);
  assert.equal(await h.fire(), 8000, 'the wait stops growing');
  // Nothing goes out while lost: the events queued then were dropped, new ones wait.
  h.transport.send({ id: 7, kind: 'tap' });
  assert.equal(h.transport.poll(), undefined);
  assert.equal(h.transport.catchUp(), undefined);
  assert.deepEqual(h.pending.map((r) => r.route), ['tree']);
  (await h.next('tree')).reply(200, state(9));
  const waiting = await h.next('event');
  assert.deepEqual([waiting.id, waiting.v], [7, 9]);
  assert.deepEqual(h.draws, [{ v: 9, text: '', userDriven: true }]);
  assert.deepEqual(h.said, [...Array(6).fill('connectionLost'), 'reconnected']);
  // The page took no input while lost, and tells the program its measures again.
  assert.deepEqual(h.reachable, [...Array(6).fill(false), true]);
  assert.equal(h.forgotten(), 1);
  waiting.reply(200, state(10));
  await h.idle();
  assert.deepEqual(h.draws.map((d) => d.v), [9, 10]);
});

test('a program started again between two polls is told the measures again', async () => {
  const h = harness();
  h.transport.start();
  (await h.next('tree')).reply(200, { ...state(3), run: 'a' });
  await h.idle();
  h.draws.length = 0;
  // The same run, the same tree: nothing to draw, nothing forgotten.
  h.transport.poll();
  (await h.next('tree')).reply(200, { ...state(3), run: 'a' });
  await h.idle();
  assert.deepEqual([h.draws.length, h.forgotten()], [0, 0]);
  // Another run, even at the same version: drawn as for the user, so the measures go.
  h.transport.poll();
  (await h.next('tree')).reply(200, { ...state(3), run: 'b' });
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 3, text: '', userDriven: true }]);
  assert.equal(h.forgotten(), 1);
  assert.deepEqual(h.said, [], 'nothing to say: it was never unreachable');
});

test('a file refused as stale goes again against the new tree while its input is there', async () => {
  const h = await started();
  const file = { name: 'data.bin' };
  const done = h.transport.upload(FIELD, file);
  const first = await h.next('upload');
  assert.deepEqual([first.v, first.id, first.file], [1, FIELD, file]);
  first.reply(409);
  (await h.next('tree')).reply(200, state(2));
  const again = await h.next('upload');
  assert.equal(again.v, 2);
  again.reply(200, state(3, 'data.bin'));
  await done;
  assert.deepEqual(h.draws.map((d) => d.v), [2, 3]);
  await h.idle();

  // Its input gone from the new tree, the file is not sent again.
  const gone = h.transport.upload(FIELD, file);
  (await h.next('upload')).reply(409);
  (await h.next('tree')).reply(200, { v: 4, tree: { levels: [{ root: { id: ROOT, t: 'view' } }] } });
  (await h.next('tree')).reply(200, state(5));
  await gone;
  await h.idle();
});

test('text edits are UTF-16 ranges that never split a character, rebased on the text the program holds', () => {
  const cases = [
    // [before, after, held by the program, edit (null: dropped)]
    ['', 'a', '', { loc: 0, len: 0, text: 'a' }],
    ['abc', 'ac', 'abc', { loc: 1, len: 1, text: '' }],
    ['aa', 'aaa', 'aa', { loc: 2, len: 0, text: 'a' }],
    // A character outside the BMP is two code units; its pair is never split.
    ['a\u{1F600}', 'a\u{1F601}', 'a\u{1F600}', { loc: 1, len: 2, text: '\u{1F601}' }],
    ['\u{1F600}b', '\u{1F600}\u{1F600}b', '\u{1F600}b', { loc: 2, len: 0, text: '\u{1F600}' }],
    // The program dropped an earlier keystroke ("1" refused): the later edit shifts back.
    ['a1', 'a1b', 'a', { loc: 1, len: 0, text: 'b' }],
    // An edit before the difference stays where it is.
    ['xa', 'ya', 'xaB', { loc: 0, len: 1, text: 'y' }],
    ['\u{1F600}', '\u{1FA00}', '\u{1F600}', { loc: 0, len: 2, text: '\u{1FA00}' }],
    // An edit at the end of the difference goes after it.
    ['ab', 'aXb', 'aZZb', { loc: 3, len: 0, text: 'X' }],
    // An edit into the difference is dropped.
    ['abc', 'aXc', 'aZc', null],
  ];
  for (const [before, after, held, edit] of cases) {
    assert.deepEqual(rebaseEdit(before, after, held), edit, JSON.stringify([before, after, held]));
    if (held === before) assert.deepEqual(rangeEdit(before, after), edit);
  }
});
