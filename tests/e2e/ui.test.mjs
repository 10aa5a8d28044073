// Browser end-to-end tests of the renderer: the fixture program's screens drawn by
// Debian's chromium (headless), driven like a user, plus the server's refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  accessibilityViolations, allViewports, assertNoProtocolWords, checkLayout, chromiumOptions, findNode,
  request as rawRequest, timeLeft, waitAsLongAsTheSuite, watchAssets, fetchRouted,
} from './support.mjs';

const fixturePath = process.env.FIXTURE_APP;
let app;
let baseUrl;
let port;
let hiddenId = null;
let context;
let page;
let profile;
const output = [];
const assetFailures = [];

function startFixture(portArg) {
  app = spawn(fixturePath, ['--port', String(portArg)], { stdio: ['ignore', 'pipe', 'inherit'] });
  output.length = 0;
  app.stdout.on('data', (d) => output.push(d.toString()));
  return waitForLine(/^listening on (http:\/\/127\.0\.0\.1:(\d+)\/)$/);
}

function waitForLine(pattern, timeoutMs = timeLeft()) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('waited for a line matching ' + pattern + ' in: ' + output.join(''))),
      timeoutMs);
    const check = () => {
      for (const line of output.join('').split('\n')) {
        const m = line.match(pattern);
        if (m) {
          clearTimeout(timer);
          resolve(m);
          return true;
        }
      }
      return false;
    };
    if (check()) return;
    app.stdout.on('data', () => check());
    app.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

// Requests to the fixture's port.
const request = (...args) => rawRequest(port, ...args);

const own = () => ({ Host: '127.0.0.1:' + port, Origin: 'http://127.0.0.1:' + port, 'Content-Type': 'application/json' });

async function tree() {
  const res = await request('GET', '/api/tree', { Host: '127.0.0.1:' + port });
  assert.equal(res.status, 200);
  return JSON.parse(res.body);
}

before(async () => {
  assert.ok(fixturePath, 'FIXTURE_APP must name the fixture program');
  const m = await startFixture(0);
  baseUrl = m[1];
  port = Number(m[2]);
  profile = mkdtempSync(join(tmpdir(), 'tallify-e2e-'));
  context = waitAsLongAsTheSuite(await chromium.launchPersistentContext(profile, chromiumOptions));
  page = context.pages()[0] || (await context.newPage());
  watchAssets(page, assetFailures);
  await page.goto(baseUrl);
  await page.locator('.navbar').getByText('Fixture').waitFor();
});

after(async () => {
  if (context) await context.close();
  if (app) {
    const exited = new Promise((resolve) => app.on('exit', resolve));
    app.kill('SIGTERM');
    await exited;
  }
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('user text is drawn as text, never as markup', async () => {
  const first = page.locator('.row .cell').first();
  assert.equal(await first.textContent(), '<b>&amp;');
  assert.equal(await page.locator('.phone b').count(), 0);
});

test('an alert opens from the bar and its action runs after it closes', async () => {
  await page.locator('.navbar button', { hasText: 'Alert' }).click();
  const alert = page.locator('.alert');
  await alert.waitFor();
  await checkLayout(page, 'an alert', allViewports);
  assert.equal(await alert.locator('.amessage').textContent(), '<i>message</i>');
  assert.equal(await page.locator('.phone i').count(), 0);
  await alert.locator('button', { hasText: 'OK' }).click();
  await page.getByText('OK tapped').waitFor();
  assert.equal(await page.locator('.alert').count(), 0);
});

test('long tables send only the rows in view and follow scrolling', async () => {
  const state = await tree();
  const table = findNode(state.tree, (n) => n.t === 'table');
  assert.ok(table.rows.length < 20, 'rows in view only, got ' + table.rows.length);
  await page.locator('.table').evaluate((e) => { e.scrollTop = e.scrollHeight; });
  await page.getByText('Row 39').waitFor();
  await page.locator('.table').evaluate((e) => { e.scrollTop = 0; });
  await page.locator('.row .cell').first().waitFor();
  await page.waitForFunction(() => document.querySelector('.row .cell')?.textContent === '<b>&amp;');
});

test('typing sends UTF-16 range edits that the screen may refuse; back returns', async () => {
  await page.locator('.row .cell').first().click();
  await page.locator('.navbar').getByText('Detail').waitFor();
  const input = page.getByRole('textbox', { name: 'Name', exact: true });
  await input.click();
  await page.keyboard.type('a\u{1F600}1b');
  await page.getByText('typed: a\u{1F600}b').waitFor();
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.getByText('typed: a', { exact: true }).waitFor();
  assert.equal(await input.inputValue(), 'a');
  hiddenId = Number((await waitForLine(/^hidden-view-id: (\d+)$/))[1]);
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Fixture').waitFor();
});

// Opens the detail screen from the list.
async function openDetail() {
  await page.locator('.row .cell').first().click();
  await page.locator('.navbar').getByText('Detail').waitFor();
}

async function leaveDetail() {
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Fixture').waitFor();
}

const amount = () => page.getByRole('textbox', { name: 'Amount', exact: true });
const note = () => page.getByRole('textbox', { name: 'Note', exact: true });

// Waits until the label mirroring what the program holds reads `prefix` + `text`.
function holds(prefix, text) {
  return page.waitForFunction(([p, t]) => Array.from(document.querySelectorAll('#phone .label'))
    .some((l) => l.textContent === p + t), [prefix, text]);
}

// The focused text input's selection, [start, end].
const selection = () => page.evaluate(() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]);

// Holds the program's answer to the first event the page posts that `match` accepts (the
// others pass): `posted` settles with that event once the program has answered it; the
// page gets the answer on `release()`.
async function holdAnswer(match) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let answered;
  const posted = new Promise((resolve) => { answered = resolve; });
  let taken = false;
  const handler = async (route) => {
    const event = JSON.parse(route.request().postData());
    const response = await fetchRouted(route);
    if (!taken && match(event)) {
      taken = true;
      answered(event);
      await released;
    }
    await route.fulfill({ response });
  };
  await page.route('**/api/event', handler);
  return {
    posted,
    async release() {
      release();
      await page.unrouteAll({ behavior: 'wait' });
    },
  };
}

