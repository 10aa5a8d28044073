// A trip of 10,000 expenses, one a day, each under its day's header, and a list of 1,000
// trips: scrolled deep into either, what a person sees is the list at that place, whole:
// the headers and rows drawn there in order, each row under its own day, none over
// another, every text visible inside its row and not covered. The page is sent only what
// is in view, so each place is drawn from scratch.
//
// The store: the seeded three trips plus 997 "Trip N" after them; "Alps" holds "Hotel",
// "Dinner" and "Repayment" (today) and "Expense 1" .. "Expense 10000", Expense k dated k
// days before 2026-01-10 (LANG=en_US.UTF-8, TZ=UTC).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, screenActions, startApp, seededHome, endSuite, layoutFaults, networkSettled } from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const EXPENSES = 10000;
const apps = [];
let home;
let app;
let browser;
let page;

const { top, title, card } = screenActions(() => page);

// The header the list shows over Expense k: its day, as the app writes dates here.
function dayOf(k) {
  return new Date(Date.UTC(2026, 0, 10) - k * 86400000)
    .toLocaleDateString('en-US', { year: 'numeric', month: 'short', day: 'numeric', timeZone: 'UTC' });
}

// Scrolls the table on top to `share` of its length and waits until the page shows that
// place drawn: nothing more coming, and rows covering the view from its top to its bottom
// (or to the list's end).
async function scrollTo(share) {
  const table = top().locator('.table').first();
  await table.evaluate((t, share) => { t.scrollTop = Math.round((t.scrollHeight - t.clientHeight) * share); }, share);
  await networkSettled(page);
  await page.waitForFunction(() => {
    const t = Array.from(document.querySelectorAll('#phone > .level')).pop().querySelector('.table');
    const box = t.getBoundingClientRect();
    // At the end the page keeps room under the last row (for the add button).
    const end = Math.min(box.bottom, t.querySelector(':scope > .content').getBoundingClientRect().bottom);
    const rows = Array.from(t.querySelectorAll('.row')).map((r) => r.getBoundingClientRect());
    return rows.some((r) => r.top <= box.top + 30 && r.bottom > box.top) &&
      rows.some((r) => r.bottom >= end - 30 && r.top < box.bottom);
  }, null, { polling: 100 });
}

// What the table on top shows in its view, top to bottom: headers and rows, each with its
// text (a row: its labels' texts) and its box.
function shown() {
  return top().locator('.table').first().evaluate((t) => {
    const view = t.getBoundingClientRect();
    return Array.from(t.querySelectorAll(':scope > .content > .header, :scope > .content > .row'))
      .map((e) => {
        const b = e.getBoundingClientRect();
        const texts = e.classList.contains('row') ? Array.from(e.querySelectorAll('.label')) : [e];
        return { header: e.classList.contains('header'),
          text: texts.map((l) => l.textContent.trim()).filter((t) => t).join(' '),
          top: b.top, bottom: b.bottom, visible: b.height > 0 && getComputedStyle(e).visibility !== 'hidden' };
      })
      .filter((e) => e.bottom > view.top + 0.5 && e.top < view.bottom - 0.5)
      .sort((a, b) => a.top - b.top);
  });
}

// What a person cannot read or use there; the rows pass under the floating add button,
// which stays on top and takes the tap, as on the phone.
async function faults() {
  return (await layoutFaults(page)).filter((f) => !/ covered by (button\.[^ ]*FABButton|span\.icon\.material)[^ ]* "add"$/.test(f));
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-long-', ['--extra', '997', '--expenses', String(EXPENSES)]);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8', TZ: 'UTC' });
  browser = await launchChromium();
  page = await screenActions(() => page).openList(browser, app.url);
});

after(() => endSuite(browser, apps, [home]));

test('deep in a list of 1,000 trips: the cards in order, whole, none over another', async () => {
  for (const share of [0.5, 0.9, 1]) {
    await scrollTo(share);
    const where = `at ${share * 100} %`;
    const cards = (await shown()).filter((e) => !e.header);
    assert.ok(cards.length >= 2, `${where}: ${JSON.stringify(cards)}`);
    const numbers = cards.map((c) => Number((/^Trip (\d+) /.exec(c.text) || [])[1]));
    assert.ok(numbers.every((n) => n > 0), `${where}: ${cards.map((c) => c.text)}`);
    numbers.forEach((n, i) => i > 0 && assert.equal(n, numbers[i - 1] + 1, `${where}: ${numbers}`));
    cards.forEach((c, i) => i > 0 && assert.ok(c.top >= cards[i - 1].bottom - 0.5, `${where}: ${c.text} over the card above`));
    if (share === 1) assert.equal(numbers[numbers.length - 1], 997, 'the last trip at the end');
    assert.deepEqual(await faults(), [], where);
  }
  await scrollTo(0);
});

test('deep in a trip of 10,000 expenses: each row under its own day, in order, whole', async () => {
  await card('Alps').locator('.cell').click();
  await title('Expenses');
  await top().locator('.row', { hasText: 'Hotel' }).first().waitFor();
  for (const share of [0.37, 0.8, 1]) {
    await scrollTo(share);
    const where = `at ${share * 100} %`;
    const items = await shown();
    assert.ok(items.every((e) => e.visible), `${where}: ${JSON.stringify(items)}`);
    const rows = items.filter((e) => !e.header);
    assert.ok(rows.length >= 3, `${where}: ${JSON.stringify(items)}`);
    // One expense a day: a header, then its one row, day after day backwards.
    let previous = null;
    items.forEach((e, i) => {
      if (e.header) return;
      const k = Number((/^Expense (\d+) /.exec(e.text) || [])[1]);
      assert.ok(k > 0, `${where}: a row "${e.text}"`);
      if (previous !== null) assert.equal(k, previous + 1, `${where}: rows out of order: ${rows.map((r) => r.text)}`);
      previous = k;
      const header = items[i - 1];
      // The row cut at the top of the view may have its header above the view.
      if (!header) return;
      assert.ok(header.header, `${where}: "${e.text}" has no header above it`);
      assert.equal(header.text, dayOf(k), `${where}: "${e.text}" under the wrong day`);
      assert.ok(e.top >= header.bottom - 0.5, `${where}: "${e.text}" over its header`);
      const next = items[i + 1];
      if (next) assert.ok(next.top >= e.bottom - 0.5, `${where}: "${next.text}" over "${e.text}"`);
    });
    if (share === 1) assert.equal(previous, EXPENSES, 'the oldest expense at the end');
    assert.deepEqual(await faults(), [], where);
  }
});
