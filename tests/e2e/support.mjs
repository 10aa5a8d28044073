// What both browser suites share: raw requests, tree search, and how Debian's chromium starts.
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { checkStore, storePathIn } from './storecheck.mjs';

// Debian's chromium, headless, with nothing that reaches out to the network by itself.
export const chromiumOptions = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
};

// --- Waiting ------------------------------------------------------------------------------
// A step waits for the condition it needs (an element, a state of the page, a line of the
// program) as long as the suite still has time: its ctest time-out (E2E_SUITE_SECONDS, which
// CMake sets) less a minute for ending its programs and browser. A fixed limit per step
// fails a step that is merely slow on a loaded machine, and every later step with it; a
// step that never comes fails all the same, saying what it waited for.
const suiteSeconds = Number(process.env.E2E_SUITE_SECONDS) || 900;
const suiteEnds = Date.now() + Math.max(60, suiteSeconds - 60) * 1000;

// The milliseconds the suite has left to wait (at least one second).
export function timeLeft() {
  return Math.max(1000, suiteEnds - Date.now());
}

// Makes every wait of the browser context `context`, and of the pages it opens, last as
// long as the suite has time left, and a page's waitForFunction that fails say which
// condition it waited for (a locator's failure names its locator already).
export function waitAsLongAsTheSuite(context) {
  context.setDefaultTimeout(timeLeft());
  context.setDefaultNavigationTimeout(timeLeft());
  const named = (page) => {
    trackRequests(page);
    const waitForFunction = page.waitForFunction.bind(page);
    page.waitForFunction = async (condition, ...rest) => {
      try {
        return await waitForFunction(condition, ...rest);
      } catch (e) {
        e.message = 'waited for the page to satisfy: ' + String(condition).slice(0, 400) + '\n' + e.message;
        throw e;
      }
    };
  };
  context.pages().forEach(named);
  context.on('page', named);
  return context;
}

// The requests of each page in flight, but its wait for news: the page keeps one out all
// the time it is shown, so the browser's own "network idle" never comes.
const inFlight = new WeakMap();  // page -> { open: Set of requests, began: count }
function trackRequests(page) {
  if (inFlight.has(page)) return;
  const tracked = { open: new Set(), began: 0 };
  inFlight.set(page, tracked);
  const counts = (r) => new URL(r.url()).pathname !== '/api/wait';
  page.on('request', (r) => {
    if (!counts(r)) return;
    tracked.open.add(r);
    tracked.began++;
  });
  for (const ended of ['requestfinished', 'requestfailed']) page.on(ended, (r) => tracked.open.delete(r));
}

// What waitForLoadState('networkidle') waited for, its wait for news left out: `page` has
// loaded, and no other request of it was in flight or began for half a second.
export async function networkSettled(page) {
  await page.waitForLoadState('load');
  const tracked = inFlight.get(page);
  if (!tracked) throw new Error('networkSettled: the page was not opened by a context of launchChromium');
  for (;;) {
    const began = tracked.began;
    await new Promise((resolve) => setTimeout(resolve, 500));
    if (tracked.open.size === 0 && tracked.began === began) return;
  }
}

// The bound of a wait for what the program (or the page on its behalf) answers at once when
// all is well, such as the page's answer to a question of the program, whose own wait for
// it ends after 20 s. A loaded machine is slow by seconds; a hang is for good, and waiting
// the suite's time out for it would hide which step hung.
export const answerWaitMs = 120000;

// The program's answer to a request the suite holds back (`page.route`). The suite's own
// connections to the program stay open between requests, and the program closes one that
// has been idle for a few seconds: a request written to it just as it closes is reset
// unread, and is sent again on a new one, as a browser does.
export function fetchRouted(route) {
  return route.fetch({ maxRetries: 2 });
}

