// The page's own cost: from a tree arriving in the page to the page drawn, in Debian's
// chromium, for three screens: the trip list of 1,000 trips, a trip's list of 10,000
// expenses and the expense editor; on each, what a person does most: a scroll, a tap that
// pushes a screen (and the one that comes back), a keystroke. Goal: busy p95 under 8 ms
// (half a frame), median under 4 ms.
//
// How to run (a Release build in build/bench; never part of the tests):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIFY_BUILD_TESTS=OFF
//   cmake --build build/bench --target bench_page
// or, with programs already built:
//   bench/page/run.sh build/bench/app/tallify build/bench/app/e2e_seed_store [build/bench/bench/bench_ui]
// run.sh installs the node packages of tests/e2e when missing and runs this script with
//   TALLIFY_APP, SEED_STORE   the programs; BENCH_UI (optional) adds the server's figures.
// Options of this script: --viewport WxH (default 390x844), --scrolls N (default 40),
// --taps N (default 12), --keys N (default 20), --expenses N (default 10000), --before REV
// (also measures the page's files as they are at the git revision REV, served in place of
// the program's own: each case runs on both, one after the other, in one run; a program
// and a store each; REV,REV,... measures each of several revisions so, in that order), --trace FILE (a Chromium trace of the run, for chrome://tracing),
// --profile FILE (the page's JavaScript profile over the cases, for the browser's
// developer tools, and its costliest functions by own time, per case; FILE.1, FILE.2, ...
// hold each case's), --only PREFIX (only the cases whose name starts so: "trips", "expenses:
// scroll"; a case's taps leave the screen the next case starts from), --assets DIR (the
// page's files of the measured program are served from DIR, for trying a change to the
// page without building the program again);
// BENCH_DUMP=1 in the environment prints every draw.
//
// What is measured, in the page: app.js marks "tallify-tree" when a reply with a tree
// comes in and "tallify-drawn" when the tree is in the DOM (its rows measured). Here the
// mark is watched: at "tallify-drawn" a frame is asked for, and the frame is over when a
// message posted from its requestAnimationFrame callback runs (style, layout and paint done).
//   busy   = (tree in -> DOM done) + (frame start -> frame done): the page's own work
//   drawn  = tree in -> frame done, the wait for the next frame included
// The goal applies to busy; drawn is shown to see the frame wait the browser adds.
// A tap that pushes a screen is also timed from the tap (the pointer going down) to the
// end of the frame of the first drawing after it and of the last one it caused (the screen
// settled: the rows measured and the program's answer to that drawn), the program's work
// included. Goal: the settled screen under 50 ms at p95.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', '..', 'tests', 'e2e');
const { chromium } = createRequire(join(e2e, 'package.json'))('playwright-core');
const { chromiumOptions } = await import(join(e2e, 'support.mjs'));

const GOAL_P95_MS = 8;
const GOAL_MEDIAN_MS = 4;
const GOAL_PUSH_P95_MS = 50;
const TRIPS = 1000;
const SEEDED = 3;  // the seeder's own trips; the rest are "Trip 1" .. "Trip N"

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const [width, height] = option('viewport', '390x844').split('x').map(Number);
const scrolls = Number(option('scrolls', '40'));
const taps = Number(option('taps', '12'));
const keys = Number(option('keys', '20'));
const expenses = Number(option('expenses', '10000'));
const beforeRev = option('before', null);
const beforeRevs = beforeRev ? beforeRev.split(',') : [];
const tracePath = option('trace', null);
const profilePath = option('profile', null);
const only = option('only', null);
const assetsDir = option('assets', null);

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
if (!appPath || !seedPath) {
  console.error('TALLIFY_APP and SEED_STORE must name the programs (see the top of this file)');
  process.exit(2);
}

