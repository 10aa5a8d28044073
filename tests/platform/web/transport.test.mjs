// The page's transport under node: a program answered by hand, a manual timer, drawings
// recorded. No browser, no network, no real time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTransport } from '../../../platform/web/assets/transport.js';
import { carryCaret, rangeEdit } from '../../../platform/web/assets/edits.js';

const FIELD = 7;
const ROOT = 1;

// A state of version `v` whose screen holds one text field with `text`, and the views `more`.
function state(v, text = '', more = []) {
  return { v, tree: { depth: 0, levels: [{ root: { id: ROOT, t: 'view', k: [{ t: 'field', id: FIELD, text }, ...more] } }] } };
}

// The page's edit of `was` into `after`, as the field sends it.
const edit = (was, after) => ({ id: FIELD, kind: 'edit', value: { ...rangeEdit(was, after), was } });

// Runs everything already settled: the fakes answer through promises only, so once the
// microtasks have drained the transport has done all it can until the next answer.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// A transport wired to fakes. Requests wait in `pending` until the test answers them:
// `next(route)` takes the oldest ('event', 'tree', 'upload', or 'wait' with `channel`;
// failing when there is none) with what was sent, `reply(status, state)` answers it,
// `unreachable()` fails it (an event's reply may name the refusal by its code: `reply(status,
// state, code)`; its words are never the page's concern, and differ from it; more of its
// answer, such as the sentence to say, comes as a fourth argument).
// A wait's reply is its body as given.
function harness({ channel = false } = {}) {
  const pending = [];
  const draws = [];
  const elsewhere = [];  // per drawing: whether it showed a change this page did not make
  const restarted = [];  // per drawing: whether it is the first of another run of the program
  const said = [];
  const refused = [];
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
    draw: (s, userDriven, fromElsewhere, newRun) => {
      draws.push({ v: s.v, text: (s.tree.levels[0].root.k || [{}])[0].text, userDriven });
      elsewhere.push(fromElsewhere);
      restarted.push(newRun);
    },
    adopt: () => {},
    refused: (event) => refused.push({ event, drawnBefore: draws.length }),
    say: (kind, text) => said.push(text === undefined ? kind : kind + ': ' + text),
    showing: (kind) => said.length > 0 && String(said[said.length - 1]).split(': ')[0] === kind,
    reachable: (yes) => reachable.push(yes),
    forgotten: () => { forgotten++; },
    timer: {
      set: (fn, ms) => { timers.set(++handles, { fn, ms }); return handles; },
      clear: (handle) => timers.delete(handle),
    },
  };
  if (channel) io.waitNews = (v, run) => request('wait', { v, run });
  const ran = [];  // each runCommands call
  io.runCommands = (commands) => ran.push(commands);
  const h = {
    transport: createTransport(io),
    ran,
    draws,
    elsewhere,
    restarted,
    said,
    reachable,
    forgotten: () => forgotten,
    refused,
    pending,
    async next(route) {
      await settle();
      assert.ok(pending.length > 0, 'a request was expected');
      const r = pending.shift();
      assert.equal(r.route, route);
      return {
        ...r.payload,
        // An event's answer carries the state; a tree's answer is the state.
        reply: (status, s, code, more = {}) => r.resolve(r.route === 'tree' ? { ok: status === 200, status, state: s }
          : r.route === 'wait' ? { status, body: s === undefined ? null : s }
            : { status, body: s === undefined ? null
              : { ok: status < 300, state: s, ...(code ? { code, error: 'words ' + code } : {}), ...more } }),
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

// A transport that has drawn its first tree, `state(1, text)` (of run `run`, with its wait
// for news out when given a `channel`).
async function started(text = '', { channel = false, run, unsaved } = {}) {
  const h = harness({ channel });
  h.transport.start();
  (await h.next('tree')).reply(200, { ...state(1, text), run, unsaved });
  if (channel) {
    const wait = await h.next('wait');
    assert.deepEqual([wait.v, wait.run], [1, run]);
    h.wait = wait;
  }
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 1, text, userDriven: true }]);
  h.draws.length = 0;
  h.elsewhere.length = 0;
  h.restarted.length = 0;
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
    // A tap that came to nothing is said to.
    { name: 'refused with a state', status: 422, body: state(2, 'kept'), refetch: false, said: ['tapLost'] },
    // No state to draw: the page fetches the tree, and drops what was queued meanwhile.
    { name: 'refused without a state', status: 422, body: undefined, refetch: true, said: ['tapLost'] },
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
  // The fetch is answered after the keystroke's own answer, or while the keystroke is
  // still out: either way the keystroke's answer is the newer tree.
  for (const fetchLast of [true, false]) {
    const h = await started();
    const caughtUp = h.transport.catchUp();
    const fetch = await h.next('tree');
    h.transport.send(edit('', 'x'));
    const typed = await h.next('event');
    assert.deepEqual(typed.value, { loc: 0, len: 0, text: 'x', was: '' });
    if (fetchLast) {
      typed.reply(200, state(2, 'x'));
      await h.idle();
      fetch.reply(200, state(1, ''));
    } else {
      fetch.reply(200, state(1, ''));
      await caughtUp;
      assert.deepEqual(h.draws, [], 'nothing drawn while the keystroke is out');
      typed.reply(200, state(2, 'x'));
    }
    await caughtUp;
    await h.idle();
    assert.deepEqual(h.draws, [{ v: 2, text: 'x', userDriven: true }]);

    // The next keystroke goes against the version the edit brought.
    h.transport.send(edit('x', 'xy'));
    assert.equal((await h.next('event')).v, 2);
  }
});