// Resolves as `promise` does; fails with the message `why` (or what `why()` says then) when
// it has not settled within `ms`.
export async function within(promise, ms, why) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(typeof why === 'function' ? why() : why)), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// Resolves with the response to the next request `page` sends to `path` (its pathname) from
// now on; fails after `ms` saying that it waited for `what` and what became of the requests
// to `path` meanwhile: none sent (the page never asked), failed (the connection's error), or
// sent with no response (the program never answered). Never an unhandled rejection when
// awaited late.
export function responseWithin(page, path, what, ms = answerWaitMs) {
  const ofPath = (r) => new URL(r.url()).pathname === path;
  const sent = [];
  const failed = [];
  const onRequest = (r) => { if (ofPath(r)) sent.push(r); };
  const onFailed = (r) => { if (ofPath(r)) failed.push((r.failure() && r.failure().errorText) || 'failed'); };
  page.on('request', onRequest);
  page.on('requestfailed', onFailed);
  const response = page.waitForResponse((res) => ofPath(res.request()), { timeout: ms }).then((res) => res, () => {
    const fate = sent.length === 0 ? 'the page sent none'
      : `the page sent ${sent.length}` + (failed.length ? `, failed: ${failed.join(', ')}` : ', none answered');
    throw new Error(`waited ${ms / 1000} s for ${what}: no response to ${path}; ${fate}`);
  }).finally(() => {
    page.off('request', onRequest);
    page.off('requestfailed', onFailed);
  });
  response.catch(() => {});
  return response;
}

// Debian's chromium as the suites drive it: each context it opens waits as long as the
// suite (waitAsLongAsTheSuite), also the one behind browser.newPage().
export async function launchChromium() {
  const browser = await chromium.launch(chromiumOptions);
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => waitAsLongAsTheSuite(await newContext(...options));
  browser.newPage = async (...options) => (await browser.newContext(...options)).newPage();
  return browser;
}

// The access token of each program startApp started, by port: request() sends it.
const tokens = new Map();

// Starts `tallify --home HOME --port PORT` (0: a free one; extra environment in `env`) and
// waits for the address it prints, which carries the access token: { proc, url, port, token }.
// Opening the url trades the token for its cookie. The process is added to `started`, so a
// suite's `after` can end every one it started.
export function startApp(appPath, home, started, env = {}, port = 0) {
  return new Promise((resolve, reject) => {
    const proc = spawn(appPath, ['--home', home, '--port', String(port)],
      { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
    started.push(proc);
    let output = '';
    const timer = setTimeout(() => reject(new Error('waited for tallify to print its address; it printed: ' + output)),
      timeLeft());
    proc.stdout.on('data', (d) => {
      output += d.toString();
      const m = output.match(/^Tallify is running at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))$/m);
      if (m) {
        clearTimeout(timer);
        tokens.set(Number(m[2]), m[3]);
        resolve({ proc, url: m[1], port: Number(m[2]), token: m[3] });
      }
    });
    proc.on('exit', (code) => reject(new Error('tallify exited with ' + code + ': ' + output)));
  });
}

// Ends `app` with `signal` (SIGKILL: nothing gets the chance to save on the way out;
// SIGTERM: the program's own end), closes the browser context of `page`, and starts a new
// process over the same home with `env`: answers the new app, as startApp does, once the
// store it opened is whole (checkStore).
export async function killAndRestart(app, page, appPath, home, started, env = {}, signal = 'SIGKILL') {
  const exited = new Promise((resolve) => app.proc.on('exit', resolve));
  app.proc.kill(signal);
  await exited;
  await page.context().close();
  const again = await startApp(appPath, home, started, env);
  await checkStore(storePathIn(home));
  return again;
}

// Holds the next event `page` posts until the answered function is called (it lets the
// event go on, to whatever answers it then): typing that reaches the program only after
// something else happened.
export async function holdNextEvent(page) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/event', async (route) => {
    await released;
    await route.continue().catch(() => {});
  }, { times: 1 });
  return release;
}

// Run in a page before its scripts: the page's regular poll (its one 3-second interval) is
// never started.
export function withoutPolling() {
  const every = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => (ms === 3000 ? 0 : every(fn, ms, ...rest));
}

// A fresh app home in the temporary folder, named from `prefix`, written by the seed
// program (SEED_STORE) with `seedArgs` ("--set rome", ...) unless they are null.
export function seededHome(prefix, seedArgs = []) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  if (seedArgs !== null) execFileSync(process.env.SEED_STORE, ['--home', home, ...seedArgs], { stdio: 'ignore' });
  return home;
}

