// Every row of a list reached by the keyboard alone: the program sends a table only the
// rows near its view, and Tab and Shift+Tab still go through all of them, one after the
// other, in their order, without the person scrolling first. Each row the focus reaches is
// shown (inside the table's view and the window) and named like the others. Keys pressed
// faster than rows are drawn (a key held down, a burst) are each taken, in their order.
// Over the seeded list of 30 trips ("<b>&amp;", "Alps", "Lisbon", then "Trip 1" .. "Trip
// 27"), Alps' 42 expenses ("Repayment", "Dinner", "Hotel", then "Expense 1" .. "Expense
// 39") and the expense editor of "Hotel", at a small phone's size and at a laptop's. A
// second window open on the list (another browser, or another tab) follows the walk without
// reporting any scrolling of its own, and the walk stays in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, networkSettled, answerWaitMs, holdNextEvent,
  swipeOpen, focusInList, fetchRouted,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let app;
let browser;
let page;
const homes = [];

const { top, title, card, accessible } = screenActions(() => page);

const TRIPS = ['<b>&amp;', 'Alps', 'Lisbon', ...Array.from({ length: 27 }, (_, i) => 'Trip ' + (i + 1))];
const SIZES = [[320, 568], [1440, 900]];

// Where the focus is, as a person sees it: the row it is in (its name: a trip card's title,
// a field's text, else the name its cell is announced by, else its first text), or null
// outside every row; whether the
// focused control is shown whole inside its table's view and the window; and the role and
// name a screen reader gives it.
function focusNow() {
  return page.evaluate(() => {
    const a = document.activeElement;
    const row = a && a.closest('#phone .row');
    if (!row) return { row: null, what: a ? a.tagName + ' ' + (a.getAttribute('aria-label') || a.textContent.trim()) : '' };
    const name = window.rowName(row);
    const box = a.getBoundingClientRect();
    const view = row.closest('.table').getBoundingClientRect();
    const shown = box.width > 0 && box.height > 0 && box.top >= view.top - 1 && box.bottom <= view.bottom + 1 &&
      box.top >= -1 && box.bottom <= innerHeight + 1 && box.left >= -1 && box.right <= innerWidth + 1;
    const role = a.getAttribute('role') || a.tagName.toLowerCase();
    const label = a.getAttribute('aria-label') || a.value || a.textContent.trim();
    return { row: name, shown, named: !!label, role };
  });
}

// Presses `key` and waits until the focus has moved off `from` (an element handle's
// description from focusNow), as a person watches it move; answers where it is now.
async function press(key) {
  const before = await page.evaluateHandle(() => document.activeElement);
  await page.keyboard.press(key);
  await page.waitForFunction((b) => document.activeElement !== b, before, { timeout: answerWaitMs });
  await before.dispose();
  return focusNow();
}

// Presses `key` until the focus leaves the rows of the screen on top (after having been in
// them), and answers the rows it was in, in order, one entry per row (a row's controls
// one after the other count once), and what it left them for. Fails on a focused row not
// shown or not named.
async function walk(key, limit = 200) {
  const rows = [];
  let inside = false;
  for (let i = 0; i < limit; i++) {
    const at = await press(key);
    if (at.row === null) {
      if (inside) return { rows, left: at.what };
      continue;
    }
    inside = true;
    assert.ok(at.shown, 'the focused control of "' + at.row + '" is shown');
    assert.ok(at.named, 'the focused control of "' + at.row + '" has a name');
    if (rows[rows.length - 1] !== at.row) rows.push(at.row);
  }
  throw new Error('the focus never left the rows: ' + rows.join(', '));
}

// Walks by `key` (see walk) and checks that the focus went through `rows`, in order: a walk
// that ends early says what the focus went to instead.
async function walkThrough(key, rows, message) {
  const walked = await walk(key);
  assert.deepEqual(walked.rows, rows, message + ' (the focus left the rows for ' + walked.left.slice(0, 80) + ')');
}

// Gives the page window.rowName(row), a row's name as focusNow gives it,
// window.aroundList(), the stops of Tab on the screen on top next to its list: the last one
// before its table, the first one after it, and how many stops each row drawn has, and
// window.heading(), the text of the heading of the screen on top.
function definePageHelpers() {
  return page.evaluate(() => {
    window.heading = () => {
      const headings = Array.from(document.querySelectorAll('#phone > .level')).pop().querySelectorAll('.navbar [role="heading"]');
      return headings.length ? headings[headings.length - 1].innerText.trim() : '';
    };
    window.rowName = (row) => {
      const title = row.querySelector('.Toolbar .label');
      const field = row.querySelector('input.field');
      const cell = row.querySelector('.cell[aria-label]');
      const first = Array.from(row.querySelectorAll('.label')).map((l) => l.textContent.trim()).find((t) => t);
      return title ? title.textContent.trim() : field ? field.value : cell ? cell.getAttribute('aria-label') : first || '';
    };
    window.aroundList = () => {
      const top = Array.from(document.querySelectorAll('#phone > .level')).pop();
      const table = top.querySelector('.table');
      const control = 'button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [tabindex="0"]';
      const stops = (e) => Array.from(e.querySelectorAll(control)).filter((c) => c.tabIndex >= 0 && c.checkVisibility());
      const outside = stops(top).filter((c) => !table.contains(c));
      const before = outside.filter((c) => table.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_PRECEDING).pop();
      const after = outside.find((c) => table.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING);
      const perRow = Array.from(table.querySelectorAll(':scope > .content > .row')).map((r) => stops(r).length);
      return { before, after, perRow: [...new Set(perRow)] };
    };
  });
}

