// The running program's activity follows its pages: `tallify` starts in the background, a
// page shown in chromium brings it to the front, and hiding or closing the last page (or
// the browser dying) sends it to the background; the analytics library records the
// engagement ("_e" with its "_et") and the app going to the background ("_ab"), read from
// the app home by e2e_measurement_dump.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { chromium } from 'playwright-core';
import { chromiumOptions, launchChromium, startApp, stopApps, timeLeft, waitAsLongAsTheSuite } from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const dumpPath = process.env.MEASUREMENT_DUMP;
const dirs = [];
const apps = [];
let browser;

// The page's lease and grace in the program, in milliseconds; the page asks for the tree
// every 3 s while shown.
const LEASE = 10000;
const GRACE = 1000;
const POLL = 3000;

function tempDir(name) {
  const dir = mkdtempSync(join(tmpdir(), name));
  dirs.push(dir);
  return dir;
}

// A program over a fresh home, with a keychain of its own (the first-open count lives there).
async function freshApp() {
  const home = tempDir('tallify-e2e-presence-');
  const app = await startApp(appPath, home, apps, { TALLIFY_KEYCHAIN_DIR: tempDir('tallify-e2e-keychain-') });
  app.home = home;
  return app;
}

// The raw events the program stored so far.
function storedEvents(home) {
  const out = execFileSync(dumpPath, ['--home', home], { encoding: 'utf8' });
  return out.split('\n').filter((line) => line).map((line) => JSON.parse(line));
}
const named = (events, name) => events.filter((e) => e.name === name);
// The engagements the pages made: the first start writes one of its own at the first
// open's time.
function pageEngagements(events) {
  const open = named(events, '_f')[0];
  return named(events, '_e').filter((e) => !open || e.timestamp !== open.timestamp);
}

// Waits until the stored events satisfy `done`; answers them.
async function eventsWhen(home, what, done) {
  const ends = Date.now() + timeLeft();
  for (;;) {
    const events = storedEvents(home);
    if (done(events)) return events;
    if (Date.now() > ends) assert.fail('waited for ' + what + '; stored: ' + events.map((e) => e.name).join(' '));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The page's presence report with `visible` (the answer is sent once the program took it).
function presenceAnswer(page, visible) {
  return page.waitForResponse((res) => res.url().endsWith('/api/presence')
    && res.request().method() === 'POST' && res.request().postDataJSON().visible === visible);
}

// Opens the app in `context` and waits until it is drawn for the user and its page is
// reported shown: answers the page and its presence request.
async function showApp(context, app) {
  const page = await context.newPage();
  const shown = presenceAnswer(page, true);
  await page.goto(app.url);
  const answer = await shown;
  const answeredAt = performance.now();
  assert.equal(answer.status(), 200);
  await assert.doesNotReject(page.locator('.navbar').getByText('Tallify').waitFor({ state: 'visible' }));
  return { page, request: answer.request(), answeredAt };
}

// What the browser does when the user switches to another tab: the page is hidden.
function hidePage(page) {
  return page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

before(async () => {
  assert.ok(appPath && dumpPath, 'TALLIFY_APP and MEASUREMENT_DUMP must name the programs');
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  await stopApps(apps);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
});

test('the page names itself and reports that it is shown as it starts', async () => {
  const app = await freshApp();
  const context = await browser.newContext();
  const treeHeaders = [];
  context.on('request', (req) => { if (req.url().includes('/api/tree')) treeHeaders.push(req.headers()['x-tallify-page']); });
  const { request } = await showApp(context, app);
  const body = request.postDataJSON();
  assert.match(body.page, /^[0-9a-f]{32}$/);
  assert.equal(body.visible, true);
  assert.equal(request.headers()['x-tallify-page'], body.page);
  assert.ok(treeHeaders.length > 0 && treeHeaders.every((h) => h === body.page), 'every tree request names the page');
  await context.close();
});

test('a page shown for 2 s and then hidden is engaged time, and the app goes to the background', async () => {
  const app = await freshApp();
  const context = await browser.newContext();
  const askedAt = performance.now();
  const { page, answeredAt } = await showApp(context, app);
  assert.equal(named(storedEvents(app.home), '_ab').length, 0, 'nothing went to the background while shown');

  // The user looks at the page for 2 s from when it was reported shown, then switches to
  // another tab.
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, answeredAt + 2000 - performance.now())));
  const hidden = presenceAnswer(page, false);
  const hiddenFrom = performance.now();
  await hidePage(page);
  await hidden;
  const events = await eventsWhen(app.home, '"_ab"', (e) => named(e, '_ab').length > 0);
  const seenBy = performance.now();

  assert.equal(named(events, '_ab').length, 1);
  const engagement = pageEngagements(events);
  assert.equal(engagement.length, 1, 'one engagement: ' + JSON.stringify(engagement));
  const et = Number(engagement[0].params._et);
  // From the moment the page was reported shown to the grace after it was hidden; on a
  // machine that answers at once, 3000 to 3500.
  assert.ok(et >= hiddenFrom - answeredAt + GRACE - 50, `_et ${et} covers the shown time and the grace`);
  assert.ok(et <= seenBy - askedAt, `_et ${et} is no longer than the page was open`);
  assert.ok(engagement[0].timestamp <= named(events, '_ab')[0].timestamp);
  await context.close();
});

