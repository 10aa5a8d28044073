// Browser end-to-end tests of the application itself: `tallify` over a store the test
// prepares (three trips, written by e2e_seed_store through the application's own code) and
// over an empty app home, drawn by Debian's chromium (headless) and driven like a user,
// plus the server's refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumOptions, findNode, request } from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const dirs = [];
const apps = [];
let browser;
let seeded;  // { port, url, page }
let empty;

function tempDir(name) {
  const dir = mkdtempSync(join(tmpdir(), name));
  dirs.push(dir);
  return dir;
}

// Starts `tallify --home DIR --port 0` and waits for the address it prints.
function startApp(home) {
  return new Promise((resolve, reject) => {
    const proc = spawn(appPath, ['--home', home, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    apps.push(proc);
    let output = '';
    const timer = setTimeout(() => reject(new Error('tallify printed no address: ' + output)), 30000);
    proc.stdout.on('data', (d) => {
      output += d.toString();
      const m = output.match(/^Tallify is running at (http:\/\/127\.0\.0\.1:(\d+)\/)$/m);
      if (m) {
        clearTimeout(timer);
        resolve({ proc, url: m[1], port: Number(m[2]) });
      }
    });
    proc.on('exit', (code) => reject(new Error('tallify exited with ' + code + ': ' + output)));
  });
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  const seededHome = tempDir('tallify-e2e-seeded-');
  execFileSync(seedPath, ['--home', seededHome], { stdio: 'ignore' });
  seeded = await startApp(seededHome);
  empty = await startApp(tempDir('tallify-e2e-empty-'));
  browser = await chromium.launch(chromiumOptions);
  for (const app of [seeded, empty]) {
    app.page = await browser.newPage();
    await app.page.goto(app.url);
    await app.page.locator('.navbar').getByText('Tallify').waitFor();
  }
});

after(async () => {
  if (browser) await browser.close();
  for (const proc of apps) {
    if (proc.exitCode !== null) continue;
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    proc.kill('SIGTERM');
    await exited;
  }
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
});

test('the trips show as cards, most recently changed first, with their totals', async () => {
  const rows = seeded.page.locator('.row');
  await rows.nth(2).waitFor();
  const texts = await rows.allTextContents();
  assert.equal(texts.length, 3);
  const expected = [
    ['<b>&amp;', '0 USD', '[no members]'],
    ['Alps', '150.5 EUR', 'Anna, Bert'],
    ['Lisbon', '12.35 EUR', 'Carla'],
  ];
  expected.forEach((parts, i) => {
    for (const part of parts) assert.ok(texts[i].includes(part), `row ${i} "${texts[i]}" lacks "${part}"`);
  });
  // The count counts the repayment; the total above leaves it out.
  assert.equal(await rows.nth(1).locator('.Bar .label').last().textContent(), '3');
});

test('a trip named <b>&amp; is drawn as text, never as markup', async () => {
  const title = seeded.page.locator('.row').first().locator('.Toolbar .label').first();
  assert.equal(await title.textContent(), '<b>&amp;');
  assert.equal(await seeded.page.locator('.phone b').count(), 0);
});

test('the settings button opens the settings screen and back returns', async () => {
  const page = seeded.page;
  await page.locator('.navbar button[aria-label="cm.settings"]').click();
  await page.locator('.navbar').getByText('Settings').waitFor();
  await page.locator('.navbar .back').click();
  await page.locator('.navbar').getByText('Tallify').waitFor();
  await page.locator('.row').nth(2).waitFor();
});

test('an empty store shows the empty card', async () => {
  await empty.page.getByText('No trips yet').waitFor();
  assert.equal(await empty.page.locator('.row').count(), 0);
});

test('a foreign Origin, a stale tree and a stale id are refused', async () => {
  const port = seeded.port;
  const own = { Host: '127.0.0.1:' + port, Origin: 'http://127.0.0.1:' + port, 'Content-Type': 'application/json' };
  const tree = async () => JSON.parse((await request(port, 'GET', '/api/tree', { Host: own.Host })).body);
  const send = (event, headers = own) => request(port, 'POST', '/api/event', headers, JSON.stringify(event));

  let state = await tree();
  const cell = findNode(state.tree, (n) => n.t === 'cell');
  const settings = findNode(state.tree, (n) => n.t === 'button' && n.img === 'cm.settings');
  assert.ok(cell && settings);

  let res = await send({ v: state.v, id: settings.id, kind: 'tap' }, { ...own, Origin: 'http://evil.example' });
  assert.equal(res.status, 403);
  res = await send({ v: state.v - 1, id: settings.id, kind: 'tap' });
  assert.equal(res.status, 409);
  assert.equal(JSON.parse(res.body).error, 'stale tree version');

  // Open the settings screen: the list's cells are no longer in the tree.
  res = await send({ v: state.v, id: settings.id, kind: 'tap' });
  assert.equal(res.status, 200);
  state = JSON.parse(res.body).state;
  assert.ok(findNode(state.tree, (n) => n.t === 'label' && n.text === 'Settings'));
  res = await send({ v: state.v, id: cell.id, kind: 'select' });
  assert.equal(res.status, 422);
  assert.equal(JSON.parse(res.body).error, 'unknown view');

  // Back to the list: the refusals changed nothing.
  const back = findNode(state.tree, (n) => n.t === 'navbar').back;
  res = await send({ v: state.v, id: back.id, kind: 'tap' });
  assert.equal(res.status, 200);
  state = JSON.parse(res.body).state;
  const rows = findNode(state.tree, (n) => n.t === 'table').rows;
  assert.equal(rows.length, 3);
});