// The names of the stops next to the list on top (see aroundList), and its stops per row.
function stopsAroundList() {
  return page.evaluate(() => {
    const { before, after, perRow } = window.aroundList();
    const name = (c) => c.getAttribute('aria-label') || c.textContent.trim();
    return { before: name(before), after: name(after), perRow };
  });
}

// Focuses the stop `from` ('before' or 'after' the list on top) and from then on notes the
// rows the focus is in, in order (a row's controls one after the other count once).
function startWalk(from) {
  return page.evaluate((from) => {
    window.walked = [];
    window.onWalk = (ev) => {
      const row = ev.target.closest && ev.target.closest('#phone .row');
      const name = row ? window.rowName(row) : null;
      if (name !== null && window.walked[window.walked.length - 1] !== name) window.walked.push(name);
    };
    document.addEventListener('focusin', window.onWalk, true);
    window.aroundList()[from].focus();
  }, from);
}

// Stops noting the walk: the rows the focus was in, in order, and the stop it ended on.
function endWalk() {
  return page.evaluate(() => {
    document.removeEventListener('focusin', window.onWalk, true);
    const a = document.activeElement;
    return { rows: window.walked, at: a.getAttribute('aria-label') || a.textContent.trim() };
  });
}

// Presses `key` `count` times without waiting for the page between presses, as a key held
// down or a burst of presses comes, from the stop `from` ('before' or 'after' the list on
// top); waits until the page is done with them. Answers the rows the focus was in, in
// order (a row's controls one after the other count once), and the stop it ended on.
async function burst(key, count, from) {
  await startWalk(from);
  for (let i = 0; i < count; i++) await page.keyboard.press(key);
  await networkSettled(page);
  return endWalk();
}

// Goes through the list on top, `rows`, in bursts at each size: Tab from the stop before
// the list to the one after it, and Shift+Tab back, every row reached in its order.
async function burstsThrough(rows, what) {
  for (const [width, height] of SIZES) {
    const size = what + ' at ' + width + 'x' + height;
    await page.setViewportSize({ width, height });
    await networkSettled(page);
    const { before, after, perRow } = await stopsAroundList();
    assert.equal(perRow.length, 1, size + ': as many stops in every row: ' + perRow);
    const count = rows.length * perRow[0] + 1;
    assert.deepEqual(await burst('Tab', count, 'before'), { rows, at: after }, size + ': Tab');
    assert.deepEqual(await burst('Shift+Tab', count, 'after'), { rows: [...rows].reverse(), at: before },
      size + ': Shift+Tab');
  }
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-keyboard-', ['--extra', '27', '--expenses', '39']);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8', TZ: 'UTC' });
  browser = await launchChromium();
  page = await screenActions(() => page).openList(browser, app.url);
  await definePageHelpers();
});

after(() => endSuite(browser, apps, [home, ...homes]));

test('Tab and Shift+Tab go through every card of a list of 30 trips in order, each once', async () => {
  for (const [width, height] of SIZES) {
    const size = width + 'x' + height;
    await page.setViewportSize({ width, height });
    await networkSettled(page);
    // From the bar above the list: down to the add button after it, then back up.
    await top().locator('.navbar').getByRole('button', { name: 'Settings' }).focus();
    await walkThrough('Tab', TRIPS, size + ': Tab');
    assert.deepEqual((await focusNow()).what, 'BUTTON Add', size + ': after the last card, the add button');
    await walkThrough('Shift+Tab', [...TRIPS].reverse(), size + ': Shift+Tab');
    assert.equal((await focusNow()).what, 'BUTTON Settings', size + ': before the first card, the bar');
    await accessible('the trip list walked by keyboard at ' + size, [[width, height]]);
  }
});

test('Tab pressed faster than the rows are drawn skips none', async () => {
  await page.setViewportSize({ width: 320, height: 568 });
  await networkSettled(page);
  await top().locator('.navbar').getByRole('button', { name: 'Settings' }).focus();
  for (let i = 0; i < 15; i++) await page.keyboard.press('Tab');
  await page.waitForFunction(() => {
    const label = document.activeElement.closest('.row')?.querySelector('.Toolbar .label');
    return label && label.textContent.trim() === 'Trip 12';
  }, null, { timeout: answerWaitMs });
  assert.ok((await focusNow()).shown);
  // The walk goes on from there.
  assert.equal((await press('Tab')).row, 'Trip 13');
  assert.equal((await press('Shift+Tab')).row, 'Trip 12');
});