// A wait for the page to draw a tree after now.
async function nextDrawing() {
  const before = await page.evaluate(() => performance.getEntriesByName('tallify-drawn').at(-1)?.startTime ?? 0);
  return () => page.waitForFunction((t) => (performance.getEntriesByName('tallify-drawn').at(-1)?.startTime ?? 0) > t,
    before);
}

test('typing over a selection replaces exactly it, while the answer to the step before lands late', async () => {
  await openDetail();
  const cases = [
    // [the field's text, keys that select, typed, what it becomes]
    ['1', ['Control+A'], '3', '3'],
    ['123', ['End', 'ArrowLeft', 'Shift+ArrowLeft'], '9', '193'],
  ];
  for (const [start, keys, typed, expected] of cases) {
    // The answer to the click into the field lands between the selection and the typing,
    // or only after the typing.
    for (const landsBeforeTyping of [true, false]) {
      const name = JSON.stringify([start, keys, landsBeforeTyping]);
      await amount().fill(start);
      await holds('amount: ', start);
      await page.getByRole('textbox', { name: 'Name', exact: true }).click();
      const field = Number(await amount().getAttribute('data-id'));
      // The click's first event: its focus, or only its selection when the answer that
      // took focus to the name has not reached the page yet.
      const held = await holdAnswer((e) => (e.kind === 'focus' || e.kind === 'selection') && e.id === field);
      await amount().click();
      await held.posted;
      for (const key of keys) await page.keyboard.press(key);
      const selected = await selection();
      if (landsBeforeTyping) {
        const drawn = await nextDrawing();
        await held.release();
        await drawn();
        assert.deepEqual(await selection(), selected, name + ': the drawing kept the selection');
        await page.keyboard.type(typed);
      } else {
        await page.keyboard.type(typed);
        await held.release();
      }
      await holds('amount: ', expected);
      assert.equal(await amount().inputValue(), expected, name);
    }
  }

  // The answer to a keystroke lands while the user is still dragging out a selection over
  // the text: the field is not drawn anew under the drag, and typing replaces the selection.
  await amount().fill('12');
  await holds('amount: ', '12');
  const field = Number(await amount().getAttribute('data-id'));
  const held = await holdAnswer((e) => e.kind === 'edit' && e.id === field);
  await page.keyboard.type('3');
  await held.posted;
  const box = await amount().boundingBox();
  const dragged = await amount().elementHandle();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 4 });
  assert.deepEqual(await selection(), [0, 3]);
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/event');
  await held.release();
  await (await answered).finished();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  assert.ok(await dragged.evaluate((e) => e.isConnected), 'not drawn anew under the drag');
  assert.deepEqual(await selection(), [0, 3]);
  await page.mouse.up();
  await page.keyboard.type('9');
  await holds('amount: ', '9');
  assert.equal(await amount().inputValue(), '9');
  await leaveDetail();
});

test('typing where another tab changed the text meanwhile shows the program\'s text at once, and says why', async () => {
  await openDetail();
  await amount().fill('12');
  await holds('amount: ', '12');
  // Another tab puts "0.5" in the field; this page hears nothing of it before the
  // keystroke: its fetches of the tree wait.
  let fetchesGo;
  const fetchesWait = new Promise((resolve) => { fetchesGo = resolve; });
  await page.route('**/api/tree*', async (route) => {
    await fetchesWait;
    await route.continue();
  });
  const state = await tree();
  const field = findNode(state.tree, (n) => n.t === 'field' && n.ph === 'Amount');
  const other = { v: state.v, id: field.id, kind: 'edit', value: { loc: 0, len: 2, text: '0.5', was: '12' } };
  assert.equal((await request('POST', '/api/event', own(), JSON.stringify(other))).status, 200);
  await page.keyboard.type('3');
  // Refused where the text changed: the field shows what the program holds, with the
  // caret where it was (at the end), and the user is told why, in words.
  await page.locator('#status').getByText('changed in another window', { exact: false }).waitFor();
  assert.equal(await amount().inputValue(), '0.5');
  assert.deepEqual(await selection(), [3, 3]);
  assert.equal(await amount().getAttribute('aria-invalid'), null);
  assert.ok(await page.evaluate(() => document.activeElement.getAttribute('aria-label') === 'Amount'), 'the field keeps focus');
  fetchesGo();
  await page.unrouteAll({ behavior: 'wait' });
  // The next keystroke goes on from the program's text.
  await page.keyboard.type('4');
  await holds('amount: ', '0.54');
  assert.equal(await amount().inputValue(), '0.54');
  await leaveDetail();
});