// What a suite's `after` does: closes `browser`, ends every app in `started`, removes the
// temporary folders `dirs`.
export async function endSuite(browser, started, dirs) {
  if (browser) await browser.close();
  await stopApps(started);
  for (const dir of dirs) if (dir) rmSync(dir, { recursive: true, force: true });
}

// Ends every process in `started` that still runs (SIGTERM) and waits for it.
export async function stopApps(started) {
  for (const proc of started) {
    if (proc.exitCode !== null || proc.signalCode !== null) continue;
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    proc.kill('SIGTERM');
    await exited;
  }
}

// On the trip list a restart came back to, having closed the screen the person of `page` was
// typing in: the focus is on the list's heading, and words, a space and Enter typed on press
// nothing: the page stays on "Your trips", no editor or trip opened, and still says `said`.
export async function typingOnAfterRestartPressesNothing(page, said) {
  const shown = () => page.evaluate(() => {
    const levels = document.querySelectorAll('#phone > .level');
    const top = levels[levels.length - 1];
    const a = document.activeElement;
    const visible = (e) => !!e && e.checkVisibility() && e.getBoundingClientRect().height > 0;
    return { levels: levels.length, back: top.querySelectorAll('.navbar .back').length,
      heading: Array.from(top.querySelectorAll('.navbar [role="heading"]')).map((h) => h.innerText.trim().split(/\s+/).join(' ')),
      listed: visible(Array.from(top.querySelectorAll('.navbar .label')).find((l) => l.textContent === 'Your trips')),
      focused: a && top.contains(a) ? a.getAttribute('role') : (a ? a.tagName : null) };
  });
  const list = { levels: 1, back: 0, heading: ['Tallify Your trips'], listed: true };
  const before = await shown();
  await page.keyboard.type(' for the rental car', { delay: 20 });
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  await networkSettled(page);
  const { focused, ...now } = await shown();
  assert.deepEqual(now, list, 'still the trip list, nothing opened');
  assert.deepEqual(before, { ...list, focused: 'heading' }, 'the focus was on the list\'s heading');
  assert.equal(focused, 'heading');
  assert.equal(await page.locator('#status').textContent(), said);
}

// Where the focus of `page` is: whether inside a list (a table), and the name of what has it.
export function focusInList(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    return { inList: !!a.closest('.table'), name: (a.getAttribute('aria-label') || a.textContent).slice(0, 40) };
  });
}

// Waits until the program on `port` holds `text` in a text field or text view of the tree
// it serves: every keystroke the page sent for it has been applied.
export async function programHolds(port, text) {
  const ends = Date.now() + timeLeft();
  for (;;) {
    const res = await request(port, 'GET', '/api/tree', { Host: '127.0.0.1:' + port });
    const state = res.status === 200 ? JSON.parse(res.body) : null;
    if (state && findNode(state.tree, (n) => (n.t === 'field' || n.t === 'textview') && n.text === text)) return;
    if (Date.now() > ends) throw new Error('waited for the program to hold the text "' + text + '"');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A raw request to the server on `port`, so the test controls every header (Host included).
// The access token of a program startApp started goes with it, unless `headers` carry one.
export function request(port, method, path, headers = {}, body = null) {
  const given = Object.keys(headers).map((k) => k.toLowerCase());
  if (tokens.has(port) && !given.includes('x-tallify-token') && !given.includes('cookie')) {
    headers = { ...headers, 'X-Tallify-Token': tokens.get(port) };
  }
  // The server refuses a body of undeclared length (node would send it chunked).
  if (body !== null && !Object.keys(headers).some((k) => k.toLowerCase() === 'content-length')) {
    headers = { ...headers, 'Content-Length': Buffer.byteLength(body) };
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    if (body !== null) req.write(body);
    req.end();
  });
}

// The first node of a serialized tree (depth first) that satisfies `predicate`, or null.
export function findNode(node, predicate) {
  if (!node || typeof node !== 'object') return null;
  if (predicate(node)) return node;
  for (const value of Object.values(node)) {
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === 'object') {
        const found = findNode(child, predicate);
        if (found) return found;
      }
    }
  }
  return null;
}

// Where a suite writes what a person may want to look at (screenshots): E2E_OUTPUT, made
// by run.sh inside the build tree.
export const outputDir = process.env.E2E_OUTPUT || '.';