// On a loaded machine the page may draw its next frame only after the next key: the scroll
// the browser made to show a focused row is then heard of after Shift+Tab has asked the
// program for the row above it. That position is older than the request; reported, it took
// the program's view back below the row asked for, and the focus, with no row of its own
// drawn, went to the screen's heading. Here the key comes in the same task as the focus, so
// the page hears of the scroll after the key every time, and the request's answer is held
// until the page's report of a scroll would have gone.
test('Shift+Tab pressed before the page hears that the focus scrolled its row into view walks on without reporting that scroll', async () => {
  await page.setViewportSize({ width: 320, height: 568 });
  await top().locator('.table').first().evaluate((t) => { t.scrollTop = 1050; });
  await networkSettled(page);
  const posted = [];
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/event', async (route) => {
    const { kind } = JSON.parse(route.request().postData());
    posted.push(kind);
    if (kind === 'reveal') await released;
    await route.continue().catch(() => {});
  });
  try {
    const { first, scrolled } = await page.evaluate(() => {
      const t = Array.from(document.querySelectorAll('#phone > .level')).pop().querySelector('.table');
      const row = t.querySelector(':scope > .content > .row');
      const stop = Array.from(row.querySelectorAll('button, [tabindex="0"]')).find((c) => c.tabIndex >= 0);
      const before = t.scrollTop;
      window.heardScroll = false;
      window.reportWouldHaveGone = false;
      // At each scroll event the page's listener comes first and, had it kept the scroll,
      // set its timer for the report (120 ms); a timer set after it with a longer delay
      // fires after it, however slow the machine, so the report would have gone by then.
      let after;
      t.addEventListener('scroll', () => {
        window.heardScroll = true;
        clearTimeout(after);
        after = setTimeout(() => { window.reportWouldHaveGone = true; }, 300);
      });
      stop.focus();
      const scrolled = t.scrollTop !== before;
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true }));
      return { first: window.rowName(row), scrolled };
    });
    assert.ok(scrolled, 'the first row drawn was cut off at the top, and its focus scrolled it into view');
    await page.waitForFunction(() => window.heardScroll, null, { timeout: answerWaitMs });
    await page.waitForFunction(() => window.reportWouldHaveGone, null, { timeout: answerWaitMs });
    release();
    const above = TRIPS[TRIPS.indexOf(first) - 1];
    await page.waitForFunction((name) => {
      const row = document.activeElement.closest('#phone .row');
      return row && window.rowName(row) === name;
    }, above, { timeout: answerWaitMs });
    await networkSettled(page);
    assert.deepEqual(posted.filter((k) => k === 'scroll' || k === 'reveal'), ['reveal'],
      'asked for "' + above + '" once, and reported no scrolling behind it');
    const at = await focusNow();
    assert.equal(at.row, above);
    assert.ok(at.shown, 'the focused row is shown');
    const [stands, off] = await top().locator('.table').first().evaluate((t) => [t.scrollTop, Number(t.dataset.off)]);
    assert.ok(Math.abs(stands - off) < 1, 'the list stands at the program\'s offset: ' + stands + ' against ' + off);
  } finally {
    release();
    await page.unroute('**/api/event');
  }
});

test('Tab and Shift+Tab pressed in a burst go through every card of 30 trips in order, none lost', async () => {
  await burstsThrough(TRIPS, 'the trip list');
});

test('Tab goes through every row of the expense editor, in order, and back', async () => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await top().locator('.table').first().evaluate((t) => { t.scrollTop = 0; });
  await networkSettled(page);
  await card('Alps').locator('.cell').click();
  await title('Expenses');
  await top().locator('.row', { hasText: 'Hotel' }).first().locator('.cell').click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await networkSettled(page);
  const date = await top().locator('.cell.ExpenseDateCell').innerText();
  const rows = ['Hotel', date.trim(), 'Anna', 'Add payer', 'Anna', 'Bert', 'Add participants', 'Comment', 'Photo', 'Place',
    'Delete expense'];
  for (const [width, height] of SIZES) {
    const size = width + 'x' + height;
    await page.setViewportSize({ width, height });
    await networkSettled(page);
    await top().locator('.navbar').getByRole('button', { name: 'Cancel' }).focus();
    await walkThrough('Tab', rows, size + ': Tab');
    await walkThrough('Shift+Tab', [...rows].reverse(), size + ': Shift+Tab');
    await accessible('the expense editor walked by keyboard at ' + size, [[width, height]]);
  }
  // A row's own control (a payer's delete control) keeps the focus through a drawing that
  // answers something else (here the window's new height), and Tab goes on from it.
  const minus = top().getByRole('button', { name: 'Delete payer Anna' }).first();
  await minus.focus();
  await page.setViewportSize({ width: 1440, height: 800 });
  await networkSettled(page);
  assert.equal(await minus.evaluate((e) => e === document.activeElement), true, 'the delete control keeps the focus');
  assert.equal((await press('Tab')).row, 'Add payer');
  await top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await title('Expenses');
});