// A small seeded generator of numbers in [0, 1) (mulberry32).
function seeded(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// What a text input does with each step, as the browser does it: the text and selection
// in UTF-16 units, a character outside the BMP moved over and deleted whole.
function model() {
  let text = '';
  let [s, e] = [0, 0];
  const pairAt = (i) => /[\uD800-\uDBFF]/.test(text[i] || '') && /[\uDC00-\uDFFF]/.test(text[i + 1] || '');
  const back = (i) => (i >= 2 && pairAt(i - 2) ? i - 2 : Math.max(0, i - 1));
  const fwd = (i) => (pairAt(i) ? i + 2 : Math.min(text.length, i + 1));
  return {
    get text() { return text; },
    get selection() { return [s, e]; },
    type(c) { text = text.slice(0, s) + c + text.slice(e); s = e = s + c.length; },
    Backspace() {
      const from = s < e ? s : back(s);
      text = text.slice(0, from) + text.slice(e);
      s = e = from;
    },
    ArrowLeft() { s = e = s < e ? s : back(s); },
    ArrowRight() { s = e = s < e ? e : fwd(e); },
    'Control+A'() { [s, e] = [0, text.length]; },
    select(a, b) { [s, e] = [a, b]; },
    // A place between characters: `f` in [0, 1) of the way along the text.
    boundary(f) {
      const i = Math.floor(f * (text.length + 1));
      return i > 0 && pairAt(i - 1) ? i - 1 : i;
    },
  };
}

// Drives `input` through `count` random steps from `seed` while the program's answers come
// late: each is held back for 0 to 3 of the user's later steps. The field and the text the
// program holds (its mirror `prefix`) end as the steps made them, the selection where the
// user left it.
async function typeWithLateAnswers(input, prefix, { seed, count, alphabet, keys }) {
  const random = seeded(seed);
  const user = model();
  await input().fill('');
  await holds(prefix, '');
  await input().click();
  let steps = 0;
  let holding = true;
  const held = [];  // {until, release}
  const releaseDue = () => {
    for (const h of held.filter((x) => !holding || x.until <= steps)) {
      held.splice(held.indexOf(h), 1);
      h.release();
    }
  };
  const answers = seeded(seed ^ 0x5eed);
  await page.route('**/api/event', async (route) => {
    const response = await fetchRouted(route);
    await new Promise((release) => {
      held.push({ until: steps + Math.floor(answers() * 4), release });
      releaseDue();
    });
    await route.fulfill({ response });
  });
  const done = [];
  try {
    for (; steps < count;) {
      const r = random();
      let step;
      if (r < 0.6) {
        step = alphabet[Math.floor(random() * alphabet.length)];
        await page.keyboard.type(step);
        user.type(step);
      } else if (r < 0.8) {
        step = keys[Math.floor(random() * keys.length)];
        await page.keyboard.press(step);
        user[step]();
      } else {
        // A selection made by touch or with the mouse.
        const [a, b] = [user.boundary(random()), user.boundary(random())].sort((x, y) => x - y);
        step = 'select ' + a + '-' + b;
        await input().evaluate((el, [x, y]) => el.setSelectionRange(x, y), [a, b]);
        user.select(a, b);
      }
      done.push(step);
      steps++;
      releaseDue();
    }
  } finally {
    holding = false;
    releaseDue();
    await page.unrouteAll({ behavior: 'wait' });
  }
  const what = 'seed ' + seed + ': ' + JSON.stringify(done);
  await holds(prefix, user.text).catch(() => assert.fail('the program never held ' + JSON.stringify(user.text) + ', ' + what));
  assert.equal(await input().inputValue(), user.text, what);
  assert.deepEqual(await selection(), user.selection, what);
}

test('fast typing while every answer comes late ends exactly as typed', async () => {
  await openDetail();
  await typeWithLateAnswers(amount, 'amount: ', {
    seed: 33, count: 20, alphabet: '0123456789.', keys: ['Backspace', 'ArrowLeft', 'ArrowRight', 'Control+A'],
  });
  // Emoji (two UTF-16 units each) and right-to-left letters in a text view.
  await typeWithLateAnswers(note, 'note: ', {
    seed: 34, count: 20, alphabet: ['a', ' ', '\u{1F600}', '\u{1F355}', '\u05E9', '\u05DC', '\u05D5', '\u05DD'],
    keys: ['Backspace', 'Control+A'],
  });
  await leaveDetail();
});

test('a tap reaches the button pressed while another tab changed the screen, or is said to be lost', async () => {
  await openDetail();
  const count = page.getByRole('button', { name: 'Count', exact: true });
  // What another tab does meanwhile: the program's text changes, or its switch hides the button.
  // Answers the version of the tree that shows it.
  const send = async (kind, find, value) => {
    const state = await tree();
    const target = findNode(state.tree, find);
    const event = { v: state.v, id: target.id, kind };
    if (value !== undefined) event.value = value(target);
    const res = await request('POST', '/api/event', own(), JSON.stringify(event));
    assert.equal(res.status, 200);
    return JSON.parse(res.body).state.v;
  };
  const typeInName = () => send('edit', (n) => n.t === 'field' && n.ph === 'Name',
    (n) => ({ loc: n.text.length, len: 0, text: 'x', was: n.text }));
  const toggle = () => send('toggle', (n) => n.t === 'switch');
  // The page fetches what the other tab did (the tree of version `v` or later) while the
  // button is held down: a fetch of the page's own poll begun before the change may answer
  // first, with a tree that does not show it.
  const catchUp = async (v) => {
    for (;;) {
      const fetched = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/tree');
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      const res = await fetched;
      await res.finished();
      if (res.ok() && (await res.json()).v >= v) break;
    }
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  };
  let taps = 0;
  for (const stays of [true, false]) {
    const box = await count.boundingBox();
    const pressed = await count.elementHandle();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await catchUp(await (stays ? typeInName() : toggle()));
    assert.ok(await pressed.evaluate((e) => e.isConnected), 'not drawn anew under the press');
    await page.mouse.up();
    if (stays) {
      await page.getByText('taps: ' + ++taps, { exact: true }).waitFor();
      // Exactly once: the next tap counts one more.
      await count.click();
      await page.getByText('taps: ' + ++taps, { exact: true }).waitFor();
      assert.ok((await page.getByRole('textbox', { name: 'Name', exact: true }).inputValue()).endsWith('x'));
    } else {
      // The button is gone from the program's screen: the tap did nothing, and the user is told.
      const status = page.locator('#status');
      await status.getByText('nothing was done', { exact: false }).waitFor();
      assert.ok(await status.isVisible());
      await count.waitFor({ state: 'detached' });
      assert.equal(await page.getByText('taps: ' + taps, { exact: true }).count(), 1);
      await catchUp(await toggle());
      await count.waitFor();
    }
  }
  await leaveDetail();
});

test('the server refuses foreign hosts and origins, stale trees and unknown, hidden or disabled views', async () => {
  // Foreign Host (a renamed address) and foreign Origin.
  assert.equal((await request('GET', '/', { Host: 'evil.example:' + port })).status, 403);
  assert.equal((await request('GET', '/api/tree', { Host: 'evil.example:' + port })).status, 403);
  const foreign = { ...own(), Origin: 'http://evil.example' };
  assert.equal((await request('POST', '/api/event', foreign, '{}')).status, 403);
  // Not JSON: refused before anything is read.
  assert.equal((await request('POST', '/api/event', { ...own(), 'Content-Type': 'text/plain' }, '{}')).status, 415);

  // Open the detail screen through the API, so its ids are in the current tree.
  let state = await tree();
  const firstCell = findNode(state.tree, (n) => n.t === 'cell');
  let res = await request('POST', '/api/event', own(), JSON.stringify({ v: state.v, id: firstCell.id, kind: 'select' }));
  assert.equal(res.status, 200);
  state = JSON.parse(res.body).state;
  const disabled = findNode(state.tree, (n) => n.t === 'button' && n.title === 'Disabled');
  assert.ok(disabled && disabled.dis);
  const field = findNode(state.tree, (n) => n.t === 'field');

  const send = (event) => request('POST', '/api/event', own(), JSON.stringify(event));
  res = await send({ v: state.v - 1, id: field.id, kind: 'focus' });
  assert.equal(res.status, 409);
  assert.equal(JSON.parse(res.body).error, 'stale tree version');
  // With the tree as it is now, which the page rebases a refused edit on.
  assert.equal(JSON.parse(res.body).state.v, state.v);
  res = await send({ v: state.v, id: 999999999, kind: 'tap' });
  assert.equal(res.status, 422);
  assert.equal(JSON.parse(res.body).error, 'unknown view');
  const hidden = Number((await waitForLine(/^hidden-view-id: (\d+)$/))[1]);
  res = await send({ v: state.v, id: hidden, kind: 'tap' });
  assert.equal(res.status, 422);
  res = await send({ v: state.v, id: disabled.id, kind: 'tap' });
  assert.equal(res.status, 422);
  assert.equal(JSON.parse(res.body).error, 'disabled');
  // The refusals changed nothing: the same version still works.
  res = await send({ v: state.v, id: field.id, kind: 'edit', value: { loc: 0, len: 0, text: 'ok' } });
  assert.equal(res.status, 200);
  state = JSON.parse(res.body).state;
  assert.ok(findNode(state.tree, (n) => n.t === 'label' && n.text === 'typed: ok'));
  assert.ok(hiddenId === null || hiddenId > 0);
});

test('Esc on an alert runs its Cancel; the alert is a dialog that takes and gives back focus', async () => {
  // The test before left the detail screen open through the API.
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Fixture').waitFor();
  const opener = page.locator('.navbar button', { hasText: 'Alert' });
  await opener.focus();
  await page.keyboard.press('Enter');
  await page.locator('[role="alertdialog"]').waitFor();
  assert.ok(await page.evaluate(() => !!document.activeElement.closest('[role="alertdialog"]')));
  assert.deepEqual(await accessibilityViolations(page), []);
  await page.keyboard.press('Escape');
  await page.locator('.alert').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Alert');
});

test('history: Back on a screen that refuses to be left keeps the user there; then it leaves', async () => {
  await page.locator('.row .cell').first().click();
  await page.locator('.navbar').getByText('Detail').waitFor();
  assert.deepEqual(await accessibilityViolations(page), []);
  const input = page.getByRole('textbox', { name: 'Name', exact: true });
  await input.fill('');
  await input.click();
  await page.keyboard.type('stay');
  await page.getByText('typed: stay').waitFor();
  // The program is asked and refuses: the answer to that event keeps the screen. The answer
  // read is the Back's own: one to a step of the typing may still be on its way.
  const refused = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/event' &&
    r.request().postDataJSON().kind === 'back');
  await page.goBack();
  await (await refused).finished();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  assert.equal(await page.locator('.navbar').getByText('Detail').count(), 1);
  await input.click();
  await page.keyboard.press('Backspace');
  await page.getByText('typed: sta', { exact: true }).waitFor();
  await page.goBack();
  await page.locator('.navbar').getByText('Fixture').waitFor();
  await assertNoProtocolWords(page, assert);
});

