// Browser end-to-end tests of the application itself: `tallify` over a store the test
// prepares (three trips, written by e2e_seed_store through the application's own code) and
// over an empty app home, drawn by Debian's chromium (headless) and driven like a user,
// plus the server's refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  accessibilityViolations, assertNoProtocolWords, launchChromium, contrastRatio, findNode, outputDir, programHolds, request, startApp as start, stopApps, watchAssets, allViewports, checkLayout,
  withoutPolling, holdNextEvent, networkSettled, typingOnAfterRestartPressesNothing, answerWaitMs,
} from './support.mjs';
import { checkStore, storePathIn } from './storecheck.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const dirs = [];
const apps = [];
let browser;
let seeded;  // { port, url, page }
let empty;
let long;    // thirty trips
const assetFailures = [];

function tempDir(name) {
  const dir = mkdtempSync(join(tmpdir(), name));
  dirs.push(dir);
  return dir;
}

const startApp = (home) => start(appPath, home, apps);

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  const seededHome = tempDir('tallify-e2e-seeded-');
  execFileSync(seedPath, ['--home', seededHome], { stdio: 'ignore' });
  seeded = await startApp(seededHome);
  empty = await startApp(tempDir('tallify-e2e-empty-'));
  const longHome = tempDir('tallify-e2e-long-');
  execFileSync(seedPath, ['--home', longHome, '--extra', '27'], { stdio: 'ignore' });
  long = await startApp(longHome);
  browser = await launchChromium();
  for (const app of [seeded, empty]) {
    app.page = await (await browser.newContext()).newPage();
    watchAssets(app.page, assetFailures);
    await app.page.goto(app.url);
    await app.page.locator('.navbar').getByText('Tallify').waitFor();
  }
});

after(async () => {
  if (browser) await browser.close();
  await stopApps(apps);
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
  await page.locator('.navbar button[aria-label="Settings"]').click();
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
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

// --- Fits every screen, accessible, keyboard, history, errors ------------------------------

const viewports = [[320, 568], [360, 740], [390, 844], [667, 375], [1280, 800]];

test('every viewport: no sideways scroll, bars and the add button inside, the last trip above the button', async () => {
  for (const [width, height] of viewports) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    watchAssets(page, assetFailures);
    const where = `${width}x${height}`;
    try {
      await page.goto(long.url);
      await page.locator('.row').nth(2).waitFor();
      await networkSettled(page);
      // Cards are laid out by their content: no row taller than its card and margins.
      await page.waitForFunction(() => Array.from(document.querySelectorAll('.row.est')).every((r) =>
        Math.abs(r.getBoundingClientRect().height - r.querySelector('.Card').getBoundingClientRect().height - 12) < 3));
      const fit = await page.evaluate(() => ({
        sideways: document.documentElement.scrollWidth - window.innerWidth,
        whole: document.scrollingElement.scrollHeight - window.innerHeight,
      }));
      assert.ok(fit.sideways <= 0, `${where}: scrolls sideways by ${fit.sideways}`);
      assert.ok(fit.whole <= 0, `${where}: the page itself scrolls by ${fit.whole}`);
      const inside = async (locator, what) => {
        const box = await locator.boundingBox();
        assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5,
          `${where}: ${what} outside the viewport: ${JSON.stringify(box)}`);
        assert.ok(box.width >= 44 && box.height >= 44, `${where}: ${what} smaller than 44x44: ${JSON.stringify(box)}`);
        return box;
      };
      const fab = await inside(page.locator('button.FABButton'), 'the add button');
      // Cards run on under the add button: the button is on top and takes the tap.
      const onTop = await page.evaluate(({ x, y }) => {
        const hit = document.elementFromPoint(x, y);
        return hit && hit.closest('button.FABButton') ? '' : `${hit && hit.className}`;
      }, { x: fab.x + fab.width / 2, y: fab.y + fab.height / 2 });
      assert.equal(onTop, '', `${where}: the add button is covered`);
      for (const b of await page.locator('.navbar button').all()) await inside(b, 'a bar button');
      if (width === 390) {
        const full = await page.evaluate(() => {
          const t = document.querySelector('.table').getBoundingClientRect();
          return Array.from(document.querySelectorAll('.row')).filter((r) => {
            const b = r.getBoundingClientRect();
            return b.top >= t.top - 0.5 && b.bottom <= t.bottom + 0.5;
          }).length;
        });
        assert.ok(full >= 5, `${where}: only ${full} cards fully in view`);
      }
      await page.screenshot({ path: join(outputDir, `trip-list-${where}.png`) });
      // Scrolled to the end, the thirtieth trip shows whole above the add button.
      // Rows measured in the page change the content's height: scroll again until the end
      // stays the end, with the last trip drawn and every drawn card measured.
      // Both boxes are read in that same moment: a redraw may replace the rows at any time.
      const { box, table } = await (await page.waitForFunction(() => {
        const t = document.querySelector('.table');
        if (!t) return false;
        t.scrollTop = t.scrollHeight;
        const rows = Array.from(t.querySelectorAll('.row'));
        const measured = rows.filter((r) => r.classList.contains('est')).every((r) =>
          Math.abs(r.getBoundingClientRect().height - r.querySelector('.Card').getBoundingClientRect().height - 12) < 3);
        const last = rows.find((r) => r.textContent.includes('Trip 27'));
        if (!measured || !last || Math.abs(t.scrollTop + t.clientHeight - t.scrollHeight) >= 2) return false;
        const plain = (b) => ({ x: b.x, y: b.y, width: b.width, height: b.height });
        return { box: plain(last.querySelector('.Card').getBoundingClientRect()), table: plain(t.getBoundingClientRect()) };
      }, null, { polling: 100 })).jsonValue();
      assert.ok(box.y >= table.y - 0.5 && box.y + box.height <= table.y + table.height + 0.5,
        `${where}: the last trip is not fully visible: ${JSON.stringify(box)}`);
      assert.ok(box.y + box.height <= fab.y, `${where}: the add button covers the last trip`);
      await page.screenshot({ path: join(outputDir, `trip-list-end-${where}.png`) });
    } finally {
      await context.close();
    }
  }
});