// Words of the page's protocol with the server: none of them may ever reach the user.
export const protocolWords = ['stale', 'tree version', 'unknown view', 'malformed', 'not a ', 'refused', 'disabled',
  'unknown event', 'not found', 'access token', 'foreign origin'];

// Asserts that the page shows none of the protocol's words.
export async function assertNoProtocolWords(page, assert) {
  const text = (await page.locator('body').innerText()).toLowerCase();
  for (const word of protocolWords) assert.ok(!text.includes(word), `the page shows "${word}": ${text}`);
}

// Colours the screens themselves set, kept exactly as set although they read below the
// WCAG ratio on their background: the accent orange of a trip card's total and count
// badge, the grey of the empty list's text, the white add icon on the orange button, the
// payer's currency buttons (the chosen one orange, the others teal, on white), the green
// and red of the report's balances (owed, owing).
// Pairs of foreground and background as axe reports them.
export const contrastExceptions = [
  ['#05c46b', '#ffffff'],
  ['#ff3f34', '#ffffff'],
  ['#ff8d20', '#ffffff'],
  ['#ffffff', '#ff8d20'],
  ['#9e9e9e', '#ffffff'],
  ['#ffffff', '#ff9800'],
  ['#ff9800', '#ffffff'],
  ['#009688', '#ffffff'],
];

// The serious and critical accessibility violations axe finds on the page as it is,
// leaving out colour-contrast findings on the pairs above. Each as "rule: target".
// A sandboxed frame (the mail composer's preview of the e-mail) runs no script, so axe
// cannot run inside it and would wait for it forever: such a frame is left out (a suite
// that shows one checks its title itself).
export async function accessibilityViolations(page) {
  const { AxeBuilder } = await import('@axe-core/playwright');
  const results = await new AxeBuilder({ page }).exclude('iframe[sandbox]').analyze();
  const found = [];
  for (const v of results.violations) {
    if (v.impact !== 'serious' && v.impact !== 'critical') continue;
    for (const n of v.nodes) {
      if (v.id === 'color-contrast') {
        const data = (n.any[0] && n.any[0].data) || {};
        const pair = [String(data.fgColor).toLowerCase(), String(data.bgColor).toLowerCase()];
        if (contrastExceptions.some(([f, b]) => f === pair[0] && b === pair[1])) continue;
      }
      found.push(`${v.id}: ${n.target.join(' ')} ${n.failureSummary || ''}`.trim());
    }
  }
  return found;
}