test('Tab and Shift+Tab go through every one of 42 expenses in order, one at a time and in bursts', async () => {
  await title('Expenses');
  const expenses = ['Repayment', 'Dinner', 'Hotel', ...Array.from({ length: 39 }, (_, i) => 'Expense ' + (i + 1))];
  for (const [width, height] of SIZES) {
    const size = width + 'x' + height;
    await page.setViewportSize({ width, height });
    await networkSettled(page);
    const { after } = await stopsAroundList();
    await page.evaluate(() => window.aroundList().before.focus());
    await walkThrough('Tab', expenses, size + ': Tab');
    assert.equal((await focusNow()).what, 'BUTTON ' + after, size + ': after the last row');
    await walkThrough('Shift+Tab', [...expenses].reverse(), size + ': Shift+Tab');
    await accessible('the expense list walked by keyboard at ' + size, [[width, height]]);
  }
  await burstsThrough(expenses, 'the expense list');
});

// The rows of the screen on top whose delete control ("Delete payer Anna", a list's "More
// actions, Dinner") is named `prefix` and the row's name, by name, in their order.
async function deletable(prefix) {
  // A shown Delete carries its control's name too: the control alone counts its row.
  const labels = await top().getByRole('button', { name: prefix }).and(top().locator('.more'))
    .evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
  return labels.filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length));
}

// Deletes the row `name` whose delete control is named `prefix` and `name`, as a person
// does: by the keyboard (the control focused, Enter shows its Delete, which takes the focus,
// Enter; 'twice': Enter once more before the program answers) or by a tap on the control
// (a swipe in a list) and one on its Delete. Answers where the focus is once the row is
// gone, and whether it shows as the keyboard's focus.
async function deleteByHand(prefix, name, how) {
  const named = { name: prefix + name, exact: true };
  const control = top().getByRole('button', named).and(top().locator('.more'));
  const row = top().locator('.row').filter({ has: page.locator('.more[aria-label="' + prefix + name + '"]') });
  const shown = row.locator('button.delete');
  if (how !== 'tap') {
    await control.focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction((d) => d === document.activeElement && d.checkVisibility(), await shown.elementHandle());
    const release = how === 'twice' ? await holdNextEvent(page) : () => {};
    await page.keyboard.press('Enter');
    if (how === 'twice') await page.keyboard.press('Enter');
    release();
  } else {
    // A table being edited draws the control; a list's Delete shows by a swipe.
    if (await control.evaluate((c) => c.classList.contains('control'))) await control.click();
    else await swipeOpen(page, row);
    await shown.click();
  }
  await control.waitFor({ state: 'detached' });
  await networkSettled(page);
  return { ...(await focusNow()), ring: await page.evaluate(() => document.activeElement.matches(':focus-visible')) };
}

// Enter on the row with the focus opens its own screen (nothing closes), and its Back (or
// Cancel) comes back to the screen before, still open.
async function enterOpensTheRow() {
  const screen = await page.evaluate(() => window.heading());
  await page.keyboard.press('Enter');
  await page.waitForFunction((was) => window.heading() !== was, screen, { timeout: answerWaitMs });
  await top().locator('.navbar .side.left button').first().click();
  await page.waitForFunction((was) => window.heading() === was, screen, { timeout: answerWaitMs });
}

// Deletes rows named by `prefix` (see deletable) on the screen on top in turn, one for each
// of `hows` (how it is deleted): the first, a middle one, then the last. After each, that
// row alone is gone, and the focus is on the row that took its place (the add row `add`
// where it follows in the same section, `after`), else the one before it, else the add row:
// shown, there still after the next drawing, and Enter opens that row.
async function deleteInTurn(prefix, hows, add = null, after = false) {
  for (const [i, how] of hows.entries()) {
    const rows = await deletable(prefix);
    const at = i === 0 ? 0 : i === 1 ? Math.floor(rows.length / 2) : rows.length - 1;
    const expected = rows[at + 1] || (after ? add : rows[at - 1]) || add;
    const focus = await deleteByHand(prefix, rows[at], how);
    const step = '"' + prefix + rows[at] + '" by ' + how;
    assert.deepEqual(await deletable(prefix), rows.filter((_, j) => j !== at), step + ': that row alone gone');
    assert.equal(focus.row, expected, step + ': the focus on the row in its place');
    assert.ok(focus.shown && focus.named, step + ': the focused row shown');
    if (how !== 'tap') assert.ok(focus.ring, step + ': the focus shows');
    // The next drawing (here for the window's new height) leaves it there.
    const { height } = page.viewportSize();
    await page.setViewportSize({ width: 390, height: height === 800 ? 844 : 800 });
    await networkSettled(page);
    assert.equal((await focusNow()).row, expected, step + ': the focus still there after the next drawing');
    await enterOpensTheRow();
  }
}

