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
  request as rawRequest, timeLeft, waitAsLongAsTheSuite, watchAssets,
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
  const input = page.locator('input.field');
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
  const input = page.locator('input.field');
  await input.fill('');
  await input.click();
  await page.keyboard.type('stay');
  await page.getByText('typed: stay').waitFor();
  // The program is asked and refuses: the answer to that event keeps the screen.
  const refused = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/event');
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
  await page.locator('.navbar button', { hasText: 'Alert' }).click();
  await page.getByText('Connection lost', { exact: false }).waitFor();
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