// The WCAG contrast ratio of two CSS colours "rgb(r, g, b)" or "#rrggbb".
export function contrastRatio(a, b) {
  const channels = (c) => {
    c = c.trim();
    if (c.startsWith('#')) return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
    return c.match(/[\d.]+/g).slice(0, 3).map(Number);
  };
  const luminance = (c) => {
    const [r, g, bl] = channels(c).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Records every image or font the page asked for and could not get; the suite fails on any.
export function watchAssets(page, failures) {
  page.on('response', (res) => {
    const path = new URL(res.url()).pathname;
    if ((path.startsWith('/images/') || path.startsWith('/fonts/') || path === '/favicon.ico') && res.status() !== 200) {
      failures.push(res.status() + ' ' + path);
    }
  });
}

// The screens of this suite that passed the accessibility check, by screenKey. Each suite
// runs in a process of its own, so this is per suite.
const checkedScreens = new Set();

// What stays the same on one screen whatever it shows: the kind of the level on top (a
// screen, a dialog or an alert), its name (a dialog's label, else the title and subtitle
// shown in the innermost navigation bar) and the kinds of view beside that bar, which
// follow the screen's controller (a table, a plain view, ...), not the rows or texts in
// them.
async function screenKey(page) {
  return page.evaluate(() => {
    const top = Array.from(document.querySelectorAll('#phone > .level')).pop();
    if (!top) return 'nothing shown';
    const bars = top.querySelectorAll('.navbar');
    const bar = bars[bars.length - 1];
    const title = bar ? bar.querySelector('.title') : null;
    const name = top.getAttribute('aria-label') || (title ? title.innerText.trim().replace(/\s*\n\s*/g, ' / ') : '');
    const around = bar ? Array.from(bar.parentElement.children).filter((e) => e !== bar) : Array.from(top.children);
    const kinds = around.map((e) => e.className.split(' ').filter((c) => c && c !== 'inert').join('.'));
    return [top.getAttribute('role') || 'screen', name, kinds.join('+')].join(' | ');
  });
}

// What the screen flows do as a user would, over the page that `currentPage()` answers
// (the suites open a new page when they restart the app).
export function screenActions(currentPage) {
  // The screen on top (the last drawn level).
  const top = () => currentPage().locator('#phone > .level').last();
  const row = (text) => top().locator('.row', { hasText: text });
  const title = (text) => top().locator('.navbar .title').getByText(text, { exact: true }).waitFor();
  const actions = {
    top,
    row,
    title,
    tapRow: (text) => row(text).first().locator('.cell').click(),
    tapButton: (name) => top().getByRole('button', { name, exact: true }).click(),
    // The trip list's card of `name`.
    card: (name) => currentPage().locator('.row', {
      has: currentPage().locator('.Toolbar .label', { hasText: new RegExp('^' + name + '$') }),
    }),
    // Asserts that the screen now shown passes the accessibility check, once per distinct
    // screen in the suite: a screen already checked (see screenKey) is not checked again.
    // Every time, the screen passes the layout check too, at the common phone's size or at
    // each of `sizes` (see layoutViewports).
    async accessible(what, sizes = [layoutViewports.phone]) {
      await networkSettled(currentPage());
      await checkLayout(currentPage(), what, sizes);
      const key = await screenKey(currentPage());
      if (checkedScreens.has(key)) return;
      assert.deepEqual(await accessibilityViolations(currentPage()), [], what + ' (' + key + ')');
      checkedScreens.add(key);
    },
    // Opens a new page at `url` and waits for the trip list: in a browser context of its own
    // (a browser of its own, as far as the page can tell), or as another tab of `context`.
    // With `poll` false the page's regular poll never runs: what the program changes by
    // itself reaches it through its wait for news alone.
    async openList(browser, url, { poll = true, context = null } = {}) {
      const page = await (context || await browser.newContext()).newPage();
      if (!poll) await page.addInitScript(withoutPolling);
      await page.goto(url);
      await page.locator('#phone > .level').last().locator('.navbar .title').getByText('Tallify', { exact: true }).waitFor();
      return page;
    },
    // From the trip list, the details of the trip `name`: its own screen, then its ⋯ button.
    async details(name) {
      await actions.card(name).locator('.cell').click();
      await title('Expenses');
      await top().locator('.navbar .side.right button').click();
      await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
    },
    // Back from a trip's own screen to the list.
    async backToList() {
      await top().locator('.navbar .back').click();
      await title('Tallify');
    },
    // Types `text` into the field `label` of the screen on top, one keystroke at a time,
    // after clearing it.
    async type(label, text) {
      const field = top().getByRole('textbox', { name: label, exact: true });
      await field.fill('');
      await field.pressSequentially(text);
    },
    // What is out of place around the field `name` on top once it has the focus: its left
    // view `label` outside the field's box, a page or screen scrolled sideways, an element
    // reaching past the screen's right edge. Empty when all is in place.
    async fieldOutOfPlace(name, label) {
      const field = top().getByRole('textbox', { name, exact: true });
      await field.focus();
      return field.evaluate((input, label) => {
        const out = [];
        const level = input.closest('.level');
        const screen = level.getBoundingClientRect();
        const box = input.parentElement.getBoundingClientRect();
        const outside = (b) => b.left < box.left - 0.5 || b.right > box.right + 0.5 || b.top < box.top - 0.5 ||
          b.bottom > box.bottom + 0.5;
        if (outside(input.getBoundingClientRect())) out.push('the input outside the field');
        const left = Array.from(input.parentElement.querySelectorAll('.label')).find((l) => l.textContent === label);
        if (!left) {
          out.push('no "' + label + '" in the field');
        } else {
          const b = left.getBoundingClientRect();
          if (outside(b)) out.push('"' + label + '" outside the field');
          if (b.right > input.getBoundingClientRect().left) out.push('"' + label + '" over the input');
        }
        if (document.scrollingElement.scrollLeft !== 0) out.push('page scrolled sideways');
        for (const e of [level, ...level.querySelectorAll('*')]) {
          const r = e.getBoundingClientRect();
          const name = e.tagName.toLowerCase() + '.' + e.className;
          if (e.scrollLeft !== 0) out.push(name + ' scrolled sideways');
          if (r.width > 0 && (r.right > Math.min(screen.right, innerWidth) + 0.5 || r.left < screen.left - 0.5)) {
            out.push(name + ' past the screen');
          }
        }
        return out;
      }, label);
    },
    // The labels of the rows of the table on top, each row's texts joined by " ".
    async rows() {
      return top().locator('.row').evaluateAll((rs) => rs.map((r) =>
        Array.from(r.querySelectorAll('.label')).map((l) => l.textContent).filter((t) => t).join(' ')));
    },
  };
  return actions;
}

// The viewports the layout check looks at: a common phone in every flow; once per suite a
// small phone and a phone held sideways too.
export const layoutViewports = { phone: [390, 844], small: [320, 568], sideways: [844, 390] };
export const allViewports = Object.values(layoutViewports);

// Resizes `page` to `size` ([w, h]) and waits until the page has drawn itself at it.
async function resizeAndDraw(page, [width, height]) {
  const now = page.viewportSize();
  if (now && now.width === width && now.height === height) return;
  const drawnAt = () => {
    const marks = performance.getEntriesByName('tallify-drawn');
    return marks.length ? marks[marks.length - 1].startTime : 0;
  };
  const before = await page.evaluate(drawnAt);
  await page.setViewportSize({ width, height });
  await page.waitForFunction((after) => {
    const marks = performance.getEntriesByName('tallify-drawn');
    return marks.length > 0 && marks[marks.length - 1].startTime > after;
  }, before);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// What a person cannot read or use on the screen on top, as it is drawn now: every element
// showing text of its own must be visible (a box, not transparent), lie inside its row (or
// its screen) and inside the viewport's width, and not be covered at its centre by another
// element; its colour must differ from the colour behind it; a figure (an amount with its
// currency, a date) is never cut short, ellipsis or not; every image lies inside its
// row; a control without text (an icon button, a field) is not covered at its centre, but
// by a floating button over a table that can scroll it clear. Rows scrolled out of their
// table's view are left out. A line cut short shows its first letter (in its own
// direction). Answers one line per fault.
export async function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const level = Array.from(document.querySelectorAll('#phone > .level')).pop();
    if (!level) return ['nothing drawn'];
    const name = (e) => {
      const text = (e.innerText || e.textContent || e.getAttribute('src') || '').trim().slice(0, 40);
      return `${e.tagName.toLowerCase()}.${String(e.className).split(' ').filter((c) => c).join('.')} "${text}"`;
    };
    const inside = (a, b) => a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 &&
      a.bottom <= b.bottom + 1;
    const rendered = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    const opacity = (e) => {
      let o = 1;
      for (let x = e; x && x !== document.body; x = x.parentElement) o *= Number(getComputedStyle(x).opacity);
      return o;
    };
    const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const luminance = (c) => {
      const [r, g, b] = rgb(c).map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    // The colour behind the point (x, y) under `e`: the first opaque background below it,
    // or null when an image is behind (its colours are its own).
    const behind = (e, x, y) => {
      const own = rgb(getComputedStyle(e).backgroundColor);
      if (!(own.length === 4 && own[3] === 0)) return getComputedStyle(e).backgroundColor;
      for (const under of document.elementsFromPoint(x, y)) {
        if (under === e || e.contains(under)) continue;
        const bg = getComputedStyle(under).backgroundColor;
        const parts = rgb(bg);
        if (parts.length === 4 && parts[3] === 0) {
          if (under.tagName === 'IMG') return null;
          continue;
        }
        return bg;
      }
      for (let x2 = e; x2; x2 = x2.parentElement) {
        if (x2.tagName === 'IMG') return null;
        const bg = getComputedStyle(x2).backgroundColor;
        const parts = rgb(bg);
        if (!(parts.length === 4 && parts[3] === 0)) return bg;
      }
      return 'rgb(255, 255, 255)';
    };
    // Whether `e` is in a row scrolled (even partly) out of its table's view.
    const scrolledAway = (e) => {
      const table = e.closest('.table');
      if (!table) return false;
      const row = e.closest('.row, .header') || e;
      return !inside(row.getBoundingClientRect(), table.getBoundingClientRect());
    };
    // A text naming someone ("Ann pays Bob") draws each name in an element of its own
    // (draw.js, setText): the names are part of its line, judged with it.
    const words = (e) => e.classList.contains('words');
    const nameInWords = (e) => e.tagName === 'BDI' && e.parentElement && words(e.parentElement);
    const ownText = (e) => Array.from(e.childNodes).some((c) => c.nodeType === Node.TEXT_NODE && c.textContent.trim()) ||
      (words(e) && e.textContent.trim() !== '');
    // The first text of `e`'s line that shows a letter: its own, or for a text naming
    // someone the first of its words and names.
    const firstText = (e) => {
      const texts = [];
      if (words(e)) {
        const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
      } else {
        texts.push(...Array.from(e.childNodes).filter((c) => c.nodeType === Node.TEXT_NODE));
      }
      return texts.find((c) => c.textContent.trim());
    };
    const hitTarget = (e, box) => {
      const x = Math.min(Math.max(box.left + box.width / 2, 0), innerWidth - 1);
      const y = Math.min(Math.max(box.top + box.height / 2, 0), innerHeight - 1);
      return [x, y, document.elementFromPoint(x, y)];
    };
    // A floating button over a table covers what passes under it for as long as the table
    // can scroll that clear of it (the room under its last row is there for it): a person
    // scrolls on and reads it.
    const scrollsClear = (e, hit) => {
      const fab = hit && hit.closest('.FABButton');
      const table = e.closest('.table');
      if (!fab || !table || fab.contains(e)) return false;
      const room = table.scrollHeight - table.clientHeight - table.scrollTop;
      return e.getBoundingClientRect().bottom - fab.getBoundingClientRect().top <= room + 1;
    };
    const controls = 'button, input, select, textarea, [role="button"], [role="switch"]';
    const figure = /^(\(?[-+]?\d[\d.,\u00a0\u202f]*\s[A-Z]{3}\)?|[A-Z][a-z]{2} \d{1,2}, \d{4}|\d{1,2}\/\d{1,2}\/\d{2,4})$/;
    for (const e of level.querySelectorAll('*')) {
      if (nameInWords(e)) continue;
      const image = e.tagName === 'IMG' || e.classList.contains('icon');
      if (!image && !ownText(e)) {
        // A control without text of its own (an icon button, a field) must still take the tap.
        if (!e.matches(controls) || !rendered(e) || e.closest('.sr-only, [hidden]') || scrolledAway(e)) continue;
        const box = e.getBoundingClientRect();
        if (box.width < 1 || box.height < 1) continue;
        const [, , hit] = hitTarget(e, box);
        if (hit && hit !== e && !e.contains(hit) && !scrollsClear(e, hit)) faults.push(`${name(e)} covered by ${name(hit)}`);
        continue;
      }
      // Visually hidden for screen readers alone (clipped to nothing) shows nothing.
      if (!rendered(e) || e.closest('.sr-only, [hidden]') || getComputedStyle(e).clip !== 'auto') continue;
      if (scrolledAway(e)) continue;
      const box = e.getBoundingClientRect();
      const row = e.closest('.row') || level;
      if (!inside(box, row.getBoundingClientRect())) faults.push(`${name(e)} outside its ${row === level ? 'screen' : 'row'}`);
      if (image) continue;
      if (box.width < 1 || box.height < 1 || opacity(e) === 0) {
        faults.push(`${name(e)} not visible`);
        continue;
      }
      if (box.left < -1 || box.right > innerWidth + 1) faults.push(`${name(e)} past the viewport's width`);
      // A text longer than its box is cut off, unless it ends in an ellipsis.
      const style = getComputedStyle(e);
      const ellipsis = style.textOverflow === 'ellipsis' || (style.webkitLineClamp && style.webkitLineClamp !== 'none');
      const clipped = style.overflow !== 'visible';
      if (clipped && !ellipsis && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)) {
        faults.push(`${name(e)} cut off`);
      }
      // A figure (an amount with its currency, a date) is never cut short, not even with an
      // ellipsis: a name beside it gives way, or the figure is drawn smaller.
      if (clipped && ellipsis && figure.test(e.textContent.trim()) &&
          (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)) {
        faults.push(`${name(e)} cut short`);
      }
      // A line cut short keeps its beginning in view, whichever way it runs: the ellipsis
      // takes its end (a right-to-left name loses its last letters, never its first word).
      if (clipped && ellipsis && style.whiteSpace === 'nowrap' && e.scrollWidth > e.clientWidth + 1) {
        const text = firstText(e);
        if (text) {
          const at = text.textContent.search(/\S/);
          const letter = document.createRange();
          letter.setStart(text, at);
          letter.setEnd(text, at + String.fromCodePoint(text.textContent.codePointAt(at)).length);
          const drawn = letter.getBoundingClientRect();
          if (drawn.left < box.left - 1 || drawn.right > box.right + 1) faults.push(`${name(e)} cut at its beginning`);
        }
      }
      const [x, y, hit] = hitTarget(e, box);
      if (hit && hit !== e && !e.contains(hit) && !(getComputedStyle(e).pointerEvents === 'none' && hit.contains(e)) &&
          !scrollsClear(e, hit)) {
        faults.push(`${name(e)} covered by ${name(hit)}`);
      }
      const back = behind(e, x, y);
      if (back !== null) {
        const [hi, lo] = [luminance(getComputedStyle(e).color), luminance(back)].sort((a, b) => b - a);
        if ((hi + 0.05) / (lo + 0.05) < 1.5) faults.push(`${name(e)} drawn in ${getComputedStyle(e).color} on ${back}`);
      }
    }
    return faults;
  });
}