test('an edit goes as made; one the program refuses is told to the page, and what was typed onto it is dropped', async () => {
  const h = await started('1');
  h.transport.send(edit('1', '3'));
  h.transport.send({ id: FIELD, kind: 'selection', value: { loc: 1, len: 0, was: '3' } });
  h.transport.send(edit('3', '34'));
  h.transport.send({ id: 5, kind: 'tap' });
  const first = await h.next('event');
  assert.deepEqual(first.value, { loc: 0, len: 1, text: '3', was: '1' });
  // The program's text had become "0.5" where the user typed: refused.
  first.reply(409, state(2, '0.5'));
  // The keystroke and selection made on "3" never go; the tap on another view does.
  const tap = await h.next('event');
  assert.deepEqual([tap.id, tap.kind, tap.v], [5, 'tap', 2]);
  assert.deepEqual(h.refused.map((r) => [r.event.value.text, r.drawnBefore]), [['3', 0]], 'told before drawing');
  tap.reply(200, state(3, '0.5'));
  await h.idle();
  assert.deepEqual(h.draws, [{ v: 3, text: '0.5', userDriven: true }]);
  // The next keystroke is made on the program's text, and goes.
  h.transport.send(edit('0.5', '0.55'));
  assert.deepEqual((await h.next('event')).value, { loc: 3, len: 0, text: '5', was: '0.5' });
});

test('keys typed after a field\'s clear go though a keystroke sent before it is refused', async () => {
  const h = await started('Paris');
  h.transport.send(edit('Paris', 'Pariss'));
  h.transport.send({ id: FIELD, kind: 'clear' });
  h.transport.send(edit('', 'O'));
  h.transport.send({ id: FIELD, kind: 'selection', value: { loc: 1, len: 0, was: 'O' } });
  h.transport.send(edit('O', 'Os'));
  // Another window had typed where the keystroke before the clear was made: refused.
  (await h.next('event')).reply(409, state(2, 'Lima'));
  const clear = await h.next('event');
  assert.deepEqual([clear.kind, clear.v], ['clear', 2]);
  clear.reply(200, state(3, ''));
  const sent = [];
  for (let v = 4; v <= 6; v++) {
    const e = await h.next('event');
    sent.push([e.kind, e.value.was]);
    e.reply(200, state(v, e.kind === 'edit' ? e.value.was + e.value.text : 'O'));
  }
  assert.deepEqual(sent, [['edit', ''], ['selection', 'O'], ['edit', 'O']], 'typed on the emptied field, in order');
  await h.idle();
  assert.deepEqual(h.refused.map((r) => r.event.value.text), ['s'], 'only the keystroke before the clear');
  assert.deepEqual(h.draws, [{ v: 6, text: 'Os', userDriven: true }], 'no text before the clear drawn');
});

test('a caret stays by its characters when the text changes under it', () => {
  const cases = [
    // [before, after, caret before, caret after]
    ['Lunch by An', 'Lunch by Be', 11, 11],
    ['Lunch by An', 'Lunch by Be', 9, 9],
    ['Lunch by An', 'Lunch by Be', 10, 11],
    ['Lunch', 'Big Lunch', 5, 9],
    ['Lunch', 'Big Lunch', 0, 0],
    ['Big Lunch', 'Lunch', 9, 5],
    ['Big Lunch', 'Lunch', 2, 0],
    ['abc', 'abc', 7, 3],
  ];
  for (const [before, after, at, expected] of cases) {
    assert.equal(carryCaret(before, after, at), expected, JSON.stringify([before, after, at]));
  }
});