test('every screen passes the accessibility check; our own colours meet the contrast ratio', async () => {
  const page = seeded.page;
  assert.deepEqual(await accessibilityViolations(page), [], 'trip list');
  await checkLayout(page, 'trip list', allViewports);
  assert.deepEqual(await accessibilityViolations(empty.page), [], 'empty trip list');
  await checkLayout(empty.page, 'empty trip list');
  await page.locator('.navbar button[aria-label="Settings"]').click();
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
  assert.deepEqual(await accessibilityViolations(page), [], 'settings');
  await checkLayout(page, 'settings', allViewports);
  await page.goBack();
  await page.locator('.navbar').getByText('Tallify').waitFor();

  // Foreground, background, the ratio it needs (text 4.5; the focus ring, a non-text mark, 3).
  const ours = [
    ['--text', '--surface', 4.5],
    ['--muted-text', '--header-bg', 4.5],
    ['--muted-text', '--surface', 4.5],
    ['--status-fg', '--status-bg', 4.5],
    ['--error-text', '--surface', 4.5],
    ['--focus-ring', '--surface', 3],
    ['--theme', '--selected-bg', 4.5],
  ];
  const colours = await page.evaluate((names) => {
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n)]));
  }, [...new Set(ours.flatMap(([f, b]) => [f, b]))]);
  for (const [fg, bg, needed] of ours) {
    const ratio = contrastRatio(colours[fg], colours[bg]);
    assert.ok(ratio >= needed, `${fg} on ${bg}: ${ratio.toFixed(2)} < ${needed}`);
  }
});

