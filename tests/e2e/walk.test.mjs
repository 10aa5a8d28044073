// A seeded random walk through the page, as a person who taps whatever the screen on top
// shows: rows, buttons, switches and fields; typing odd texts into fields (right to left,
// emoji, 3,000 characters, numbers no amount can hold, `-0`, a thousands separator the
// locale does not use); Tab, Enter, Escape and Backspace; swipes over rows; the browser's
// Back and Forward; a field's Clear by mouse and by key, typed after at once; a reload, and
// the program restarted once (SIGTERM) and killed once (SIGKILL), each started again on the
// same home and port. Half the walk is made on a common phone (390 wide), half on a small one
// (320 wide).
//
// It fails on any answer of 500 or more (but the "stopping" answers of a program being
// ended), any error of the page's script, a screen with nothing to tap for 10 s, a store
// that fails its check (after each end of the program), and a key typed after a Clear that
// its field did not keep. A failure prints the seed and the last actions; WALK_SEED walks
// with another seed, WALK_STEPS takes more or fewer steps.
// Each choice is drawn from the seed over the controls shown once the page is quiet, so a
// seed walks the same way again while the program answers the same.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, startApp, seededHome, endSuite, answerWaitMs, request, findNode } from './support.mjs';
import { checkStore, storePathIn } from './storecheck.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
// The default seed opens a trip, leaves it, and cancels a new trip within its first steps.
const SEED = Number(process.env.WALK_SEED || 9);
const STEPS = Number(process.env.WALK_STEPS || 240);
const WIDTHS = [[390, 844], [320, 568]];
// A screen shows something to tap within this bound, once the program answers.
const NOTHING_TO_TAP_MS = 10000;
const LAST_ACTIONS = 25;

const apps = [];
let home;
let app;
let browser;
let page;

// mulberry32: small, fast, and the same sequence for a seed on every machine.
function randomFrom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = randomFrom(SEED);
const below = (n) => Math.floor(random() * n);
const oneOf = (list) => list[below(list.length)];

// What people type that a field may not expect.
const ODD_TEXTS = [
  'محمد عبد الله', 'שלום עולם', 'Ann محمد 12', '🧳✈️ 👨‍👩‍👧', '1e400', '-0', '1.000.000,25', '0', '12.50', '  ',
  'Lima', '<b>&amp;', 'x'.repeat(3000), 'Å'.repeat(1000) + ' ' + 'ي'.repeat(1999),
];
const KEYS = ['Tab', 'Shift+Tab', 'Enter', 'Escape', 'Backspace'];

// --- What goes wrong ------------------------------------------------------------------------
const actions = [];   // the last actions, for the report
const faults = [];    // what went wrong since the last step
const bodies = [];    // the answers of faults still being read
let stopping = false; // the walk is ending the program: its "stopping" answers are its due

function note(text) {
  actions.push(text);
  if (actions.length > LAST_ACTIONS) actions.shift();
}

function report(step, what) {
  return `the walk with WALK_SEED=${SEED} failed at step ${step}: ${what}\nits last actions:\n  ` + actions.join('\n  ');
}

// Fails the walk at `step` when anything went wrong, saying what the program answered.
async function noFaults(step) {
  if (!faults.length) return;
  await Promise.all(bodies);
  throw new Error(report(step, faults.join('\n')));
}

// --- The page ---------------------------------------------------------------------------------
// The page's requests in flight, its wait for news left out (one is always out).
const open = new Set();
let began = 0;

function watch(p) {
  p.on('pageerror', (e) => faults.push('page error: ' + e.message));
  p.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/wait') return;
    open.add(r);
    began++;
  });
  for (const ended of ['requestfinished', 'requestfailed']) p.on(ended, (r) => open.delete(r));
  p.on('response', (res) => {
    if (res.status() < 500 || (stopping && res.status() === 503)) return;
    const at = faults.push(`answer ${res.status()} to ${res.request().method()} ${new URL(res.url()).pathname}`) - 1;
    bodies.push(res.text().then((body) => { faults[at] += ': ' + body.slice(0, 300); }, () => {}));
  });
}