test('a row deleted by the keyboard or a tap leaves the focus on the row in its place: the next Enter stays in the table', async () => {
  await onRowsSet('tallify-e2e-keyboard-rows-', deleteInEveryTable);
});

// A list whose last row is deleted keeps the focus: on what it shows in the rows' stead
// ("No expenses yet"), named so, not on a control of the bar; keys typed on press nothing.
// By the keyboard (the Delete key, then Enter) and by a swipe's Delete, every row of a
// trip's expenses.
test('a list whose last row is deleted by the keyboard or a swipe keeps the focus on the list, on what it shows instead', async () => {
  const listHome = seededHome('tallify-e2e-keyboard-emptied-');
  homes.push(listHome);
  const listApp = await startApp(appPath, listHome, apps, { LANG: 'en_US.UTF-8', TZ: 'UTC' });
  const suitePage = page;
  page = await screenActions(() => page).openList(browser, listApp.url);
  try {
    await page.setViewportSize({ width: 390, height: 844 });
    for (const [trip, how] of [['Lisbon', 'keyboard'], ['Alps', 'swipe']]) {
      await card(trip).locator('.cell').click();
      await title('Expenses');
      await networkSettled(page);
      const rows = top().locator('.table .row.swipes');
      for (let left = await rows.count(); left > 0; left--) {
        const row = rows.first();
        if (how === 'keyboard') {
          await row.locator('.cell').focus();
          await page.keyboard.press('Delete');
          await page.waitForFunction(() => document.activeElement && document.activeElement.matches('button.delete'));
          await page.keyboard.press('Enter');
        } else {
          await (await swipeOpen(page, row)).click();
        }
        await page.waitForFunction((n) => document.querySelectorAll('#phone > .level:last-child .table .row.swipes').length === n,
          left - 1, { timeout: answerWaitMs });
        await networkSettled(page);
      }
      const empty = top().getByRole('group', { name: /^No expenses yet/ });
      const onEmpty = async (when) => {
        const focus = await focusInList(page);
        assert.ok(focus.inList, trip + ' by ' + how + ', ' + when + ': the focus on the emptied list, not on ' + focus.name);
        assert.ok(await empty.isVisible(), 'what the list shows instead is named so');
        assert.ok(await empty.evaluate((e) => e === document.activeElement), 'the focus on what the list shows instead');
      };
      await onEmpty('the last row deleted');
      await page.keyboard.press('Enter');
      await page.keyboard.press(' ');
      await networkSettled(page);
      assert.equal(await page.locator('#phone > .level').count(), 1, 'no screen opened');
      await title('Expenses');
      await onEmpty('after Enter and a space');
      await top().locator('.navbar .back').click();
      await title('Tallify');
    }
  } finally {
    await page.context().close();
    page = suitePage;
  }
});

// Runs `flow` on a page of a program of its own, seeded with the rows set; the suite's own
// page, on the 30 trips, is given back for the tests after it.
async function onRowsSet(prefix, flow) {
  const rowsHome = seededHome(prefix, ['--set', 'rows']);
  homes.push(rowsHome);
  const rowsApp = await startApp(appPath, rowsHome, apps, { LANG: 'en_US.UTF-8', TZ: 'UTC' });
  const suitePage = page;
  page = await screenActions(() => page).openList(browser, rowsApp.url);
  try {
    await flow();
  } finally {
    await page.context().close();
    page = suitePage;
  }
}

// The flow of the test above, on the page of the program seeded with its rows.
async function deleteInEveryTable() {
  await page.setViewportSize({ width: 390, height: 844 });
  await definePageHelpers();
  await card('Oslo').locator('.cell').click();
  await title('Expenses');
  // A list deletes by a swipe's Delete, which its "More actions" shows too (Museum and
  // Dinner stay).
  await deleteInTurn('More actions, ', ['keyboard', 'twice', 'tap']);
  await top().locator('.row', { hasText: 'Dinner' }).first().locator('.cell').click();
  const name = top().getByRole('textbox', { name: 'What was it?' });
  await name.waitFor();
  await deleteInTurn('Delete payer ', ['twice', 'tap', 'keyboard'], 'Add payer', true);
  // The name being edited when a Delete is tapped does not take the focus back, then or at
  // the next drawing.
  await name.click();
  await deleteInTurn('Delete participant ', ['tap', 'keyboard', 'keyboard'], 'Add participants', true);
  const kept = async () => [await deletable('Delete payer '), await deletable('Delete participant ')];
  const left = await kept();
  assert.deepEqual(left.map((names) => names.length), [1, 1]);
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).click();
  await title('Expenses');
  await top().locator('.row', { hasText: 'Dinner' }).first().locator('.cell').click();
  await name.waitFor();
  assert.deepEqual(await kept(), left, 'the deletions kept');
  await top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await title('Expenses');

  // The trip's currencies, every one of them: the last one gone, the add row (in a section
  // of its own) takes the focus.
  await top().locator('.navbar .side.right button').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await top().locator('.row', { hasText: 'Rates against' }).first().locator('.cell').click();
  await title('Exchange rates');
  await deleteInTurn('Delete currency ', ['keyboard', 'twice', 'tap', 'keyboard'], 'Add a currency');
  assert.deepEqual(await deletable('Delete currency '), []);
}