// Starts `tallify --home DIR --port 0` (a free port) and waits for the address it prints
// (with the access token, which opening it trades for the cookie).
function startApp(home) {
  return new Promise((resolve, reject) => {
    const proc = spawn(appPath, ['--home', home, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    const timer = setTimeout(() => reject(new Error('tallify printed no address: ' + output)), 30000);
    proc.stdout.on('data', (d) => {
      output += d.toString();
      const m = output.match(/^Tallify is running at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/m);
      if (m) {
        clearTimeout(timer);
        resolve({ proc, url: m[1] });
      }
    });
    proc.on('exit', (code) => reject(new Error('tallify exited with ' + code + ': ' + output)));
  });
}

// In the page, before app.js: watches its marks and times each draw to its frame's end.
function watchDraws() {
  const bench = { samples: [], arrived: null, kind: 'load', tap: null };
  window.pageBench = bench;
  window.addEventListener('pointerdown', () => { bench.tap = performance.now(); }, true);
  performance.addEventListener('resourcetimingbufferfull', () => performance.clearResourceTimings());
  const mark = performance.mark.bind(performance);
  performance.mark = (name, options) => {
    const entry = mark(name, options);
    if (name === 'tallify-tree') {
      bench.arrived = entry.startTime;
    } else if (name === 'tallify-drawn' && bench.arrived !== null) {
      // The tree is in when its last byte is: the reply's end in the resource timings (the
      // mark is at its headers), else the mark.
      const replies = performance.getEntriesByType('resource').filter((r) =>
        /\/api\/(event|tree)/.test(r.name) && r.responseEnd >= bench.arrived && r.responseEnd <= entry.startTime);
      const body = replies.length ? replies[replies.length - 1].responseEnd - bench.arrived : 0;
      const arrived = bench.arrived + body;
      const domDone = entry.startTime;
      const kind = bench.kind;
      const tap = bench.tap;
      bench.arrived = null;
      requestAnimationFrame(() => {
        const frameStart = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const end = performance.now();
          bench.samples.push({
            kind, body, dom: domDone - arrived, frame: end - frameStart, busy: domDone - arrived + end - frameStart,
            drawn: end - arrived, fromTap: tap === null ? null : end - tap,
          });
        };
        channel.port2.postMessage(0);
      });
    }
    return entry;
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until the page drew at least once after `count` samples and then stayed quiet.
async function settle(page, count, quietMs = 250, limitMs = 5000) {
  const start = Date.now();
  let last = count;
  let lastChange = Date.now();
  while (Date.now() - start < limitMs) {
    await sleep(40);
    const now = await page.evaluate(() => window.pageBench.samples.length);
    if (now !== last) {
      last = now;
      lastChange = Date.now();
    } else if (now > count && Date.now() - lastChange >= quietMs) {
      return;
    }
  }
}

// Runs `action` as a step of case `kind` and waits for its drawings. `push`: the action is
// a tap that pushes a screen, timed from the tap (see the top).
const pushes = new Map();  // variant page -> [{kind, first, settled}]
async function act(page, kind, action, push = false) {
  const count = await page.evaluate((k) => {
    window.pageBench.kind = k;
    window.pageBench.tap = null;
    return window.pageBench.samples.length;
  }, kind);
  await action();
  await settle(page, count);
  if (!push || kind === 'warmup') return;
  const drawn = (await page.evaluate((n) => window.pageBench.samples.slice(n), count)).filter((s) => s.fromTap !== null);
  if (!drawn.length) return;
  if (!pushes.has(page)) pushes.set(page, []);
  // Until the tree came in: the tap's way to the program, its work and the answer's way back.
  pushes.get(page).push({ kind, answered: drawn[0].fromTap - drawn[0].drawn, first: drawn[0].fromTap,
    settled: drawn[drawn.length - 1].fromTap, draws: drawn.length });
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}

function summary(name, samples) {
  const line = [name.padEnd(22), String(samples.length).padStart(5)];
  for (const key of ['busy', 'dom', 'frame', 'drawn']) {
    const sorted = samples.map((s) => s[key]).sort((a, b) => a - b);
    line.push(`${percentile(sorted, 50).toFixed(1).padStart(6)} ${percentile(sorted, 95).toFixed(1).padStart(6)}`);
  }
  return line.join('  ');
}

// The page's files at git revision `rev` (index.html, app.css, the modules), by request
// path; read once.
function filesAt(rev) {
  const root = execFileSync('git', ['rev-parse', '--show-toplevel'], { cwd: here }).toString().trim();
  const names = execFileSync('git', ['ls-tree', '--name-only', rev, 'platform/web/assets/'], { cwd: root })
    .toString().trim().split('\n');
  const files = new Map();
  for (const name of names) {
    const base = name.slice(name.lastIndexOf('/') + 1);
    const type = base.endsWith('.js') ? 'text/javascript' : base.endsWith('.css') ? 'text/css' : 'text/html';
    files.set('/' + base, { type, body: execFileSync('git', ['show', rev + ':' + name], { cwd: root }) });
  }
  return files;
}

// The page's files in the folder `dir`, by request path, read once.
function filesIn(dir) {
  const files = new Map();
  for (const base of readdirSync(dir)) {
    if (!/\.(js|css)$/.test(base)) continue;
    const type = base.endsWith('.js') ? 'text/javascript' : 'text/css';
    files.set('/' + base, { type, body: readFileSync(join(dir, base)) });
  }
  return files;
}

// One variant of the page: its program over its own copy of the store, and its page.
async function openVariant(name, home, files, rev = null) {
  const app = await startApp(home);
  const v = { name, rev, app, page: null, top: () => v.page.locator('#phone > .level').last() };
  variants.push(v);  // stopped at the end whatever happens next
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(watchDraws);
  if (files) {
    await context.route(/\/[a-z_]+\.(js|css)(\?.*)?$/, (route) => {
      const file = files.get(new URL(route.request().url()).pathname);
      if (!file) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ status: 200, contentType: file.type, body: file.body });
    });
  }
  const page = await context.newPage();
  v.page = page;
  // Events the program refused (a tap on a screen no longer shown, a measure of a stale
  // tree): counted by answer, to tell a slow run from one that lost its way.
  v.refused = new Map();
  page.on('response', async (res) => {
    if (!/\/api\/event/.test(res.url()) || res.status() < 400) return;
    let error = '';
    try { error = JSON.parse(await res.text()).error || ''; } catch (e) { error = '?'; }
    let kind = '?';
    try { kind = JSON.parse(res.request().postData()).kind; } catch (e) { kind = '?'; }
    const key = res.status() + ' ' + error + ' (' + kind + ')';
    v.refused.set(key, (v.refused.get(key) || 0) + 1);
  });
  await page.goto(app.url);
  await page.locator('.row').nth(2).waitFor();
  await settle(page, 0, 500);
  // Warm-up: the first draws pay for compiling the modules.
  const table = v.top().locator('.table').first();
  for (let i = 1; i <= 5; i++) await act(page, 'warmup', () => table.evaluate((t, y) => { t.scrollTop = y; }, i * 500));
  return v;
}

// Scrolls the table on top: mostly a screenful on, now and then a long jump (the middle,
// the end, the top).
async function scrolling(v, kind) {
  const table = v.top().locator('.table').first();
  for (let i = 0; i < scrolls; i++) {
    await act(v.page, kind, () => table.evaluate((t, i) => {
      const end = t.scrollHeight - t.clientHeight;
      if (i % 10 === 3) t.scrollTop = end / 2;
      else if (i % 10 === 6) t.scrollTop = end;
      else if (i % 10 === 9) t.scrollTop = 0;
      else t.scrollTop += t.clientHeight;
    }, i));
  }
  await act(v.page, 'warmup', () => table.evaluate((t) => { t.scrollTop = 0; }));
}

const bar = (v) => v.top().locator('.navbar');
// Waits until the trip list is the screen on top: its bar holds neither Back nor Cancel.
const tripListOnTop = (v) => v.page.waitForFunction(() => {
  const levels = document.querySelectorAll('#phone > .level');
  const bar = levels.length ? levels[levels.length - 1].querySelector('.navbar') : null;
  return !!bar && !bar.querySelector('button.back') &&
    !Array.from(bar.querySelectorAll('button')).some((b) => b.textContent.trim() === 'Cancel');
});
const rowCell = (v, text) => v.top().locator('.row', { hasText: text }).first().locator('.cell');

// The cases, each run on every variant in turn: [name, what it does on a variant].
const cases = [
  ['trips: scroll', (v, kind) => scrolling(v, kind)],
  ['trips: tap (push, back)', async (v, kind) => {
    // The add button opens a new trip's editor, its Cancel comes back; a card opens its
    // trip (an empty one, then the one of 10,000 expenses), the bar's Back comes back.
    // Each tap waits for the trip list to be back on top: under load the drawing of the way
    // back may come after the bench's quiet wait, and a tap then lands on the screen before
    // (the trip's own add button), which the program refuses as a view no longer shown.
    for (let i = 0; i < taps; i++) {
      if (i % 2 === 0) {
        await act(v.page, kind, () => v.page.locator('button.FABButton').click(), true);
        await act(v.page, kind, () => bar(v).locator('button', { hasText: 'Cancel' }).click());
      } else {
        await act(v.page, kind, () => v.top().locator('.cell').nth((i - 1) % 4 === 0 ? 0 : 1).click(), true);
        await act(v.page, kind, () => bar(v).locator('button.back').click());
      }
      await tripListOnTop(v);
    }
    await rowCell(v, 'Alps').click();
    await bar(v).getByText('Alps', { exact: true }).waitFor();
    await settle(v.page, 0, 300);
  }],
  ['expenses: scroll', (v, kind) => scrolling(v, kind)],
  ['expenses: tap (push, back)', async (v, kind) => {
    for (let i = 0; i < taps; i++) {
      // The newest expenses, in view at the list's top.
      await act(v.page, kind, () => rowCell(v, 'Expense ' + (i % 3 + 1)).click(), true);
      await bar(v).getByRole('button', { name: 'Save' }).waitFor();
      await act(v.page, kind, () => bar(v).getByRole('button', { name: 'Cancel', exact: true }).click());
      await bar(v).getByText('Alps', { exact: true }).waitFor();
    }
    await rowCell(v, 'Hotel').click();
    await v.top().getByRole('textbox', { name: 'What was it?' }).waitFor();
    await settle(v.page, 0, 300);
  }],
  ['editor: tap (push, back)', async (v, kind) => {
    for (let i = 0; i < taps; i++) {
      await act(v.page, kind, () => v.top().locator('.cell.PayersCell').first().click(), true);
      await v.top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
      await act(v.page, kind, () => bar(v).locator('button.back').click());
      await v.top().getByRole('textbox', { name: 'What was it?' }).waitFor();
    }
  }],
  ['editor: keystroke', async (v, kind) => {
    await v.top().getByRole('textbox', { name: 'What was it?' }).click();
    await v.page.keyboard.press('End');
    await settle(v.page, 0, 300);
    for (let i = 0; i < keys; i++) {
      await act(v.page, kind, () => v.page.keyboard.press(i % 2 === 0 ? 'x' : 'Backspace'));
    }
  }],
];

const home = mkdtempSync(join(tmpdir(), 'tallify-page-bench-'));
const variants = [];
let browser = null;
try {
  execFileSync(seedPath, ['--home', join(home, 'after'), '--extra', String(TRIPS - SEEDED), '--expenses', String(expenses)],
    { stdio: 'ignore' });
  browser = await chromium.launch(chromiumOptions);
  for (const [i, rev] of beforeRevs.entries()) {
    const name = 'before' + (beforeRevs.length > 1 ? ' ' + (i + 1) : '');
    cpSync(join(home, 'after'), join(home, 'before' + i), { recursive: true });
    await openVariant(name, join(home, 'before' + i), filesAt(rev), rev);
  }
  await openVariant(beforeRev ? 'after' : 'page', join(home, 'after'), assetsDir ? filesIn(assetsDir) : null);
  if (tracePath) await browser.startTracing(variants[variants.length - 1].page, { path: tracePath, screenshots: false });
  const profiler = profilePath ? await variants[variants.length - 1].page.context().newCDPSession(variants[variants.length - 1].page) : null;
  const profiles = [];
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
  }
  for (const [name, run] of cases) {
    if (only && !name.startsWith(only)) continue;
    if (profiler) await profiler.send('Profiler.start');
    for (const v of variants) await run(v, name);
    if (profiler) profiles.push([name, (await profiler.send('Profiler.stop')).profile]);
    console.error('measured: ' + name);
  }
  if (tracePath) await browser.stopTracing();
  if (profiler) {
    const { writeFileSync } = await import('node:fs');
    // One file per case (FILE.1, FILE.2, ...), the last case's also as FILE itself.
    writeFileSync(profilePath, JSON.stringify(profiles[profiles.length - 1][1]));
    profiles.forEach(([, profile], i) => writeFileSync(profilePath + '.' + (i + 1), JSON.stringify(profile)));
    for (const [name, profile] of profiles) {
      // Own time per function: each sample goes to the node it was taken in.
      const own = new Map();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const deltas = profile.timeDeltas;
      profile.samples.forEach((id, i) => {
        const f = byId.get(id).callFrame;
        if (f.functionName === '(idle)' || f.functionName === '(program)') return;
        const key = (f.functionName || '(anonymous)') + ' ' + f.url.replace(/^.*\//, '') + ':' + (f.lineNumber + 1);
        own.set(key, (own.get(key) || 0) + (deltas[i + 1] || 0) / 1000);
      });
      const top = [...own].sort((a, b) => b[1] - a[1]).slice(0, 12);
      console.log(`\nprofile of ${name}: own time (ms)`);
      for (const [key, ms] of top) console.log(`${ms.toFixed(1).padStart(8)}  ${key}`);
    }
  }

  const { loadavg, cpus } = await import('node:os');
  console.log(`Page: tree in -> drawn, ${TRIPS} trips, ${expenses} expenses, ${width}x${height}, chromium headless ` +
    `(ms; median p95); load average ${loadavg().map((l) => l.toFixed(1)).join(' ')} on ${cpus().length} cores`);
  for (const v of variants) {
    const samples = (await v.page.evaluate(() => window.pageBench.samples)).filter((s) => s.kind !== 'warmup' && s.kind !== 'load');
    if (process.env.BENCH_DUMP) for (const s of samples) console.log(v.name, JSON.stringify(s));
    console.log(`\n${v.name}${v.rev ? ' (' + v.rev + ')' : ''}`);
    console.log('case                    draws    busy (goal)    dom          frame        drawn');
    for (const [name] of cases) console.log(summary(name, samples.filter((s) => s.kind === name)));
    console.log(summary('all', samples));
    if (v.refused.size) console.log('events refused: ' + [...v.refused].map(([k, n]) => n + ' x ' + k).join(', '));
    const busy = samples.map((s) => s.busy).sort((a, b) => a - b);
    const median = percentile(busy, 50);
    const p95 = percentile(busy, 95);
    console.log(`goal: busy median under ${GOAL_MEDIAN_MS} ms, p95 under ${GOAL_P95_MS} ms: median ${median.toFixed(1)} ms, ` +
      `p95 ${p95.toFixed(1)} ms -> ` + (median <= GOAL_MEDIAN_MS && p95 <= GOAL_P95_MS ? 'met' : 'MISSED'));
    const pushed = pushes.get(v.page) || [];
    console.log('pushed screen, from the tap  taps    tree in       first drawn   settled (goal)  draws');
    const pushLine = (name, list) => {
      const line = [name.padEnd(28), String(list.length).padStart(5)];
      for (const key of ['answered', 'first', 'settled']) {
        const sorted = list.map((p) => p[key]).sort((a, b) => a - b);
        line.push(`${percentile(sorted, 50).toFixed(1).padStart(6)} ${percentile(sorted, 95).toFixed(1).padStart(6)}`);
      }
      line.push(String(Math.max(...list.map((p) => p.draws))).padStart(6));
      console.log(line.join('  '));
    };
    for (const [name] of cases) {
      const list = pushed.filter((p) => p.kind === name);
      if (list.length) pushLine(name, list);
    }
    pushLine('all', pushed);
    const settledP95 = percentile(pushed.map((p) => p.settled).sort((a, b) => a - b), 95);
    console.log(`goal: a pushed screen settled under ${GOAL_PUSH_P95_MS} ms from the tap at p95: ${settledP95.toFixed(1)} ms -> ` +
      (settledP95 <= GOAL_PUSH_P95_MS ? 'met' : 'MISSED'));
  }
} finally {
  if (browser) await browser.close();
  for (const { app } of variants) {
    if (app.proc.exitCode === null) {
      const exited = new Promise((resolve) => app.proc.on('exit', resolve));
      app.proc.kill('SIGTERM');
      await exited;
    }
  }
  rmSync(home, { recursive: true, force: true });
}