test('a server restart while the page is open: it says so, comes back and shows the current tree', async () => {
  const exited = new Promise((resolve) => app.on('exit', resolve));
  app.kill('SIGTERM');
  await exited;
  // The page notices on its own, or at the latest when a tap cannot be sent; either way it
  // then takes no input. A tap sent first must not be left hanging.
  const alert = page.locator('.navbar button', { hasText: 'Alert' });
  await alert.click({ timeout: 2000 }).catch(() => {});
  await page.getByText('Connection lost', { exact: false }).waitFor();
  await page.waitForFunction(() => document.getElementById('phone').inert);
  await startFixture(port);
  await page.getByText('Connected again').waitFor();
  await page.locator('.navbar').getByText('Fixture').waitFor();
  await page.locator('.row .cell').first().click();
  await page.locator('.navbar').getByText('Detail').waitFor();
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Fixture').waitFor();
  await assertNoProtocolWords(page, assert);
  assert.deepEqual(assetFailures, []);
});

test('a file chosen through a file input arrives whole', async () => {
  await page.locator('.row .cell').first().click();
  await page.locator('.navbar').getByText('Detail').waitFor();
  // Every byte value, over several network reads.
  const buffer = Buffer.alloc(300000);
  for (let i = 0; i < buffer.length; ++i) buffer[i] = (i * 7 + (i >> 8)) & 0xff;
  let hash = 2166136261;
  for (const b of buffer) hash = Math.imul(hash ^ b, 16777619) >>> 0;
  await page.locator('input[type=file]').setInputFiles({ name: 'data.bin', mimeType: 'application/octet-stream', buffer });
  await page.getByText('file data.bin: 300000 bytes, ' + hash).waitFor();
  assert.equal(await page.locator('input[type=file]').getAttribute('accept'), '.bin,application/octet-stream');
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Fixture').waitFor();
});