// Waits until no request of the page is out and none began over two frames: the answers
// to the last action are in and drawn. A request the program never answers fails the step.
async function quiet(step) {
  const ends = Date.now() + answerWaitMs;
  for (;;) {
    const before = began;
    await requestsEnded(ends - Date.now());
    if (open.size) {
      const paths = Array.from(open, (r) => r.method() + ' ' + new URL(r.url()).pathname);
      throw new Error(report(step, `no answer within ${answerWaitMs / 1000} s to ${paths.join(', ')}`));
    }
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
      .catch(() => {});
    if (open.size === 0 && began === before) return;
  }
}

// Resolves once no request of the page is out, or after `ms`.
function requestsEnded(ms) {
  if (open.size === 0) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      if (open.size && Date.now() < timer.ends) return;
      clearTimeout(timer.id);
      page.off('requestfinished', done);
      page.off('requestfailed', done);
      resolve();
    };
    const timer = { ends: Date.now() + ms, id: setTimeout(() => { timer.ends = 0; done(); }, ms) };
    page.on('requestfinished', done);
    page.on('requestfailed', done);
  });
}

// The controls a person can tap on the screen on top, in the order of the page: each with
// its kind (a field, a row, another control), the point a tap lands on, and its name. A
// control covered at that point, outside the window, disabled, or on a page that takes no
// input now, is not among them; null when there is none. Run in the page.
function shownControls() {
  const phone = document.getElementById('phone');
  const top = phone && Array.from(phone.querySelectorAll(':scope > .level')).pop();
  if (!top || phone.inert) return null;
  const found = [];
  const all = top.querySelectorAll('button, input, textarea, select, [role="button"], [role="switch"], [role="tab"], .row .cell');
  for (const e of all) {
    if (e.disabled || e.closest('[hidden], .sr-only, [inert]')) continue;
    const box = e.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) continue;
    const x = Math.min(box.left + box.width / 2, box.right - 1);
    const y = Math.min(box.top + box.height / 2, box.bottom - 1);
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
    const hit = document.elementFromPoint(x, y);
    if (!hit || (hit !== e && !e.contains(hit))) continue;
    const kind = e.matches('input:not([type=checkbox]):not([type=file]), textarea') ? 'field'
      : e.matches('.row .cell') ? 'row' : 'control';
    const name = (e.getAttribute('aria-label') || e.innerText || e.value || e.tagName).trim().replace(/\s+/g, ' ');
    found.push({ kind, x, y, width: box.width, name: name.slice(0, 40) });
  }
  return found.length ? found : null;
}

// The controls on top, once one shows; fails when none shows for NOTHING_TO_TAP_MS.
async function somethingToTap(step) {
  const handle = await page.waitForFunction(shownControls, null, { timeout: NOTHING_TO_TAP_MS, polling: 100 })
    .catch(() => null);
  if (handle) return handle.jsonValue();
  const text = await page.locator('body').innerText().catch(() => '');
  throw new Error(report(step, `nothing to tap for ${NOTHING_TO_TAP_MS / 1000} s at ${page.url()}: "${text.slice(0, 200)}"`));
}

// --- The program -------------------------------------------------------------------------------
// Ends the program with `signal` and starts it again on the same home and port; the page
// finds it again by itself. The store is checked once the new program has opened it (and
// so taken in what a kill left in its journal).
async function endAndStart(signal, step) {
  stopping = true;
  const exited = new Promise((resolve) => app.proc.on('exit', resolve));
  app.proc.kill(signal);
  await exited;
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' }, app.port);
  await storeWhole(step, 'after ' + signal);
  await page.waitForFunction(() => {
    const phone = document.getElementById('phone');
    return phone && !phone.inert && phone.querySelector('.level');
  }, null, { timeout: answerWaitMs });
  stopping = false;
}

async function storeWhole(step, when) {
  try {
    await checkStore(storePathIn(home));
  } catch (e) {
    throw new Error(report(step, `the store ${when}: ${e.message}`));
  }
}