// Opens a second page on the trip list beside the one walked, of the same size: in a
// browser context of its own (another browser, as far as the pages can tell) or as another
// tab of the walked page's browser. Answers it, and `scrolls()`: how many scroll events it
// has posted.
async function secondPage(sameBrowser) {
  const size = page.viewportSize();
  const other = sameBrowser ? await page.context().newPage() : await (await browser.newContext()).newPage();
  await other.setViewportSize(size);
  await other.goto(app.url);
  await other.locator('#phone > .level').last().locator('.navbar .title').getByText('Tallify', { exact: true }).waitFor();
  let posted = 0;
  other.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/event' && JSON.parse(r.postData()).kind === 'scroll') posted++;
  });
  // Each drawing from now on: where its list stands, and the program's offset it shows.
  await other.evaluate(() => {
    window.stood = [];
    new PerformanceObserver((list) => {
      if (!list.getEntries().some((m) => m.name === 'tallify-drawn')) return;
      const t = document.querySelector('#phone > .level .table');
      if (t) window.stood.push([Math.round(t.scrollTop), Math.round(Number(t.dataset.off))]);
    }).observe({ type: 'mark' });
  });
  await page.bringToFront();
  return { other, scrolls: () => posted };
}

// From the stop before the list on top, Tab pressed one press at a time, as a person does
// who reads each card: the next press 150 ms after the last, or as soon as the page has drawn
// again, whichever comes first (Shift+Tab: back from the stop after it). Answers the rows
// the focus was in, in order (a row's controls one after the other count once), and the
// stop it ended on.
async function pacedWalk(key = 'Tab') {
  const { perRow } = await stopsAroundList();
  const [from, to] = key === 'Tab' ? ['before', 'after'] : ['after', 'before'];
  await startWalk(from);
  for (let i = 0; i < TRIPS.length * perRow[0] + 1; i++) {
    await page.keyboard.press(key);
    await page.evaluate(() => new Promise((resolve) => {
      const drawn = new PerformanceObserver((list) => {
        if (list.getEntries().some((m) => m.name === 'tallify-drawn')) done();
      });
      const timer = setTimeout(() => done(), 150);
      function done() {
        drawn.disconnect();
        clearTimeout(timer);
        resolve();
      }
      drawn.observe({ type: 'mark' });
    }));
  }
  // The moves pressed ahead are made one after the other, each once its row is drawn: the
  // walk is over when the focus is on the stop past the list (where else it ends says what
  // went wrong).
  await page.waitForFunction((to) => document.activeElement === window.aroundList()[to], to, { timeout: answerWaitMs })
    .catch(() => {});
  await networkSettled(page);
  return endWalk();
}

test('a page that only shows the trip list while another walks it by Tab reports no scrolling of its own', async () => {
  await page.setViewportSize({ width: 320, height: 568 });
  // Each Back once its screen is gone: a second tap before the list is drawn finds the Back
  // it taps gone.
  while (await top().locator('.navbar .back').count()) {
    const screen = await page.evaluate(() => window.heading());
    await top().locator('.navbar .back').click();
    await page.waitForFunction((was) => window.heading() !== was, screen, { timeout: answerWaitMs });
  }
  await title('Tallify');
  await top().locator('.table').first().evaluate((t) => { t.scrollTop = 0; });
  await networkSettled(page);
  const { other, scrolls } = await secondPage(false);
  const otherCard = (name) => other.locator('.row', { has: other.locator('.Toolbar .label', { hasText: new RegExp('^' + name + '$') }) });
  try {
    // It follows the walk to the list's end and back, each drawing where the program's view was.
    await pacedWalk('Tab');
    await otherCard('Trip 27').waitFor();
    await pacedWalk('Shift+Tab');
    await otherCard('Alps').waitFor();
    await networkSettled(other);
    assert.equal(scrolls(), 0, 'scroll events posted by the page nobody touched');
    const stood = await other.evaluate(() => window.stood);
    assert.ok(stood.length > 1, 'it followed: ' + JSON.stringify(stood));
    assert.deepEqual(stood.filter(([top, off]) => Math.abs(top - off) > 1), [], 'drawn away from the program\'s view');
  } finally {
    await other.context().close();
  }
});