test('a drawing keeps the elements of the views still there, with their focus, and drops the others', async () => {
  const list = await page.locator('.table').elementHandle();
  await page.locator('.row .cell').first().click();
  await page.locator('.navbar').getByText('Detail').waitFor();
  assert.equal(await list.evaluate((e) => e.isConnected), false, 'the list left with its screen');
  const input = page.getByRole('textbox', { name: 'Name' });
  await input.fill('');
  const mirror = await page.locator('.label', { hasText: /^typed:/ }).elementHandle();
  const field = await input.elementHandle();
  await input.click();
  await page.keyboard.type('ab');
  await page.getByText('typed: ab', { exact: true }).waitFor();
  // The same elements, the label with its new text, the field still focused where typed.
  assert.deepEqual(await mirror.evaluate((e) => [e.isConnected, e.textContent]), [true, 'typed: ab']);
  assert.ok(await mirror.isVisible());
  assert.deepEqual(await field.evaluate((e) => [e.isConnected, document.activeElement === e, e.selectionStart]), [true, true, 2]);
  await checkLayout(page, 'the detail screen after typing');
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Fixture').waitFor();
  assert.deepEqual(await Promise.all([mirror, field].map((h) => h.evaluate((e) => e.isConnected))), [false, false]);
  assert.equal(await page.locator('.phone .label', { hasText: /^typed:/ }).count(), 0);
  assert.ok(await page.locator('.row .cell').first().isVisible());
});