// Asserts that the screen on top passes the layout check (layoutFaults) at each of `sizes`
// (default: the common phone), `what` naming the step; the page gets its size back after.
export async function checkLayout(page, what, sizes = [layoutViewports.phone]) {
  const original = page.viewportSize();
  try {
    for (const size of sizes) {
      await resizeAndDraw(page, size);
      assert.deepEqual(await layoutFaults(page), [], `layout of ${what} at ${size.join('x')}`);
    }
  } finally {
    if (original) await resizeAndDraw(page, [original.width, original.height]);
  }
}

// The sizes the screenshots of every main screen are taken at: a small phone, a tablet
// upright and a laptop.
export const screenshotViewports = { phone: [375, 667], tablet: [768, 1024], laptop: [1440, 900] };

// Resizes `page` to each of `sizes` ([w, h]) in turn, saves a screenshot of what is drawn
// as E2E_OUTPUT/screen-<name>-<w>x<h>.png and answers the layout faults found there
// (layoutFaults), each line prefixed with the screen and size, so that every shot is
// taken before anything fails. The page keeps the last size.
export async function screenshotsAt(page, name, sizes = Object.values(screenshotViewports)) {
  const faults = [];
  for (const size of sizes) {
    await resizeAndDraw(page, size);
    const where = size.join('x');
    await page.screenshot({ path: join(outputDir, `screen-${name}-${where}.png`) });
    faults.push(...(await layoutFaults(page)).map((f) => `${name} at ${where}: ${f}`));
  }
  return faults;
}

// Swipes the row `row` (a locator) to the left with the mouse, as a person drags it on the
// phone, and answers its Delete button, now shown. A redraw may replace the row under the
// pointer mid-drag (the page catches up with the program now and then): the drag is then
// made again, as a person would.
export async function swipeOpen(page, row) {
  const cell = row.locator('.cell').first();
  const button = row.locator('button.delete');
  for (let attempt = 1; ; ++attempt) {
    await cell.waitFor();
    const box = await cell.boundingBox();
    if (box) {
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width * 0.8, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.3, y, { steps: 6 });
      await page.mouse.up();
    }
    const shown = await button.waitFor({ state: 'visible', timeout: attempt < 5 ? 2000 : 30000 }).then(() => true,
      (e) => { if (attempt >= 5) throw e; return false; });
    if (shown) return button;
  }
}
