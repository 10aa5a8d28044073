// The page's own cost: from a tree arriving in the page to the page drawn, for the trip
// list of 1,000 trips in Debian's chromium. Goal: under 16 ms.
//
// How to run (a Release build in build/bench; never part of the tests):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIFY_BUILD_TESTS=OFF
//   cmake --build build/bench --target bench_page
// or, with programs already built:
//   bench/page/run.sh build/bench/app/tallify build/bench/app/e2e_seed_store [build/bench/bench/bench_ui]
// run.sh installs the node packages of tests/e2e when missing and runs this script with
//   TALLIFY_APP, SEED_STORE   the programs; BENCH_UI (optional) adds the server's figures.
// Options of this script: --viewport WxH (default 390x844), --scrolls N (default 60),
// --taps N (default 12), --trace FILE (a Chromium trace of the run, for chrome://tracing);
// BENCH_DUMP=1 in the environment prints every draw.
//
// What is measured, in the page: app.js marks "tallify-tree" when a reply with a tree
// comes in and "tallify-drawn" when the tree is in the DOM (its rows measured). Here the
// mark is watched: at "tallify-drawn" a frame is asked for, and the frame is over when a
// message posted from its requestAnimationFrame callback runs (style, layout and paint done).
//   busy   = (tree in -> DOM done) + (frame start -> frame done): the page's own work
//   drawn  = tree in -> frame done, the wait for the next frame included
// The goal applies to busy; drawn is shown to see the frame wait the browser adds.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', '..', 'tests', 'e2e');
const { chromium } = createRequire(join(e2e, 'package.json'))('playwright-core');
const { chromiumOptions } = await import(join(e2e, 'support.mjs'));

const GOAL_MS = 16;
const TRIPS = 1000;
const SEEDED = 3;  // the seeder's own trips; the rest are "Trip 1" .. "Trip N"

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const [width, height] = option('viewport', '390x844').split('x').map(Number);
const scrolls = Number(option('scrolls', '60'));
const taps = Number(option('taps', '12'));
const tracePath = option('trace', null);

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
  const bench = { samples: [], arrived: null, kind: 'load' };
  window.pageBench = bench;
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
      bench.arrived = null;
      requestAnimationFrame(() => {
        const frameStart = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const end = performance.now();
          bench.samples.push({
            kind, body, dom: domDone - arrived, frame: end - frameStart, busy: domDone - arrived + end - frameStart,
            drawn: end - arrived,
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

async function act(page, kind, action) {
  const count = await page.evaluate((k) => {
    window.pageBench.kind = k;
    return window.pageBench.samples.length;
  }, kind);
  await action();
  await settle(page, count);
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}

function summary(name, samples) {
  const line = [name.padEnd(8), String(samples.length).padStart(5)];
  for (const key of ['busy', 'dom', 'frame', 'drawn']) {
    const sorted = samples.map((s) => s[key]).sort((a, b) => a - b);
    line.push(`${percentile(sorted, 50).toFixed(1).padStart(6)} ${percentile(sorted, 95).toFixed(1).padStart(6)}`);
  }
  return line.join('  ');
}

const home = mkdtempSync(join(tmpdir(), 'tallify-page-bench-'));
let app = null;
let browser = null;
try {
  execFileSync(seedPath, ['--home', home, '--extra', String(TRIPS - SEEDED)], { stdio: 'ignore' });
  app = await startApp(home);
  browser = await chromium.launch(chromiumOptions);
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(watchDraws);
  const page = await context.newPage();
  await page.goto(app.url);
  await page.locator('.row').nth(2).waitFor();
  await settle(page, 0, 500);
  const table = page.locator('.level').first().locator('.table');

  // Warm-up: the first draws pay for compiling app.js.
  for (let i = 1; i <= 5; i++) await act(page, 'warmup', () => table.evaluate((t, y) => { t.scrollTop = y; }, i * 500));
  if (tracePath) await browser.startTracing(page, { path: tracePath, screenshots: false });

  // Scrolls: mostly a screenful on, now and then a long jump (the middle, the end, the top).
  for (let i = 0; i < scrolls; i++) {
    await act(page, 'scroll', () => table.evaluate((t, i) => {
      const end = t.scrollHeight - t.clientHeight;
      if (i % 10 === 3) t.scrollTop = end / 2;
      else if (i % 10 === 6) t.scrollTop = end;
      else if (i % 10 === 9) t.scrollTop = 0;
      else t.scrollTop += t.clientHeight;
    }, i));
  }
  // Taps: the add button opens a new trip's editor, its Cancel comes back to the list; a
  // card opens its trip, the bar's Back comes back.
  const bar = page.locator('.level').last().locator('.navbar');
  for (let i = 0; i < taps; i++) {
    if (i % 2 === 0) {
      await act(page, 'tap', () => page.locator('button.FABButton').click());
      await act(page, 'tap', () => bar.locator('button', { hasText: 'Cancel' }).click());
    } else {
      await act(page, 'tap', () => page.locator('.level').first().locator('.cell').nth((i - 1) % 4 === 0 ? 0 : 1).click());
      await act(page, 'tap', () => bar.locator('button.back').click());
    }
  }
  if (tracePath) await browser.stopTracing();

  const samples = (await page.evaluate(() => window.pageBench.samples)).filter((s) => s.kind !== 'warmup' && s.kind !== 'load');
  if (process.env.BENCH_DUMP) for (const s of samples) console.log(JSON.stringify(s));
  console.log(`Page: tree in -> drawn, ${TRIPS} trips, ${width}x${height}, chromium headless (ms; median p95)`);
  console.log('kind      draws    busy (goal)    dom          frame        drawn');
  for (const kind of ['scroll', 'tap']) console.log(summary(kind, samples.filter((s) => s.kind === kind)));
  console.log(summary('all', samples));
  const busy = samples.map((s) => s.busy).sort((a, b) => a - b);
  const p95 = percentile(busy, 95);
  console.log(`goal: busy under ${GOAL_MS} ms: median ${percentile(busy, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms -> ` +
    (p95 < GOAL_MS ? 'met' : 'MISSED'));
} finally {
  if (browser) await browser.close();
  if (app && app.proc.exitCode === null) {
    const exited = new Promise((resolve) => app.proc.on('exit', resolve));
    app.proc.kill('SIGTERM');
    await exited;
  }
  rmSync(home, { recursive: true, force: true });
}