test('patching matches children by view id: moved, reordered, added and removed children', async () => {
  // Each case: the children before and after, as "tag#id:text@top" (no #id: matched by
  // place; @top: its inline top in px), and which of them keeps focus with its selection.
  const cases = [
    { name: 'a text changes', from: ['div#1:a', 'div#2:b'], to: ['div#1:A', 'div#2:b'] },
    { name: 'one removed', from: ['div#1:a', 'div#2:b', 'div#3:c'], to: ['div#1:a', 'div#3:c'] },
    { name: 'one added between', from: ['div#1:a', 'div#3:c'], to: ['div#1:a', 'div#2:b', 'div#3:c'] },
    { name: 'a row moved down', from: ['div#1:a', 'div#2:b', 'div#3:c', 'div#4:d'], to: ['div#1:a', 'div#3:c', 'div#4:d', 'div#2:b'] },
    { name: 'a row moved up', from: ['div#1:a', 'div#2:b', 'div#3:c', 'div#4:d'], to: ['div#4:d', 'div#1:a', 'div#2:b', 'div#3:c'] },
    { name: 'rows trade places', from: ['div#1:a@0', 'div#2:b@10'], to: ['div#2:b@0', 'div#1:a@10'] },
    { name: 'reversed', from: ['div#1:a', 'div#2:b', 'div#3:c', 'div#4:d'], to: ['div#4:d', 'div#3:c', 'div#2:b', 'div#1:a'] },
    { name: 'a view drawn as another element', from: ['div#1:a', 'span#2:b'], to: ['div#1:a', 'button#2:b'] },
    { name: 'unkeyed by place', from: ['div:a', 'div:b', 'span:c'], to: ['div:x', 'span:c'] },
    { name: 'focus kept around a reorder', from: ['div#1:a', 'div#2:b', 'input#3:hello', 'div#4:d'],
      to: ['div#2:b', 'div#1:a', 'input#3:hello', 'div#5:e', 'div#4:d'], focus: '3' },
  ];
  const results = await page.evaluate(async (cases) => {
    const { patchChildren } = await import('/patch.js');
    const make = (spec) => {
      const [, tag, id, text, top] = spec.match(/^(\w+)(?:#(\d+))?:([^@]*)(?:@(\d+))?$/);
      const e = document.createElement(tag);
      if (id) e.dataset.id = id;
      if (top) e.style.top = top + 'px';
      if (tag === 'input') e.value = text; else e.textContent = text;
      return e;
    };
    const says = (e) => e.tagName.toLowerCase() + (e.dataset.id ? '#' + e.dataset.id : '') + ':' +
      (e.tagName === 'INPUT' ? e.value : e.textContent) + (e.style.top ? '@' + parseFloat(e.style.top) : '');
    const out = [];
    const box = document.createElement('div');
    document.body.appendChild(box);
    for (const c of cases) {
      box.replaceChildren(...c.from.map(make));
      const before = Array.from(box.children);
      const focused = c.focus && box.querySelector('[data-id="' + c.focus + '"]');
      if (focused) {
        focused.focus();
        focused.setSelectionRange(1, 3);
      }
      patchChildren(box, c.to.map(make));
      const after = Array.from(box.children);
      // Which children are the elements they were before (by the old index), -1: new.
      out.push({
        name: c.name, drawn: after.map(says), was: after.map((e) => before.indexOf(e)),
        gone: before.filter((e) => !e.isConnected).map(says),
        focus: focused ? [document.activeElement === focused, focused.selectionStart, focused.selectionEnd] : null,
      });
    }
    box.remove();
    return out;
  }, cases);
  const expected = {
    'a text changes': { was: [0, 1], gone: [] },
    'one removed': { was: [0, 2], gone: ['div#2:b'] },
    'one added between': { was: [0, -1, 1], gone: [] },
    'a row moved down': { was: [0, 2, 3, 1], gone: [] },
    'a row moved up': { was: [3, 0, 1, 2], gone: [] },
    'rows trade places': { was: [1, 0], gone: [] },
    reversed: { was: [3, 2, 1, 0], gone: [] },
    'a view drawn as another element': { was: [0, -1], gone: ['span#2:b'] },
    'unkeyed by place': { was: [0, 2], gone: ['div:b'] },
    'focus kept around a reorder': { was: [1, 0, 2, -1, 3], gone: [], focus: [true, 1, 3] },
  };
  for (const r of results) {
    const c = cases.find((x) => x.name === r.name);
    assert.deepEqual(r.drawn, c.to, r.name);
    assert.deepEqual({ was: r.was, gone: r.gone, ...(r.focus ? { focus: r.focus } : {}) }, expected[r.name], r.name);
  }
});

test('a table patched from tree to tree shows each update whole, keeps its scroll and selection, and touches only what changed', async () => {
  // The page's drawing alone, over trees made here: a page of the program's origin holding
  // only the phone, with the page's own style and modules.
  const drawPage = await context.newPage();
  await drawPage.route(baseUrl + 'patching.html', (route) => route.fulfill({
    status: 200, contentType: 'text/html',
    body: '<!doctype html><html><head><link rel="stylesheet" href="/app.css"></head>' +
      '<body><main id="phone" class="phone"></main></body></html>',
  }));
  await drawPage.setViewportSize({ width: 390, height: 400 });
  await drawPage.goto(baseUrl + 'patching.html');
  const steps = await drawPage.evaluate(async () => {
    const { drawLevels } = await import('/draw.js');
    await import('/controls.js');
    await import('/table.js');
    const { settleTables } = await import('/scroll.js');
    // A list of rows [cell id, text]; the row with cell id `selected` is selected.
    const treeOf = (rows, selected) => {
      const label = (id, text) => ({ id: id + 1, t: 'label', c: 'UILabel', f: [16, 0, 300, 44], text, font: [17, false], align: 'left' });
      return {
        levels: [{ overlay: false, inert: false, root: { id: 1, t: 'view', c: 'UIView', f: [0, 0, 390, 400], k: [{
          id: 2, t: 'table', c: 'UITableView', f: [0, 0, 390, 400], ch: rows.length * 44, off: 0, vh: 400, sep: true,
          sections: [{ s: 0, h: 'Today', hy: 0 }],
          rows: rows.map(([id, text], i) => ({ s: 0, r: i, y: 28 + i * 44, h: 44, cell: {
            id, t: 'cell', c: 'UITableViewCell', ...(id === selected ? { sel: true } : {}),
            k: [{ id: id + 2, t: 'view', c: 'UITableViewContentView', f: [0, 0, 390, 44], k: [label(id, text)] }],
          } })),
        }] } }],
      };
    };
    const table = () => document.querySelector('.table');
    // What a person sees in the table, top to bottom: each row in view, with its text, whether
    // its text lies inside it and is what shows at its middle (not covered by another row),
    // and whether it shows as selected.
    const seen = () => {
      const view = table().getBoundingClientRect();
      return Array.from(table().querySelectorAll('.row')).map((row) => ({ row, box: row.getBoundingClientRect() }))
        .filter(({ box }) => box.bottom > view.top + 1 && box.top < view.bottom - 1 && box.height > 0)
        .sort((a, b) => a.box.top - b.box.top)
        .map(({ row, box }) => {
          const text = row.querySelector('.label');
          const t = text.getBoundingClientRect();
          const y = Math.max(view.top + 1, Math.min(view.bottom - 1, (Math.max(box.top, view.top) + Math.min(box.bottom, view.bottom)) / 2));
          const hit = document.elementFromPoint(box.left + 30, y);
          return {
            text: text.textContent,
            inside: t.top >= box.top - 0.5 && t.bottom <= box.bottom + 0.5 && t.width > 0,
            onTop: !!hit && row.contains(hit),
            selected: row.querySelector('.cell').classList.contains('selected'),
          };
        });
    };
    // Every change the drawing made to the page, as the row texts it happened in.
    const changed = [];
    const watcher = new MutationObserver(() => {});
    const note = (records) => {
      for (const r of records) {
        const row = (r.target.nodeType === 1 ? r.target : r.target.parentElement).closest('.row');
        if (row) changed.push(row.querySelector('.label')?.textContent ?? '(row)');
      }
    };
    const rowsOf = (texts) => texts.map((t) => [100 * (t.charCodeAt(0) - 96), t]);
    const steps = [];
    let rows = rowsOf(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l']);
    const draw = (name, next, selected = 300) => {
      rows = next;
      const element = (id) => document.querySelector('.cell[data-id="' + id + '"]');
      const before = new Map(rows.map(([id]) => [id, element(id)]));
      const focused = document.activeElement;
      const scrollTop = table() ? table().scrollTop : 0;
      watcher.observe(document.getElementById('phone'), { subtree: true, childList: true, attributes: true, characterData: true });
      let created = 0;
      const create = document.createElement;
      document.createElement = function (...args) {
        created++;
        return create.apply(this, args);
      };
      try {
        drawLevels(treeOf(rows, selected));
      } finally {
        document.createElement = create;
      }
      settleTables(false);
      note(watcher.takeRecords());
      watcher.disconnect();
      steps.push({
        name, seen: seen(), changed: [...new Set(changed.splice(0))], created,
        kept: rows.filter(([id]) => before.get(id) && before.get(id) === element(id)).map(([, t]) => t),
        focusKept: document.activeElement === focused, scrollTop: table().scrollTop, scrollBefore: scrollTop,
        stale: Array.from(table().querySelectorAll('.row')).filter((row) => row.querySelectorAll('.label').length !== 1).length,
      });
    };
    draw('first drawing', rows);
    // The user scrolls a little and puts the focus on the selected row ("c").
    table().scrollTop = 50;
    document.querySelector('.cell[data-id="300"]').focus();
    draw('a row inserted', rowsOf(['a', 'b', 'x', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l']));
    draw('a row removed', rowsOf(['a', 'b', 'x', 'c', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l']));
    draw('a row moved', rowsOf(['a', 'f', 'b', 'x', 'c', 'e', 'g', 'h', 'i', 'j', 'k', 'l']));
    draw('a text changed', rows.map(([id, t]) => [id, t === 'b' ? 'b, renamed' : t]));
    draw('nothing changed', rows);
    // A scroll: the table gives its cells to other rows, each with a new text.
    draw('cells given to other rows', rows.map(([id, t]) => [id, t + ' 2']));
    return steps;
  });
  await drawPage.close();

  const texts = (step) => step.seen.map((r) => r.text);
  const expected = {
    'first drawing': { first: ['a', 'b', 'c'], kept: [] },
    'a row inserted': { first: ['a', 'b', 'x', 'c'], kept: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'] },
    'a row removed': { first: ['a', 'b', 'x', 'c', 'e'], kept: ['a', 'b', 'x', 'c', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'] },
    'a row moved': { first: ['a', 'f', 'b', 'x', 'c'], kept: ['a', 'f', 'b', 'x', 'c', 'e', 'g', 'h', 'i', 'j', 'k', 'l'] },
    'a text changed': { first: ['a', 'f', 'b, renamed', 'x', 'c'],
      kept: ['a', 'f', 'b, renamed', 'x', 'c', 'e', 'g', 'h', 'i', 'j', 'k', 'l'] },
    'nothing changed': { first: ['a', 'f', 'b, renamed', 'x', 'c'],
      kept: ['a', 'f', 'b, renamed', 'x', 'c', 'e', 'g', 'h', 'i', 'j', 'k', 'l'] },
    // Each row is patched in its own element: nothing a person holds in it is swapped away.
    'cells given to other rows': { first: ['a 2', 'f 2', 'b, renamed 2', 'x 2', 'c 2'],
      kept: ['a 2', 'f 2', 'b, renamed 2', 'x 2', 'c 2', 'e 2', 'g 2', 'h 2', 'i 2', 'j 2', 'k 2', 'l 2'] },
  };
  for (const step of steps) {
    const want = expected[step.name];
    // Scrolled by 50 px, "a" is cut at the top; what follows shows in order, with no row of
    // an earlier tree left in view.
    assert.deepEqual(texts(step).slice(0, want.first.length), want.first, step.name + ': ' + texts(step).join(', '));
    const all = step.name === 'first drawing' ? 'abcdefghijkl' : null;
    if (all) assert.ok(texts(step).every((t) => all.includes(t)), step.name);
    assert.equal(new Set(texts(step)).size, texts(step).length, step.name + ': a row shows twice');
    // Each row shows its own text only: none left over from the row its cell showed before.
    assert.equal(step.stale, 0, step.name + ': rows with more than their own text');
    for (const r of step.seen) {
      assert.ok(r.inside, step.name + ': the text of ' + r.text + ' sticks out of its row');
      assert.ok(r.onTop, step.name + ': ' + r.text + ' is covered');
      assert.equal(r.selected, /^c( |$)/.test(r.text), step.name + ': ' + r.text + (r.selected ? ' shows selected' : ' lost its selection'));
    }
    assert.deepEqual(step.kept, want.kept, step.name + ': the rows kept as they were');
    if (step.name !== 'first drawing') {
      assert.equal(step.scrollTop, step.scrollBefore, step.name + ': scrolled');
      assert.ok(step.focusKept, step.name + ': the focus left the selected row');
    }
  }
  // Only the rows that changed were touched: a move places a row anew, a new text is written
  // into its row, nothing else in any row.
  const changedIn = Object.fromEntries(steps.map((s) => [s.name, s.changed]));
  assert.deepEqual(changedIn['a text changed'], ['b, renamed']);
  assert.deepEqual(changedIn['nothing changed'], []);
  // Nor is anything drawn again that did not change: no copy of the screen is made to
  // compare the page with. A row kept costs one bare element at most (what stands for it
  // among its table's new parts); the row with the new text and the table around it are
  // drawn (the table's frame, its header: a handful).
  const created = Object.fromEntries(steps.map((s) => [s.name, s.created]));
  assert.ok(created['nothing changed'] <= 1, 'elements made for an unchanged tree: ' + created['nothing changed']);
  const rowElements = 4;  // the row, its cell, the cell's content view, its label
  assert.ok(created['a text changed'] <= 12 + rowElements + 6,
    `elements made for one new text: ${created['a text changed']}, for the whole list: ${created['first drawing']}`);
});