test('with two pages shown the app stays active until the last one closes', async () => {
  const app = await freshApp();
  const first = await browser.newContext();
  const second = await browser.newContext();
  const one = await showApp(first, app);
  const activeBy = one.answeredAt;
  const two = await showApp(second, app);

  // The first page closes; the user keeps reading the second for 2 s.
  const closedAt = performance.now();
  await one.page.close();
  await two.page.locator('.navbar').getByText('Tallify').waitFor({ state: 'visible' });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.equal(named(storedEvents(app.home), '_ab').length, 0, 'one page closed: still active');

  const lastClosedAt = performance.now();
  await two.page.close();
  const events = await eventsWhen(app.home, '"_ab"', (e) => named(e, '_ab').length > 0);
  assert.equal(named(events, '_ab').length, 1);
  const engagement = pageEngagements(events);
  assert.equal(engagement.length, 1);
  const et = Number(engagement[0].params._et);
  assert.ok(et >= lastClosedAt - activeBy, `_et ${et} runs on after the first page closed (${lastClosedAt - closedAt} ms)`);
  await first.close();
  await second.close();
});

test('a browser killed with SIGKILL leaves the app in the background once the lease runs out', async () => {
  const app = await freshApp();
  const server = await chromium.launchServer(chromiumOptions);
  const killed = await chromium.connect(server.wsEndpoint());
  const context = waitAsLongAsTheSuite(await killed.newContext());
  const { page, request } = await showApp(context, app);
  // The lease runs from the last request the program heard from the page. The time is taken
  // before a request of the page (a fetch of the tree named by the page, as its poll is),
  // which the program hears after it, and the browser is killed once that is answered: the
  // lease starts no earlier than this time, however late the kill comes. A time taken at
  // the kill could follow the page's last request by seconds on a loaded machine.
  const heardFrom = performance.now();
  assert.equal(await page.evaluate((id) => fetch('/api/tree', { headers: { 'X-Tallify-Page': id } }).then((r) => r.status),
    request.postDataJSON().page), 200);
  const killedAt = performance.now();
  server.process().kill('SIGKILL');
  const events = await eventsWhen(app.home, '"_ab" after the lease', (e) => named(e, '_ab').length > 0);
  const seenAfter = performance.now() - heardFrom;
  assert.equal(named(events, '_ab').length, 1);
  // The program heard the page after `heardFrom`: the whole lease runs before the background.
  assert.ok(seenAfter >= LEASE, `background ${seenAfter} ms after the page's request (sent ` +
    `${killedAt - heardFrom} ms before the kill), not before the lease ran out`);
  const engagement = pageEngagements(events);
  assert.equal(engagement.length, 1);
  const et = Number(engagement[0].params._et);
  assert.ok(et >= LEASE - POLL - 500, `_et ${et} counts the lease`);
  await killed.close().catch(() => {});
});