test('keyboard: Tab in reading order, Enter taps a card, Esc goes back, focus survives a redraw', async () => {
  const page = seeded.page;
  // The list's own bar (no back button left from an earlier screen) and its cards.
  await page.locator('.navbar .back').waitFor({ state: 'detached' });
  await page.locator('.navbar button[aria-label="Settings"]').waitFor();
  await page.locator('.cell', { hasText: 'Lisbon' }).waitFor();
  // Start where a person starts: at the top of the document.
  await page.evaluate(() => {
    document.body.tabIndex = -1;
    document.body.focus();
  });
  const order = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => {
      const a = document.activeElement;
      if (a.matches('.cell')) return 'card:' + a.querySelector('.Toolbar .label').textContent;
      return a.getAttribute('aria-label') || a.textContent;
    }));
  }
  const at = (name) => order.indexOf(name);
  assert.ok(at('Settings') >= 0 && at('Add') >= 0, 'Tab order: ' + order.join(', '));
  assert.ok(at('Settings') < at('card:<b>&amp;') && at('card:<b>&amp;') < at('card:Alps') &&
            at('card:Alps') < at('card:Lisbon') && at('card:Lisbon') < at('Add'), 'Tab order: ' + order.join(', '));

  // Focus stays on the same card when another tab scrolls the (long) list: a new tree, redrawn.
  const watcher = await (await browser.newContext()).newPage();
  const other = await (await browser.newContext()).newPage();
  try {
    await watcher.goto(long.url);
    const card = watcher.locator('.cell', { hasText: 'Alps' });
    // Scroll to the top (again while the list is still being drawn at its last place),
    // until the list's top is drawn.
    await watcher.waitForFunction(() => {
      const t = document.querySelector('.table');
      if (t) t.scrollTop = 0;
      return Array.from(document.querySelectorAll('.cell')).some((c) => c.textContent.includes('Alps'));
    }, null, { polling: 100 });
    await networkSettled(watcher);
    await card.focus();
    const id = await card.getAttribute('data-id');
    await watcher.evaluate(() => { window.focusedBefore = document.activeElement; });
    await other.goto(long.url);
    await other.locator('.row').nth(2).waitFor();
    await other.locator('.table').evaluate((e) => { e.scrollTop = 3; });
    // The table drawn at the other tab's offset: the card, unchanged, is the same element,
    // still focused.
    await watcher.waitForFunction(() => document.querySelector('.table')?.dataset.off === '3');
    assert.equal(await watcher.evaluate(() => document.activeElement.dataset.id), id);
    assert.ok(await watcher.evaluate(() => document.activeElement === window.focusedBefore && window.focusedBefore.isConnected),
      'the focused card was drawn anew');
  } finally {
    await other.context().close();
    await watcher.context().close();
  }

  // Enter opens the trip's own screen; Esc comes back to the list.
  await page.locator('.cell', { hasText: 'Alps' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('.navbar').getByText('Alps').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.navbar').getByText('Tallify').waitFor();

  await page.locator('.navbar button[aria-label="Settings"]').focus();
  await page.keyboard.press('Enter');
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
  // Back from a screen pushed by a row, the focus is on that row again (not on the Back
  // button, Tabs away from where the person was).
  const onTop = () => page.locator('#phone > .level').last();
  const focusedText = () => page.evaluate(() => document.activeElement.textContent);
  await onTop().locator('.cell', { hasText: 'About' }).focus();
  await page.keyboard.press('Enter');
  await onTop().locator('.cell', { hasText: 'Rate Tallify' }).waitFor();
  // Esc on an alert that only informs (OK alone) closes it.
  await onTop().locator('.cell', { hasText: 'Rate Tallify' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('.alert').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.alert').waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
  await page.waitForFunction(() => document.activeElement.closest('.cell')?.textContent.includes('About'));
  // A switch toggled with Space keeps the focus.
  await onTop().locator('.cell', { hasText: 'Photos to camera roll' }).focus();
  await page.keyboard.press('Enter');
  const toggle = onTop().getByRole('switch');
  await toggle.focus();
  const was = await toggle.isChecked();
  await page.keyboard.press(' ');
  await page.waitForFunction((w) => document.querySelector('#phone > .level:last-child input.switch')?.checked === !w, was);
  assert.equal(await page.evaluate(() => document.activeElement.matches('input.switch')), true, await focusedText());
  await page.keyboard.press(' ');
  await page.waitForFunction((w) => document.querySelector('#phone > .level:last-child input.switch')?.checked === w, was);
  await page.keyboard.press('Escape');
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
  await page.waitForFunction(() => document.activeElement.closest('.cell')?.textContent.includes('Photos'));
  await page.keyboard.press('Escape');
  await page.locator('.navbar').getByText('Tallify').waitFor();
  await page.locator('.row').nth(2).waitFor();
});

test('history: the browser Back leaves settings for the trip list', async () => {
  const page = seeded.page;
  await page.locator('.navbar button[aria-label="Settings"]').click();
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
  await page.goBack();
  await page.locator('.navbar').getByText('Tallify').waitFor();
  await page.locator('.row').nth(2).waitFor();
});

test('history after a reload deep in the app: each Back one screen up, and the app kept while above its root', async () => {
  // A tab of its own: its history starts with the blank page a Back too many would show.
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  const onTop = () => page.locator('#phone > .level').last();
  const titled = (text) => onTop().locator('.navbar .title').getByText(text, { exact: true }).waitFor();
  try {
    await page.goto(seeded.url);
    await titled('Tallify');
    await page.locator('.navbar button[aria-label="Settings"]').click();
    await titled('Settings');
    await onTop().locator('.cell', { hasText: 'About' }).click();
    await onTop().locator('.cell', { hasText: 'Rate Tallify' }).waitFor();
    for (let reloads = 0; reloads < 2; reloads++) {
      await page.reload();
      await onTop().locator('.cell', { hasText: 'Rate Tallify' }).waitFor();
    }
    await page.goBack();
    await titled('Settings');
    await page.goBack();
    await titled('Tallify');
    await page.locator('.row').nth(2).waitFor();
    assert.equal(new URL(page.url()).port, String(seeded.port), 'still in the app');
    assert.equal(await page.evaluate(() => (history.state && history.state.tallify) || 0), 0, 'on the app\'s first entry');
  } finally {
    await context.close();
  }
});

test('another tab\'s change reaches a page that does not poll, at once', async () => {
  const contexts = await Promise.all([0, 1].map(() => browser.newContext({ viewport: { width: 390, height: 844 } })));
  try {
    const [acting, watching] = await Promise.all(contexts.map(async (context) => {
      await context.addInitScript(withoutPolling);
      const page = await context.newPage();
      await page.goto(seeded.url);
      await page.locator('.navbar').getByText('Tallify').waitFor();
      return page;
    }));
    await acting.locator('.navbar button[aria-label="Settings"]').click();
    await acting.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
    await watching.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
    await acting.goBack();
    await watching.locator('.navbar').getByText('Tallify').waitFor();
  } finally {
    await Promise.all(contexts.map((c) => c.close()));
  }
});

test('errors: a double tap and two tabs acting in turn never show protocol words; the page follows', async () => {
  const page = seeded.page;
  // When the second tap names a button that is gone, the page drops it and fetches the tree
  // again; when the settings screen was drawn between the two clicks, the second lands on
  // it and nothing is refused. Either way the page settles on the settings screen.
  await page.locator('.navbar button[aria-label="Settings"]').dblclick();
  await page.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
  await networkSettled(page);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await assertNoProtocolWords(page, assert);

  const behind = await (await browser.newContext()).newPage();
  try {
    await behind.goto(seeded.url);
    await behind.locator('.navbar').getByText('Settings', { exact: true }).waitFor();
    await page.locator('.navbar .back').click();
    await page.locator('.row').nth(2).waitFor();
    // The second tab still shows settings: its tap is on a tree that is gone.
    await behind.locator('.navbar .back').click({ timeout: 2000 }).catch(() => {});
    await behind.locator('.navbar').getByText('Tallify').waitFor();
    await assertNoProtocolWords(behind, assert);
    await assertNoProtocolWords(page, assert);
  } finally {
    await behind.close();
  }
  assert.deepEqual(assetFailures, []);
});

const LOST_TRIP = 'Tallify was restarted; the trip you were entering was not saved';

test('restart with the page open: no input while the program is away, then every trip in view drawn', async () => {
  const home = tempDir('tallify-e2e-restart-');
  execFileSync(seedPath, ['--home', home, '--extra', '27'], { stdio: 'ignore' });
  let app = await startApp(home);
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  // No poll: the page learns of the stop from the program itself, not at a poll.
  await context.addInitScript(withoutPolling);
  const page = await context.newPage();
  // Ends the program; `typing` is on its way to it as it stops.
  const endApp = async (typing = '') => {
    const release = typing ? await holdNextEvent(page) : () => {};
    if (typing) await page.keyboard.type(typing);
    // The held event's end once let go: the request, or null when it failed. The page sends
    // one event at a time, so the first event request to end is the held one.
    const heldEnded = typing ? new Promise((resolve) => {
      const ended = (failed) => (request) => {
        if (!request.url().includes('/api/event')) return;
        page.off('requestfinished', onFinished);
        page.off('requestfailed', onFailed);
        resolve(failed ? null : request);
      };
      const onFinished = ended(false);
      const onFailed = ended(true);
      page.on('requestfinished', onFinished);
      page.on('requestfailed', onFailed);
    }) : null;
    const exited = new Promise((resolve) => app.proc.on('exit', resolve));
    app.proc.kill('SIGTERM');
    // The page notices, says so, and takes no input: what would be typed now could not be kept.
    await page.locator('#status').getByText('Connection lost', { exact: false }).waitFor();
    await page.waitForFunction(() => document.getElementById('phone').inert);
    release();
    await exited;
    if (heldEnded) {
      // The program, stopping, took none of it (refused, or the connection failed); what the
      // page shows is judged once it has had that answer.
      const request = await heldEnded;
      const response = request && (await request.response());
      assert.ok(!response || response.status() >= 300, `the stopping program took a held event (${response && response.status()})`);
    }
  };
  // Starts it again; the page says `sentence` then.
  const startAgain = async (sentence = 'Connected again') => {
    app = await start(appPath, home, apps, {}, app.port);
    await checkStore(storePathIn(home));
    await page.locator('#status').getByText(sentence, { exact: false }).waitFor();
    await page.locator('.navbar .title').getByText('Tallify', { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.getElementById('phone').inert), false);
  };
  try {
    await page.goto(app.url);
    await page.locator('.row').nth(2).waitFor();
    await networkSettled(page);
    // Started again on the same port while the list is shown: the new program, told the
    // page's height again, sends every card the list shows, down to its bottom. The card
    // that had the focus has it again.
    const focusedCard = () => page.evaluate(() => document.activeElement.closest('.row')?.querySelector('.Toolbar .label')?.textContent);
    await page.locator('.row').nth(1).locator('.cell').focus();
    assert.equal(await focusedCard(), 'Alps');
    await endApp();
    await startAgain();
    await page.waitForFunction(() => {
      const t = document.querySelector('.table');
      const rows = t ? Array.from(t.querySelectorAll('.row')) : [];
      return rows.length > 0 && Math.max(...rows.map((r) => r.getBoundingClientRect().bottom)) >= t.getBoundingClientRect().bottom - 1;
    });
    assert.equal(await focusedCard(), 'Alps');

    // A new trip's editor, its name half typed, when the program ends.
    await page.locator('button.FABButton').click();
    await page.locator('.navbar .title').getByText('New trip', { exact: true }).waitFor();
    const name = page.getByRole('textbox', { name: 'Name', exact: true });
    await name.pressSequentially('Ber');
    await programHolds(app.port, 'Ber');
    await endApp('lin');
    // Its refusal handled, the page takes back what it showed as typed.
    await page.waitForFunction((field) => field.value === 'Ber', await name.elementHandle(), { timeout: answerWaitMs }).catch(() => {});
    assert.equal(await name.inputValue(), 'Ber', 'what the program never took is not shown as typed');
    assert.equal(await name.evaluate((e) => e.readOnly), true, 'the field is read-only');
    await page.keyboard.type('lin');
    assert.equal(await name.inputValue(), 'Ber', 'nothing typed while the program is away');
    // The trip editor was open when the program ended: the page says its trip was not
    // saved, and the half-typed trip was not stored.
    await startAgain(LOST_TRIP);
    assert.equal(await page.locator('#status').textContent(), LOST_TRIP);
    assert.equal(await page.locator('.row .Toolbar .label', { hasText: /^Ber$/ }).count(), 0);
    // The editor is gone: what the person types on opens no trip.
    await typingOnAfterRestartPressesNothing(page, LOST_TRIP);
  } finally {
    await context.close();
  }
});

test('a restart while a first trip is typed in: what the person types on opens no new trip', async () => {
  const home = tempDir('tallify-e2e-restart-empty-');
  let app = await startApp(home);
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  await context.addInitScript(withoutPolling);
  const page = await context.newPage();
  try {
    await page.goto(app.url);
    await page.locator('button.FABButton').click();
    await page.getByRole('textbox', { name: 'Name', exact: true }).pressSequentially('Berlin');
    await programHolds(app.port, 'Berlin');
    const exited = new Promise((resolve) => app.proc.on('exit', resolve));
    app.proc.kill('SIGTERM');
    await page.waitForFunction(() => document.getElementById('phone').inert);
    await exited;
    app = await start(appPath, home, apps, {}, app.port);
    await page.locator('#status').getByText(LOST_TRIP, { exact: true }).waitFor();
    await typingOnAfterRestartPressesNothing(page, LOST_TRIP);
    assert.equal(await page.locator('.row').count(), 0, 'no trip');
  } finally {
    await context.close();
  }
});