test('a Back the program refuses as the editor holds changes is said until the editor closes; other refused Backs are not', async () => {
  const editing = (v) => ({ ...state(v), unsaved: 'not saved' });
  const h = await started();
  h.transport.send({ id: null, kind: 'back', value: 'history' });
  (await h.next('event')).reply(422, editing(2), 'holdsChanges');
  h.transport.send({ id: null, kind: 'back', value: 'escape' });
  (await h.next('event')).reply(422, editing(2));
  h.transport.send(edit('', 'a'));
  (await h.next('event')).reply(200, editing(3));
  await h.idle();
  assert.deepEqual(h.said, ['keepsChanges'], 'said, and kept while the editor is open');
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(200, state(4));
  await h.idle();
  assert.deepEqual(h.said, ['keepsChanges', null], 'gone with the editor');
});

test('a refused Back says the program\'s sentence for the screen on top, until another screen is on top or the work is gone', async () => {
  const at = (v, depth, unsaved) => ({ ...state(v), tree: { ...state(v).tree, depth }, ...(unsaved ? { unsaved } : {}) });
  const keeps = { say: 'Your changes are not saved yet: Cancel discards them, Done keeps them.' };
  const h = await started();
  // An editor outside any editing session (its work is no "unsaved" of the program's): the
  // sentence stays with it.
  h.transport.send({ id: null, kind: 'back', value: 'history' });
  (await h.next('event')).reply(422, at(2, 0), 'holdsChanges', keeps);
  h.transport.send(edit('', 'a'));
  (await h.next('event')).reply(200, at(3, 0));
  await h.idle();
  assert.deepEqual(h.said, ['keepsChanges: ' + keeps.say], 'said in the editor\'s own words, and kept');
  // In an editing session, a screen pushed over the editor: the editor's sentence goes.
  h.transport.send({ id: null, kind: 'back', value: 'escape' });
  (await h.next('event')).reply(422, at(4, 0, 'work'), 'holdsChanges', keeps);
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(200, at(5, 1, 'work'));
  await h.idle();
  assert.deepEqual(h.said.slice(1), ['keepsChanges: ' + keeps.say, null], 'gone with the screen on top');
  // A screen whose check refused what a field holds says so, until it is left.
  h.transport.send({ id: null, kind: 'back', value: 'history' });
  (await h.next('event')).reply(422, at(6, 1, 'work'), 'inputRefused');
  h.transport.send(edit('', 'b'));
  (await h.next('event')).reply(200, at(7, 1, 'work'));
  await h.idle();
  assert.deepEqual(h.said.slice(3), ['inputRefused']);
  h.transport.send({ id: 6, kind: 'tap' });
  (await h.next('event')).reply(200, at(8, 0, 'work'));
  await h.idle();
  assert.deepEqual(h.said.slice(3), ['inputRefused', null]);
});

test('a Back refused as only the screen\'s own buttons close it is said until the screen is left', async () => {
  const at = (v, depth) => ({ ...state(v), tree: { ...state(v).tree, depth } });
  const h = await started();
  h.transport.send({ id: null, kind: 'back', value: 'history' });
  (await h.next('event')).reply(422, at(2, 0), 'noWayBack');
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(200, at(3, 0));
  await h.idle();
  assert.deepEqual(h.said, ['noWayBack'], 'said, and kept while the screen stays');
  h.transport.send({ id: 6, kind: 'tap' });
  (await h.next('event')).reply(200, at(4, 1));
  await h.idle();
  assert.deepEqual(h.said, ['noWayBack', null], 'gone with the screen');
});