// --- The actions -------------------------------------------------------------------------------
const inApp = () => page.url().startsWith(`http://127.0.0.1:${app.port}/`);

// A tap at the control's point.
async function tap(control) {
  note(`tap ${control.kind} "${control.name}"`);
  await page.mouse.click(control.x, control.y);
}

// A field tapped, then an odd text typed (a long one pasted, as nobody types 3,000 keys).
async function type(field) {
  const text = oneOf(ODD_TEXTS);
  note(`type into "${field.name}": "${text.length > 30 ? text.slice(0, 12) + '… (' + text.length + ')' : text}"`);
  await page.mouse.click(field.x, field.y);
  if (text.length > 40) await page.keyboard.insertText(text); else await page.keyboard.type(text);
}

// A field tapped (and given a digit when empty, so its Clear shows), its Clear (×) pressed,
// by mouse or (`byKey`) by Tab and Enter, and a text typed at once. Every key goes into that
// field: it keeps the focus, shows the text typed and nothing of what it held, and the
// program holds the same. Digits, which every field with a Clear takes, numbered by the step
// so a key lost or an old text kept shows.
let cleared = 0;  // fields cleared and checked so far
async function clearAndType(field, byKey, step) {
  const text = String(10 + step) + '73';
  note(`clear "${field.name}" by ${byKey ? 'key' : 'mouse'}, type "${text}"`);
  await page.mouse.click(field.x, field.y);
  await quiet(step);
  const edited = () => page.evaluate(() => {
    const a = document.activeElement;
    if (!a || !a.matches('input.field')) return null;
    return { id: a.dataset.id, clear: !!a.parentElement.querySelector('button[aria-label="Clear"]') };
  });
  let now = await edited();
  if (now && !now.clear) {
    await page.keyboard.type('9');
    await quiet(step);
    now = await edited();
  }
  if (!now || !now.clear) return;
  const id = now.id;
  const clear = page.locator(`#phone input.field[data-id="${id}"] ~ button[aria-label="Clear"]`);
  if (byKey) {
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
  } else {
    await clear.click();
  }
  await page.keyboard.type(text);
  await quiet(step);
  const shown = await page.evaluate((at) => {
    const input = document.querySelector(`#phone input.field[data-id="${at}"]`);
    return input && { value: input.value, focused: document.activeElement === input };
  }, id);
  const res = await request(app.port, 'GET', '/api/tree', { Host: '127.0.0.1:' + app.port });
  const node = res.status === 200 ? findNode(JSON.parse(res.body).tree, (n) => String(n.id) === id) : null;
  const held = node ? node.text : null;
  if (!shown || !shown.focused || shown.value !== text || held !== text) {
    throw new Error(report(step, `the field cleared shows ${JSON.stringify(shown)} and the program holds ` +
      `${JSON.stringify(held)} for "${text}" typed after its Clear`));
  }
  cleared++;
}

async function press() {
  const key = oneOf(KEYS);
  note('key ' + key);
  await page.keyboard.press(key);
}

// A row dragged sideways, as a finger swipes it.
async function swipe(row) {
  const left = random() < 0.75;
  note(`swipe ${left ? 'left' : 'right'} over "${row.name}"`);
  const from = left ? row.x + row.width * 0.3 : row.x - row.width * 0.3;
  await page.mouse.move(row.x, row.y);
  await page.mouse.down();
  await page.mouse.move(from, row.y, { steps: 6 });
  await page.mouse.up();
}

async function back() {
  note('browser Back');
  await traverse('goBack');
  // Back from the app's first entry leaves it: a person comes back with Forward.
  if (!inApp()) await forward();
}

async function forward() {
  note('browser Forward');
  await traverse('goForward');
}