test('Tab one press at a time goes through the 30 trips in order beside another browser or another tab on the list', async () => {
  await page.setViewportSize({ width: 320, height: 568 });
  for (const sameBrowser of [false, true]) {
    const beside = sameBrowser ? 'beside another tab' : 'beside another browser';
    await top().locator('.table').first().evaluate((t) => { t.scrollTop = 0; });
    await networkSettled(page);
    const { other } = await secondPage(sameBrowser);
    try {
      const { after } = await stopsAroundList();
      assert.deepEqual(await pacedWalk(), { rows: TRIPS, at: after }, beside + ': every trip once, in order');
    } finally {
      if (sameBrowser) await other.close(); else await other.context().close();
    }
  }
});

// The row the focus is in: its name (see rowName), the name of the row's delete or insert
// control (which tells a payer's row from a participant's), and the focused control's name
// ('its cell' for the row's cell).
function focusedRow() {
  return page.evaluate(() => {
    const a = document.activeElement;
    const row = a.closest('#phone .row');
    const own = row && row.querySelector(':scope > .more, :scope > .insert');
    return {
      row: row ? window.rowName(row) : null,
      control: own ? own.getAttribute('aria-label') : null,
      focused: a.matches('.cell') ? 'its cell' : a.getAttribute('aria-label') || a.textContent.trim(),
    };
  });
}

// Presses Enter on the focused row, which opens its own screen; there presses `leave` (the
// name of the bar's button: "Back", "Done", ...) by the keyboard, and waits for the screen
// before to be drawn again.
async function enterAndLeave(leave) {
  const screen = await page.evaluate(() => window.heading());
  await page.keyboard.press('Enter');
  await page.waitForFunction((was) => window.heading() !== was, screen, { timeout: answerWaitMs });
  await networkSettled(page);
  const button = leave === 'Back' ? top().locator('.navbar .side.left button').first()
    : top().locator('.navbar').getByRole('button', { name: leave, exact: true });
  await button.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction((was) => window.heading() === was, screen, { timeout: answerWaitMs });
  await networkSettled(page);
}

// Each person's row of a table: its cell focused, Enter opens the person's own screen, and
// `leave` there comes back with the focus on the same person's row, whichever cell draws
// it now. `control(name)`: the name of the row's delete control.
async function backToEachPerson(people, control, leave) {
  for (const name of people) {
    const row = top().locator('.row').filter({ has: page.locator('.more[aria-label="' + control(name) + '"]') });
    await row.locator('.cell').focus();
    await enterAndLeave(leave);
    assert.deepEqual(await focusedRow(), { row: name, control: control(name), focused: 'its cell' },
      leave + ' from ' + control(name) + '\'s screen: the focus on that row\'s cell');
  }
}

test('the focus follows the person, not the cell: back on the same row after its own screen, on the add row after an add, on the row after a refused delete', async () => {
  await onRowsSet('tallify-e2e-keyboard-follow-', followPeople);
});