test('an editor this page showed, cancelled by another window, is said to be lost; one cancelled here is not', async () => {
  const editing = (v, dropped) => ({ ...state(v), unsaved: 'not saved', dropped });
  const closed = (v, dropped) => ({ ...state(v), dropped });
  const cases = [
    { name: 'news of the cancel', cancel: async (h) => {
      h.wait.reply(200, { changed: true });
      (await h.next('tree')).reply(200, closed(2, 1));
    }, said: ['cancelledElsewhere'] },
    { name: 'a keystroke reaching the editor after the cancel', cancel: async (h) => {
      h.transport.send(edit('', 'a'));
      (await h.next('event')).reply(422, closed(2, 1), 'viewGone');
    }, said: ['cancelledElsewhere'] },
    { name: 'a keystroke reaching the editor after another window saved it', cancel: async (h) => {
      h.transport.send(edit('', 'a'));
      (await h.next('event')).reply(422, closed(2, 0), 'viewGone');
    }, said: ['typingLost'] },
    // The program took the keystroke for the editor on its way out: the answer shows it closed.
    { name: 'a keystroke taken as the cancel closed the editor', cancel: async (h) => {
      h.transport.send(edit('', 'a'));
      (await h.next('event')).reply(200, closed(2, 1));
    }, said: ['cancelledElsewhere'] },
    { name: 'this page\'s own Cancel', cancel: async (h) => {
      h.transport.send({ id: 5, kind: 'tap' });
      (await h.next('event')).reply(200, closed(2, 1));
    }, said: [] },
    { name: 'another window\'s Save', cancel: async (h) => {
      h.wait.reply(200, { changed: true });
      (await h.next('tree')).reply(200, closed(2, 0));
    }, said: [] },
  ];
  for (const c of cases) {
    const h = harness({ channel: true });
    h.transport.start();
    (await h.next('tree')).reply(200, editing(1, 0));
    h.wait = await h.next('wait');
    await c.cancel(h);
    await settle();
    assert.deepEqual(h.said, c.said, c.name);
  }
});

test('a tap refused as made on an older tree goes once more while its view shows the same; else the user is told', async () => {
  const button = (title) => ({ t: 'button', id: 5, title });
  const cases = [
    { name: 'the same button', status: 409, now: [button('OK')], resent: true },
    { name: 'the button retitled', status: 409, now: [button('Delete')], resent: false },
    { name: 'the button gone', status: 409, now: [], resent: false },
    { name: 'refused by the screen', status: 422, now: [button('OK')], resent: false },
    // A field's clear button is tapped as well.
    { name: 'the same field\'s clear button', id: FIELD, kind: 'clear', status: 409, now: [button('OK')], resent: true },
  ];
  for (const c of cases) {
    const { id = 5, kind = 'tap' } = c;
    const h = harness();
    h.transport.start();
    (await h.next('tree')).reply(200, state(1, '', [button('OK')]));
    await h.idle();
    h.transport.send({ id, kind });
    (await h.next('event')).reply(c.status, state(2, '', c.now));
    if (c.resent) {
      const again = await h.next('event');
      assert.deepEqual([again.id, again.kind, again.v], [id, kind, 2], c.name);
      assert.deepEqual(h.said, [], c.name);
      // Once only.
      again.reply(409, state(3, '', c.now));
    }
    await h.idle();
    assert.deepEqual(h.said, ['tapLost'], c.name);
  }
});

test('nothing is drawn under a press; what waited is drawn at its end unless events are still out', async () => {
  const h = await started();
  const drawn = () => h.draws.map((d) => d.v);
  h.transport.holdDrawing();
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(200, state(2));
  await h.idle();
  assert.deepEqual(drawn(), []);
  // The press's own tap goes out before it ends: its answer is drawn, once.
  h.transport.send({ id: 6, kind: 'tap' });
  h.transport.releaseDrawing();
  assert.deepEqual(drawn(), []);
  (await h.next('event')).reply(200, state(3));
  await h.idle();
  assert.deepEqual(drawn(), [3]);
  // A tree fetched under a press.
  h.transport.holdDrawing();
  const caughtUp = h.transport.catchUp();
  (await h.next('tree')).reply(200, state(4));
  await caughtUp;
  assert.deepEqual(drawn(), [3]);
  h.transport.releaseDrawing();
  assert.deepEqual(drawn(), [3, 4]);
  h.transport.releaseDrawing();
  assert.deepEqual(drawn(), [3, 4], 'drawn once');
});