// The browser's Back or Forward (`how`: goBack, goForward). A step that moved the page to
// another process (into or out of the blank page) may leave the driver without the page
// for a moment, which a person's button does not know: the step is made again once the
// page answers.
async function traverse(how) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await page[how]({ waitUntil: 'commit' });
    } catch (e) {
      if (attempt === 3 || !/not attached/i.test(e.message)) {
        note(`  (${how}: ${e.message.split('\n')[0]})`);
        return null;
      }
      await page.waitForLoadState('load').catch(() => {});
      await page.evaluate(() => document.readyState).catch(() => {});
    }
  }
}

// A control to tap: first its kind (a row, a field, another control), then one of that
// kind, so a long list does not take every tap.
function anyControl(controls) {
  const kinds = ['row', 'field', 'control'].filter((k) => controls.some((c) => c.kind === k));
  const kind = oneOf(kinds);
  return oneOf(controls.filter((c) => c.kind === kind));
}

// One step: an action drawn from the seed over the controls shown.
async function act(controls, step) {
  const fields = controls.filter((c) => c.kind === 'field');
  const rows = controls.filter((c) => c.kind === 'row');
  const roll = random();
  if (roll < 0.45) return tap(anyControl(controls));
  // Half the typing goes into a field just cleared.
  if (roll < 0.51 && fields.length) return clearAndType(oneOf(fields), roll < 0.48, step);
  if (roll < 0.57) return fields.length ? type(oneOf(fields)) : tap(anyControl(controls));
  if (roll < 0.67) return press();
  if (roll < 0.73) return rows.length ? swipe(oneOf(rows)) : tap(anyControl(controls));
  if (roll < 0.95) return back();
  return forward();
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-walk-');
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: WIDTHS[0][0], height: WIDTHS[0][1] } });
  page = await context.newPage();
  // A web page the program opens (the about screen's) is a window of its own, left at once.
  context.on('page', (other) => other.close().catch(() => {}));
  watch(page);
  await page.goto(app.url);
  await page.locator('#phone > .level .navbar .title').getByText('Tallify', { exact: true }).waitFor();
});

after(() => endSuite(browser, apps, [home]));

test(`a seeded random walk of ${STEPS} steps finds no server error, page error, empty screen or broken store`, async () => {
  console.log(`walk: WALK_SEED=${SEED} WALK_STEPS=${STEPS}`);
  // The one-off actions, each at a step drawn from the seed: a reload in the first half, the
  // restart in the first half, the kill in the second.
  const half = Math.floor(STEPS / 2);
  const once = new Map([
    [1 + below(half - 2), 'reload'],
    [half + 1 + below(half - 2), 'kill'],
  ]);
  let restartAt = 1 + below(half - 2);
  while (once.has(restartAt)) restartAt++;
  once.set(restartAt, 'restart');
  for (let step = 0; step < STEPS; step++) {
    if (step === half) {
      note(`window ${WIDTHS[1].join('x')}`);
      // The page draws itself anew at the new size (its last drawing's mark moves on).
      const drawnAt = () => performance.getEntriesByName('tallify-drawn').map((m) => m.startTime).pop() || 0;
      const before = await page.evaluate(drawnAt);
      await page.setViewportSize({ width: WIDTHS[1][0], height: WIDTHS[1][1] });
      await page.waitForFunction((at) => performance.getEntriesByName('tallify-drawn').some((m) => m.startTime > at), before);
    }
    await quiet(step);
    await noFaults(step);
    const controls = await somethingToTap(step);
    const special = once.get(step);
    if (special === 'reload') {
      note('reload');
      await page.reload();
    } else if (special) {
      note(special === 'kill' ? 'program killed (SIGKILL), started again' : 'program ended (SIGTERM), started again');
      await endAndStart(special === 'kill' ? 'SIGKILL' : 'SIGTERM', step);
    } else {
      await act(controls, step);
    }
    await noFaults(step);
  }
  await quiet(STEPS);
  await noFaults(STEPS);
  console.log(`walk: ${cleared} fields cleared and typed into, each keeping the keys`);
  // The store the walk leaves, once the program has ended.
  stopping = true;
  const exited = new Promise((resolve) => app.proc.on('exit', resolve));
  app.proc.kill('SIGTERM');
  await exited;
  await storeWhole(STEPS, 'at the end');
});