// The flow of the test above, on the page of the program seeded with the rows set.
async function followPeople() {
  const people = ['Anna', 'Bert', 'Carla', 'Dan'];
  await page.setViewportSize({ width: 390, height: 844 });
  await definePageHelpers();
  await card('Oslo').locator('.cell').click();
  await title('Expenses');
  // Dinner: all four pay and share.
  await top().locator('.row', { hasText: 'Dinner' }).first().locator('.cell').click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await networkSettled(page);
  await backToEachPerson(people, (name) => 'Delete payer ' + name, 'Back');
  await backToEachPerson(people, (name) => 'Delete participant ' + name, 'Back');

  // An add made through an add row's insert control: the focus comes back to that control,
  // which says what it adds.
  const insert = (what) => top().getByRole('button', { name: 'Insert ' + what, exact: true });
  await insert('payer').focus();
  assert.deepEqual(await focusedRow(), { row: 'Add payer', control: 'Insert payer', focused: 'Insert payer' });
  await page.keyboard.press('Enter');
  await title('Who paid?');
  await top().locator('.row', { hasText: 'Bert' }).first().locator('.cell').click();
  await top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
  await top().getByRole('textbox', { name: 'Amount paid' }).pressSequentially('5');
  await top().getByRole('button', { name: 'OK', exact: true }).click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await networkSettled(page);
  assert.deepEqual(await deletable('Delete payer '), [...people, 'Bert'], 'the payer added');
  assert.deepEqual(await focusedRow(), { row: 'Add payer', control: 'Insert payer', focused: 'Insert payer' },
    'after the add, the focus on the add row\'s insert control');
  // The same when OK is pressed before the amount's keystroke is answered (as on a busy
  // machine): its answer, held until OK is in the page's queue, is drawn with OK's.
  await page.keyboard.press('Enter');
  await title('Who paid?');
  await top().locator('.row', { hasText: 'Carla' }).first().locator('.cell').click();
  const paid = top().getByRole('textbox', { name: 'Amount paid' });
  await paid.waitFor();
  await networkSettled(page);
  let release;
  const okPressed = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/event', async (route) => {
    if (JSON.parse(route.request().postData()).kind !== 'edit') return route.continue();
    const answer = await fetchRouted(route);
    await okPressed;
    return route.fulfill({ response: answer });
  });
  await paid.pressSequentially('7');
  await top().getByRole('button', { name: 'OK', exact: true }).click();
  release();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await networkSettled(page);
  await page.unroute('**/api/event');
  assert.deepEqual(await deletable('Delete payer '), [...people, 'Bert', 'Carla'], 'the payer added');
  assert.deepEqual(await focusedRow(), { row: 'Add payer', control: 'Insert payer', focused: 'Insert payer' },
    'after an add whose keystroke was answered with its OK, the focus on the add row\'s insert control');
  // Dan shares no more, then is added again by the participants' insert control.
  const dan = top().locator('.more[aria-label="Delete participant Dan"]');
  await dan.click();
  await top().locator('button.delete[aria-label="Delete participant Dan"]').click();
  await dan.waitFor({ state: 'detached' });
  await insert('participants').focus();
  const editor = await page.evaluate(() => window.heading());
  await page.keyboard.press('Enter');
  await page.waitForFunction((was) => window.heading() !== was, editor, { timeout: answerWaitMs });
  await top().locator('.row', { hasText: 'Dan' }).first().locator('.cell').click();
  await top().locator('.navbar').getByRole('button', { name: 'Done', exact: true }).click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await networkSettled(page);
  assert.deepEqual(await deletable('Delete participant '), people, 'Dan shares again');
  assert.deepEqual(await focusedRow(), { row: 'Add participants', control: 'Insert participants',
    focused: 'Insert participants' }, 'after the add, the focus on the add row\'s insert control');
  await top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await title('Expenses');

  // The trip's members: Done in each one's editor comes back to that member's row; each one
  // pays, so a delete is refused, and after the alert's OK the focus is on that row again.
  await top().locator('.navbar .side.right button').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await top().locator('.row', { hasText: 'Who takes part' }).first().locator('.cell').click();
  await title('Members');
  await networkSettled(page);
  for (const name of people) {
    const row = top().locator('.row').filter({ has: page.locator('.more[aria-label="More actions, ' + name + '"]') });
    await row.locator('.cell').focus();
    await enterAndLeave('Done');
    assert.equal((await focusedRow()).row, name, 'Done in ' + name + '\'s editor: the focus on that row');
    await row.locator('.more').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction((d) => d === document.activeElement, await row.locator('button.delete').elementHandle());
    await page.keyboard.press('Enter');
    const alert = page.getByRole('alertdialog');
    await alert.getByText('Cannot remove', { exact: true }).waitFor();
    await page.waitForFunction(() => document.activeElement.closest('[role="alertdialog"]'));
    await page.keyboard.press('Enter');
    await alert.waitFor({ state: 'detached' });
    await networkSettled(page);
    assert.equal((await focusedRow()).row, name, 'the refused delete of ' + name + ': the focus back on that row');
  }
}

test('another window scrolling the list never moves the focus to another trip: a Tab walk beside it reaches every trip once, in order', async () => {
  await page.setViewportSize({ width: 320, height: 568 });
  await top().locator('.table').first().evaluate((t) => { t.scrollTop = 0; });
  await networkSettled(page);
  const { other } = await secondPage(false);
  const list = (p) => p.locator('#phone > .level').last().locator('.table').first();
  const moved = [];
  try {
    const { perRow, after } = await stopsAroundList();
    await startWalk('before');
    for (let i = 0; i < TRIPS.length * perRow[0] + 1; i++) {
      await page.keyboard.press('Tab');
      await networkSettled(page);
      if (i % 2 === 0) continue;
      // The other window scrolls the list a little (the focused trip stays in view) or far
      // (it leaves the rows drawn), up and down by turns; this one follows.
      const was = await focusedRow();
      const [off, most] = await list(page).evaluate((t) => [Number(t.dataset.off), Number(t.dataset.ch) - Number(t.dataset.vh)]);
      const by = [-300, 1500, 300, -1500][Math.floor(i / 2) % 4];
      const to = off + by >= 0 && off + by <= most ? off + by : Math.max(0, off - by);
      if (Math.abs(to - off) < 1) continue;
      await list(other).evaluate((t, to) => { t.scrollTop = to; }, to);
      await page.waitForFunction((was) => {
        const t = document.querySelector('#phone > .level:last-child .table');
        return t && Math.abs(Number(t.dataset.off) - was) >= 1;
      }, off, { timeout: answerWaitMs });
      await networkSettled(page);
      const now = await focusedRow();
      if (now.row !== null && now.row !== was.row) moved.push(was.row + ' -> ' + now.row);
    }
    await page.waitForFunction((to) => document.activeElement === window.aroundList()[to], 'after', { timeout: answerWaitMs })
      .catch(() => {});
    assert.deepEqual(moved, [], 'the other window\'s scrolling moved the focus to another trip');
    assert.deepEqual(await endWalk(), { rows: TRIPS, at: after }, 'every trip once, in order');
  } finally {
    await other.context().close();
  }
});