test('a drawing says whether it shows what another window, the program or a restart changed, and whether a new run', async () => {
  const at = (v) => ({ ...state(v), run: 'a' });
  const cases = [
    { name: 'this page\'s own action, taken', steps: async (h) => {
      h.transport.send({ id: 5, kind: 'tap' });
      (await h.next('event')).reply(200, at(2));
    }, elsewhere: [false] },
    { name: 'news of another window\'s action', steps: async (h) => {
      h.wait.reply(200, { changed: true });
      (await h.next('tree')).reply(200, at(2));
    }, elsewhere: [true] },
    { name: 'a keystroke refused as its screen was closed meanwhile', steps: async (h) => {
      h.transport.send(edit('', 'a'));
      (await h.next('event')).reply(422, at(2), 'viewGone');
    }, elsewhere: [true] },
    { name: 'a keystroke taken as its screen was closing', steps: async (h) => {
      h.transport.send(edit('', 'a'));
      (await h.next('event')).reply(200, at(2));
    }, elsewhere: [true] },
    { name: 'an action refused with nothing changed', steps: async (h) => {
      h.transport.send({ id: 5, kind: 'tap' });
      (await h.next('event')).reply(422, at(1));
    }, elsewhere: [false] },
    { name: 'a restart', steps: async (h) => {
      h.transport.send({ id: 5, kind: 'tap' });
      (await h.next('event')).unreachable();
      await h.fire();
      (await h.next('tree')).reply(200, { ...state(1), run: 'b' });
    }, elsewhere: [false, true], restarted: [false, true] },
    { name: 'the same run found again after a loss', steps: async (h) => {
      h.wait.unreachable();
      await h.fire();
      (await h.next('tree')).reply(200, at(1));
    }, elsewhere: [false, false], restarted: [false, false] },
    // Under a press, news comes and then the page's own action is taken: the drawing shows
    // both, so it counts as made elsewhere.
    { name: 'news, then an own action, drawn together', steps: async (h) => {
      h.transport.holdDrawing();
      h.wait.reply(200, { changed: true });
      (await h.next('tree')).reply(200, at(2));
      h.wait = await h.next('wait');
      h.transport.send({ id: 5, kind: 'tap' });
      (await h.next('event')).reply(200, at(3));
      await settle();
      h.transport.releaseDrawing();
    }, elsewhere: [true] },
    // A keystroke answered, then the page's own action taken before the keystroke's answer
    // was drawn: the drawing shows only this page's doing.
    { name: 'a keystroke, then an own action, drawn together', steps: async (h) => {
      h.transport.holdDrawing();
      h.transport.send(edit('', 'a'));
      (await h.next('event')).reply(200, at(2));
      h.transport.send({ id: 5, kind: 'tap' });
      (await h.next('event')).reply(200, at(3));
      await settle();
      h.transport.releaseDrawing();
    }, elsewhere: [false] },
  ];
  for (const c of cases) {
    const h = await started('', { channel: true, run: 'a' });
    await c.steps(h);
    await settle();
    assert.deepEqual(h.elsewhere, c.elsewhere, c.name);
    assert.deepEqual(h.restarted, c.restarted || c.elsewhere.map(() => false), c.name);
  }
});

test('a step waiting behind events the page drops runs once the tree is fetched again', async () => {
  for (const fails of ['program failed', 'unreachable']) {
    const h = await started();
    const steps = [];
    h.transport.send({ id: 5, kind: 'tap' });
    h.transport.send({ id: 6, kind: 'tap' });
    h.transport.afterSent((s) => steps.push(s.v));
    const tap = await h.next('event');
    if (fails === 'unreachable') {
      tap.unreachable();
      await h.fire();
    } else {
      tap.reply(500);
    }
    (await h.next('tree')).reply(200, state(2));
    await h.idle();
    assert.deepEqual(steps, [2], fails + ': the step ran with the fetched tree');
    assert.equal(h.draws[h.draws.length - 1].v, 2, fails);
  }
});

test('a selection still waiting gives way to a newer one of the same field', async () => {
  const h = await started('abc');
  const selection = (id, loc, len) => ({ id, kind: 'selection', value: { loc, len, was: 'abc' } });
  h.transport.send({ id: 5, kind: 'tap' });
  h.transport.send(selection(FIELD, 0, 1));
  h.transport.send(selection(FIELD, 0, 3));
  h.transport.send(selection(6, 1, 0));
  h.transport.send(selection(FIELD, 2, 0));
  h.transport.send(selection(FIELD, 1, 1));
  const sent = [];
  for (let v = 2; v < 6; v++) {
    const e = await h.next('event');
    sent.push([e.id, e.kind, e.value && e.value.loc, e.value && e.value.len]);
    e.reply(200, state(v, 'abc'));
  }
  await h.idle();
  assert.deepEqual(sent, [[5, 'tap', undefined, undefined], [FIELD, 'selection', 0, 3], [6, 'selection', 1, 0],
    [FIELD, 'selection', 1, 1]]);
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
  // At the loss the page went back to what the program held; then the tree it found.
  assert.deepEqual(h.draws, [{ v: 1, text: '', userDriven: false }, { v: 9, text: '', userDriven: true }]);
  assert.deepEqual(h.said, [...Array(6).fill('connectionLost'), 'reconnected']);
  // The page took no input while lost, and tells the program its measures again.
  assert.deepEqual(h.reachable, [...Array(6).fill(false), true]);
  assert.equal(h.forgotten(), 1);
  waiting.reply(200, state(10));
  await h.idle();
  assert.deepEqual(h.draws.map((d) => d.v), [1, 9, 10]);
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

test('a keystroke is the UTF-16 range it replaced, placed by the selection before it, never splitting a character', () => {
  const cases = [
    // [before, after, {start, end} selected before and the caret after (null: unknown), edit]
    ['', 'a', null, { loc: 0, len: 0, text: 'a' }],
    ['abc', 'ac', null, { loc: 1, len: 1, text: '' }],
    // In a run of one character only the selection tells where the keystroke went.
    ['aa', 'aaa', null, { loc: 2, len: 0, text: 'a' }],
    ['aa', 'aaa', { start: 1, end: 1, caret: 2 }, { loc: 1, len: 0, text: 'a' }],
    ['aa', 'a', { start: 1, end: 1, caret: 0 }, { loc: 0, len: 1, text: '' }],
    ['aa', 'a', { start: 0, end: 0, caret: 0 }, { loc: 0, len: 1, text: '' }],
    // Typing over a selection replaces all of it, even the same character.
    ['1', '1', { start: 0, end: 1, caret: 1 }, { loc: 0, len: 1, text: '1' }],
    ['123', '193', { start: 1, end: 2, caret: 2 }, { loc: 1, len: 1, text: '9' }],
    ['1', '3', { start: 0, end: 1, caret: 1 }, { loc: 0, len: 1, text: '3' }],
    // A character outside the BMP is two code units; its pair is never split.
    ['a\u{1F600}', 'a\u{1F601}', null, { loc: 1, len: 2, text: '\u{1F601}' }],
    ['\u{1F600}b', '\u{1F600}\u{1F600}b', null, { loc: 2, len: 0, text: '\u{1F600}' }],
    ['\u{1F600}\u{1F600}', '\u{1F600}', { start: 4, end: 4, caret: 2 }, { loc: 2, len: 2, text: '' }],
    ['\u{1F600}', '\u{1FA00}', null, { loc: 0, len: 2, text: '\u{1FA00}' }],
    // A selection that cannot be (past the text) is not trusted.
    ['ab', 'abc', { start: 5, end: 5, caret: 3 }, { loc: 2, len: 0, text: 'c' }],
  ];
  for (const [before, after, hint, expected] of cases) {
    assert.deepEqual(rangeEdit(before, after, hint), expected, JSON.stringify([before, after, hint]));
  }
});

test('the wait for news: news is fetched at once, a quiet wait is sent again, and the poll asks only while waits are refused', async () => {
  const h = await started('', { channel: true, run: 'a' });
  // No poll while a wait stands for it.
  assert.equal(h.transport.poll(), undefined);
  await h.idle();
  // Nothing new within the wait: another goes out at once.
  h.wait.reply(200, { changed: false });
  const again = await h.next('wait');
  assert.equal(again.v, 1);
  // News: the tree is fetched and drawn, and the next wait holds its version.
  again.reply(200, { changed: true });
  (await h.next('tree')).reply(200, { ...state(2, 'sent'), run: 'a' });
  const third = await h.next('wait');
  assert.equal(third.v, 2);
  assert.deepEqual(h.draws, [{ v: 2, text: 'sent', userDriven: false }]);
  // A refused wait (too many, or a program without them): the poll stands in, and each of
  // its fetches tries a wait again.
  third.reply(429, { ok: false });
  await h.idle();
  h.transport.poll();
  (await h.next('tree')).reply(200, { ...state(2, 'sent'), run: 'a' });
  (await h.next('wait')).reply(200, { changed: false });
  await h.next('wait');
  assert.equal(h.transport.poll(), undefined, 'a wait that was answered stands for the poll again');
  assert.deepEqual(h.said, []);
});

test('the program\'s stop or loss is known at once: no input, and typing it never took is drawn back', async () => {
  const cases = [
    { name: 'the wait is answered: the program stops', end: (h) => h.wait.reply(503, { ok: false }) },
    { name: 'the wait fails: the program is gone', end: (h) => h.wait.unreachable() },
    {
      name: 'a keystroke refused while it stops',
      end: async (h) => {
        h.transport.send(edit('Ber', 'Berl'));
        (await h.next('event')).reply(503);
      },
    },
  ];
  for (const c of cases) {
    const h = await started('Ber', { channel: true, run: 'a' });
    await c.end(h);
    await settle();
    assert.deepEqual(h.said, ['connectionLost'], c.name);
    assert.deepEqual(h.reachable, [false], c.name);
    // What the field shows is the program's text again, not the keystroke.
    assert.deepEqual(h.draws, [{ v: 1, text: 'Ber', userDriven: false }], c.name);
    // One retry is armed; the wait that is still out changes nothing when it fails.
    if (h.pending.length && h.pending[0].route === 'wait') (await h.next('wait')).unreachable();
    await h.idle();
    assert.equal(await h.fire(), 500, c.name);
  }
});

test('a restart that took back an open editor\'s work is said once, in the program\'s words', async () => {
  const cases = [
    { name: 'an editor was open', unsaved: 'Tallify was restarted; the expense you were entering was not saved',
      said: ['connectionLost', 'reconnected', 'unsaved: Tallify was restarted; the expense you were entering was not saved'] },
    { name: 'no editor was open', unsaved: undefined, said: ['connectionLost', 'reconnected'] },
  ];
  for (const c of cases) {
    const h = await started('', { channel: true, run: 'a', unsaved: c.unsaved });
    h.wait.reply(503, { ok: false });
    await h.fire();
    (await h.next('tree')).reply(200, { ...state(1), run: 'b' });
    await settle();
    assert.deepEqual(h.said, c.said, c.name);
    // The page's measures go at once after a restart; their answer leaves the sentence.
    h.transport.send({ id: 3, kind: 'measure', value: [] });
    (await h.next('wait')).reply(200, { changed: false });
    (await h.next('event')).reply(200, { ...state(2), run: 'b' });
    await settle();
    assert.deepEqual(h.said, c.said, c.name);
    // The same run found again after another loss: nothing more to say of it.
    (await h.next('wait')).unreachable();
    await h.fire();
    (await h.next('tree')).reply(200, { ...state(2), run: 'b' });
    await settle();
    assert.deepEqual(h.said.slice(c.said.length), ['connectionLost', 'reconnected'], c.name);
    await h.next('wait');
  }
});

test('a fetched tree not drawn, as an event was answered meanwhile, still hands over its commands', async () => {
  const h = await started();
  h.transport.poll();
  const fetched = await h.next('tree');
  h.transport.send({ id: 5, kind: 'tap' });
  (await h.next('event')).reply(200, state(2));
  await settle();
  fetched.reply(200, { ...state(2), commands: [{ open: 'https://example.org/' }] });
  await settle();
  assert.deepEqual(h.ran, [[{ open: 'https://example.org/' }]]);
  assert.deepEqual(h.draws.map((d) => d.v), [2], 'only the answer to the event is drawn');
});

test('a measure the program did not take goes again with the next drawing; one it refused for good does not', async () => {
  const measure = { id: 9, kind: 'measure', value: { rows: [[0, 3, 120]] } };
  const cases = [
    // Made on a tree the program moved on from: its table gone from view, or a newer version.
    { name: 'its table no longer shown', status: 422, code: 'viewGone', forgotten: 1 },
    { name: 'made on an older tree', status: 409, forgotten: 1 },
    // Refusals that would come again: sending it again would only repeat them.
    { name: 'not a table', status: 422, forgotten: 0 },
    { name: 'malformed', status: 400, forgotten: 0 },
    { name: 'taken', status: 200, forgotten: 0 },
  ];
  for (const c of cases) {
    const h = await started();
    h.transport.send(measure);
    const sent = await h.next('event');
    assert.equal(sent.kind, 'measure', c.name);
    sent.reply(c.status, state(2), c.code);
    await h.idle();
    assert.equal(h.forgotten(), c.forgotten, c.name);
    assert.equal(h.draws.length, 1, c.name + ': the answer is drawn');
  }
  // A measure dropped from the queue unsent, as the page refetches after a failure of the
  // program or loses it, goes again too.
  for (const fails of ['program failed', 'unreachable']) {
    const h = await started();
    h.transport.send({ id: 5, kind: 'tap' });
    h.transport.send(measure);
    const tap = await h.next('event');
    if (fails === 'unreachable') {
      tap.unreachable();
      await settle();
    } else {
      tap.reply(500);
      (await h.next('tree')).reply(200, state(2));
    }
    await settle();
    assert.ok(h.forgotten() >= 1, fails + ': the queued measure is forgotten');
  }
});

test('a tree showing the field being typed in gone is drawn at once, whatever waits to go', async () => {
  const OK = { t: 'button', id: 5, title: 'OK' };
  // The editor: the field and a button; closed by another window's Cancel (or Save): the
  // button alone, on the screen shown then.
  const editing = (v, text) => ({ ...state(v, text, [OK]), unsaved: 'not saved', dropped: 0 });
  const closed = (v, dropped) => ({ v, dropped, tree: { depth: 0, levels: [{ root: { id: ROOT, t: 'view', k: [OK] } }] } });
  // News of the close, the keystroke still out: `dropped` 1 after a Cancel, 0 after a Save.
  const news = (dropped) => async (h, out) => {
    h.wait.reply(200, { changed: true });
    (await h.next('tree')).reply(200, closed(3, dropped));
    await h.next('wait');
    return out;
  };
  const cases = [
    { name: 'news of the cancel while a keystroke is out', dropped: 1, said: ['cancelledElsewhere'], close: news(1) },
    { name: 'news of a save while a keystroke is out', dropped: 0, said: ['typingLost'], close: news(0) },
    { name: 'a keystroke refused as its field is gone', dropped: 1, said: ['cancelledElsewhere'],
      close: async (h, out) => {
        out.reply(422, closed(3, 1), 'viewGone');
        await settle();
        return null;
      } },
  ];
  for (const c of cases) {
    const h = harness({ channel: true });
    h.transport.start();
    (await h.next('tree')).reply(200, editing(1, 'Lunch'));
    h.wait = await h.next('wait');
    await h.idle();
    h.draws.length = 0;
    h.elsewhere.length = 0;
    // Keys come faster than answers: one is out, two wait, and a tap on the button after them.
    h.transport.send(edit('Lunch', 'Lunchx'));
    h.transport.send(edit('Lunchx', 'Lunchxy'));
    h.transport.send({ id: FIELD, kind: 'selection', value: { loc: 7, len: 0, was: 'Lunchxy' } });
    h.transport.send(edit('Lunchxy', 'Lunchxyz'));
    h.transport.send({ id: 5, kind: 'tap' });
    const first = await h.next('event');
    assert.equal(first.kind, 'edit', c.name);
    const out = await c.close(h, first);
    assert.deepEqual(h.draws.map((d) => d.v), [3], c.name + ': drawn before the events waiting are answered');
    assert.deepEqual(h.elsewhere, [true], c.name + ': as a change made elsewhere');
    assert.deepEqual(h.said, c.said, c.name);
    // The keystroke out is answered (after the close, refused; or before it, taken): the
    // editor is not drawn back. The keystrokes waiting never go; the tap on the button does.
    if (out) out.reply(200, { ...editing(2, 'Lunchx'), commands: [{ open: 'https://example.org/' }] });
    const next = await h.next('event');
    assert.deepEqual([next.id, next.kind, next.v], [5, 'tap', 3], c.name);
    if (out) assert.deepEqual(h.ran.at(-1), [{ open: 'https://example.org/' }], c.name + ': its commands still run');
    next.reply(200, closed(4, c.dropped));
    await h.idle();
    assert.deepEqual(h.draws.map((d) => d.v), [3, 4], c.name);
    assert.deepEqual(h.said, c.said, c.name);
  }

  // Where keystrokes wait for a field the new tree still shows, it waits for their answer:
  // drawn now, it would put back the text they change.
  const h = await started('Lunch', { channel: true });
  h.transport.send(edit('Lunch', 'Lunchx'));
  h.transport.send({ id: 5, kind: 'tap' });
  const typed = await h.next('event');
  h.wait.reply(200, { changed: true });
  (await h.next('tree')).reply(200, state(2, 'Lunch'));
  await h.next('wait');
  assert.deepEqual(h.draws, []);
  typed.reply(200, state(3, 'Lunchx'));
  (await h.next('event')).reply(200, state(4, 'Lunchx'));
  await settle();
  assert.deepEqual(h.draws.map((d) => [d.v, d.text]), [[4, 'Lunchx']]);
});
