// Browser flows of the trip editor: `tallify` over a fresh app home (LANG=en_US.UTF-8, so
// the default currency is USD), driven like a user through one page. The flows build on
// each other in order: create a trip, give it rates both ways and change its main currency,
// give it a main currency that has no rate yet, cancel a session of changes, read it back
// after the process was killed, delete it. Every screen reached passes the
// accessibility check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, killAndRestart, swipeOpen, allViewports,
  networkSettled, focusInList,
} from './support.mjs';
import { checkStore, storePathIn } from './storecheck.mjs';

const appPath = process.env.TALLIFY_APP;
const apps = [];
const dirs = [];
let home;
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible, details, backToList, type, rows, fieldOutOfPlace } =
  screenActions(() => page);
const openList = async () => { page = await screenActions(() => page).openList(browser, app.url); };

// Picks `code` in the currency picker on top by searching `search`.
async function pick(search, code) {
  await top().locator('.searchbar input').fill(search);
  await row(code).first().waitFor();
  await accessible('currency picker, searching');
  await top().locator('.row', { has: page.locator('.label', { hasText: new RegExp('^' + code + '$') }) }).locator('.cell').click();
}

// The rates of the trip currencies screen on top: each row's code and rate.
async function rates() {
  return (await rows()).filter((r) => /^[A-Z]{3} /.test(r)).map((r) => r.split(' ').slice(0, 2).join(' '));
}

// From the trip editor titled `trip`: the rates its exchange-rates screen shows, back again.
async function ratesOf(trip) {
  await tapRow('Rates against');
  await title('Exchange rates');
  const shown = await rates();
  await tapButton('Done');
  await title(trip);
  return shown;
}

before(async () => {
  assert.ok(appPath, 'TALLIFY_APP must name the program');
  home = seededHome('tallify-e2e-trips-', null);
  dirs.push(home);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  await openList();
});

after(() => endSuite(browser, apps, dirs));

test('create: a new trip in EUR is on top of the list, with no expenses', async () => {
  await page.locator('button.FABButton').click();
  await title('New trip');
  await accessible('trip editor, new trip', allViewports);
  await type('Name', 'Rome');
  await tapRow('US Dollar');
  await title('Choose a currency');
  await accessible('currency picker');
  await pick('eur', 'EUR');
  await title('Rome');
  assert.ok((await rows()).some((r) => r === 'EUR Euro'));
  await tapButton('Save');
  // A new trip opens at once: its own screen, then back to the list.
  await title('Expenses');
  await accessible('the trip\'s own screen');
  await backToList();
  const first = page.locator('.row').first();
  await first.getByText('Rome', { exact: true }).waitFor();
  assert.match(await first.textContent(), /EUR/);
  assert.match(await first.textContent(), /\b0\b/);
});

test('rates both ways, then a rebase onto another main currency', async () => {
  await details('Rome');
  await accessible('trip editor, existing trip');
  await tapRow('Rates against');
  await title('Exchange rates');
  await accessible('trip currencies');
  await top().getByRole('button', { name: 'Insert' }).click();
  await pick('usd', 'USD');
  await title('USD to EUR');
  await accessible('rate editor');
  const forward = top().locator('input.field').nth(0);
  const backward = top().locator('input.field').nth(1);
  assert.equal(await forward.getAttribute('aria-label'), '1 EUR = USD');
  assert.deepEqual(await fieldOutOfPlace('1 EUR = USD', '1 EUR ='), []);
  await forward.fill('');
  await forward.pressSequentially('1.1');
  await page.waitForFunction(() => /^0\.909/.test(document.querySelectorAll('#phone > .level:last-child input.field')[1]?.value));
  await top().locator('.navbar .back').click();
  await title('Exchange rates');
  await top().getByRole('button', { name: 'Insert' }).click();
  await pick('jpy', 'JPY');
  await title('JPY to EUR');
  await backward.fill('');
  await backward.pressSequentially('0.00625');
  await page.waitForFunction(() => document.querySelectorAll('#phone > .level:last-child input.field')[0]?.value === '160');
  await top().locator('.navbar .back').click();
  await title('Exchange rates');
  assert.deepEqual((await rows()).slice(0, 2),
    ['USD 1.1 1 EUR = 1.1 USD\n1 USD = 0.9091 EUR', 'JPY 160 1 EUR = 160 JPY\n1 JPY = 0.0063 EUR']);
  await tapButton('Done');
  await title('Rome');
  await row('Rates against').getByText('2', { exact: true }).waitFor();
  await tapRow('Euro');
  await pick('usd', 'USD');
  await page.locator('.alert').waitFor();
  await accessible('rebase question');
  await tapButton('OK');
  await title('Rome');
  await row('US Dollar').waitFor();
  assert.deepEqual(await ratesOf('Rome'), ['EUR 0.9091', 'JPY 145.4545']);
  await tapButton('Save');
  await title('Expenses');
  await backToList();
});

test('a main currency without a rate asks for one: Cancel keeps the old one, Done rebases', async () => {
  await details('Rome');
  await tapRow('US Dollar');
  await title('Choose a currency');
  await pick('gbp', 'GBP');
  await page.locator('.alert').waitFor();
  await tapButton('OK');
  await title('GBP to USD');
  await accessible('rate editor of a new main currency');
  await tapButton('Cancel');
  await title('Rome');
  await row('US Dollar').waitFor();
  await row('Rates against').getByText('2', { exact: true }).waitFor();

  await tapRow('US Dollar');
  await pick('gbp', 'GBP');
  await page.locator('.alert').waitFor();
  await tapButton('OK');
  await title('GBP to USD');
  const forward = top().locator('input.field').nth(0);
  assert.equal(await forward.getAttribute('aria-label'), '1 USD = GBP');
  await forward.fill('');
  await forward.pressSequentially('0.8');
  await page.waitForFunction(() => document.querySelectorAll('#phone > .level:last-child input.field')[1]?.value === '1.25');
  await tapButton('Done');
  await title('Rome');
  await row('Pound Sterling').waitFor();
  await row('Rates against').getByText('3', { exact: true }).waitFor();
  // Every rate now counts against GBP: the candidate turned round (1 GBP = 1.25 USD), the
  // others rebased by it; sorted by the currencies' names.
  assert.deepEqual(await ratesOf('Rome'), ['EUR 1.1364', 'USD 1.25', 'JPY 181.8182']);
  await tapButton('Save');
  await title('Expenses');
  await backToList();
  assert.match(await card('Rome').textContent(), /Currency: GBP/);
});

test('Cancel reverts a rename, a deleted rate and a new main currency', async () => {
  await details('Rome');
  await type('Name', 'Roma');
  await tapRow('Rates against');
  await title('Exchange rates');
  await (await swipeOpen(page, row('JPY'))).click();
  await row('JPY').waitFor({ state: 'detached' });
  assert.deepEqual(await rates(), ['EUR 1.1364', 'USD 1.25']);
  await tapButton('Done');
  await title('Roma');
  await row('Rates against').getByText('2', { exact: true }).waitFor();
  await tapRow('Pound Sterling');
  await pick('eur', 'EUR');
  await page.locator('.alert').waitFor();
  await tapButton('OK');
  await title('Roma');
  await row('Euro').waitFor();
  await tapButton('Cancel');
  await title('Expenses');
  await backToList();
  await card('Rome').waitFor();
  assert.equal(await card('Roma').count(), 0);
  assert.match(await card('Rome').textContent(), /Currency: GBP/);

  await details('Rome');
  await row('Pound Sterling').waitFor();
  await row('Rates against').getByText('3', { exact: true }).waitFor();
  assert.deepEqual(await ratesOf('Rome'), ['EUR 1.1364', 'USD 1.25', 'JPY 181.8182']);
  await tapButton('Cancel');
  await title('Expenses');
  await backToList();
});

test('stored: after SIGKILL a new process over the same home shows exactly what was saved', async () => {
  app = await killAndRestart(app, page, appPath, home, apps, { LANG: 'en_US.UTF-8' });
  await openList();
  await page.locator('.row').first().getByText('Rome', { exact: true }).waitFor();
  assert.equal(await page.locator('.row').count(), 1);
  assert.match(await page.locator('.row').first().textContent(), /Currency: GBP/);
  await details('Rome');
  assert.deepEqual(await ratesOf('Rome'), ['EUR 1.1364', 'USD 1.25', 'JPY 181.8182']);
  await tapButton('Cancel');
  await title('Expenses');
  await backToList();
});

test('delete: the trip is gone from the list, the empty card shows', async () => {
  await details('Rome');
  await tapRow('Delete');
  await page.locator('.alert').waitFor();
  await accessible('delete sheet');
  await tapButton('Delete trip');
  await page.getByText('No trips yet').waitFor();
  assert.equal(await page.locator('.row').count(), 0);
  await accessible('empty trip list');
});

// The six taps a person makes with trips in the list: open one, Back, Add, Cancel; then Add,
// a name, Save. The list shows the trips the store holds, never an empty card more, and
// the trip typed next is listed and stored; nothing is answered with a server error.
test('after a trip was opened, a cancelled New trip leaves the list as it was and the next trip is saved', async () => {
  const seeded = seededHome('tallify-e2e-trips-cancel-');
  dirs.push(seeded);
  let other = await startApp(appPath, seeded, apps, { LANG: 'en_US.UTF-8' });
  let otherPage;
  const person = screenActions(() => otherPage);
  const failures = [];
  const watch = (p) => p.on('response', (res) => {
    if (res.status() >= 500) failures.push(res.status() + ' ' + res.url());
  });
  otherPage = await person.openList(browser, other.url);
  watch(otherPage);
  // The names on the list's cards, as shown, top first; every card must show one.
  const shownTrips = async () => {
    await person.title('Tallify');
    return otherPage.locator('#phone > .level').last().locator('.row').evaluateAll((rows) => rows.map((r) => {
      const label = r.querySelector('.Toolbar .label');
      const box = label ? label.getBoundingClientRect() : null;
      return box && box.width > 0 && box.height > 0 ? label.textContent : '<empty card>';
    }));
  };
  const trips = ['<b>&amp;', 'Alps', 'Lisbon'];
  assert.deepEqual(await shownTrips(), trips);

  await person.card('Alps').locator('.cell').click();
  await person.title('Expenses');
  await person.backToList();
  await otherPage.locator('button.FABButton').click();
  await person.title('New trip');
  await person.tapButton('Cancel');
  assert.deepEqual(await shownTrips(), trips);
  await checkStore(storePathIn(seeded));

  await otherPage.locator('button.FABButton').click();
  await person.title('New trip');
  await person.type('Name', 'Lima');
  await person.tapButton('Save');
  await person.title('Expenses');
  await person.backToList();
  assert.deepEqual((await shownTrips()).sort(), ['Lima', ...trips].sort());
  assert.deepEqual(failures, []);

  // What the store holds: a new process over it lists the same.
  other = await killAndRestart(other, otherPage, appPath, seeded, apps, { LANG: 'en_US.UTF-8' });
  otherPage = await person.openList(browser, other.url);
  assert.deepEqual((await shownTrips()).sort(), ['Lima', ...trips].sort());
});

// By keys alone, "Delete trip" of a trip's editor: its sheet is named after the trip, shows
// no title and opens on its Cancel; Enter pressed twice, or held down, deletes nothing.
// Once a trip is deleted, the focus is on the trip in its place in the list, else the one
// before it.
test('Delete trip by keys: the sheet starts on Cancel, a second Enter or a held key deletes nothing, the focus lands on the trip in its place, else on the list', async () => {
  const seeded = seededHome('tallify-e2e-trips-delete-');
  dirs.push(seeded);
  const other = await startApp(appPath, seeded, apps, { LANG: 'en_US.UTF-8' });
  let keyPage;
  const person = screenActions(() => keyPage);
  keyPage = await person.openList(browser, other.url);
  const keys = keyPage.keyboard;
  const sheet = () => keyPage.locator('.alert');
  const cancel = () => sheet().getByRole('button', { name: 'Cancel', exact: true });
  const focused = (locator) => locator.evaluate((e) => e === document.activeElement || e.contains(document.activeElement));
  // The trip `name`'s editor, by keys, with the focus on its Delete row.
  const onDelete = async (name) => {
    await person.card(name).locator('.cell').focus();
    await keys.press('Enter');
    await person.title('Expenses');
    await person.top().locator('.navbar .side.right button').focus();
    await keys.press('Enter');
    await person.title(name);
    // The person aims at Delete once the editor is drawn whole, as a person sees it.
    await networkSettled(keyPage);
    await person.row('Delete').first().locator('.cell').focus();
  };
  // The sheet drawn, and the focus on its Cancel.
  const sheetOnCancel = async (name) => {
    await sheet().waitFor();
    await keyPage.waitForFunction(() => document.activeElement && !!document.activeElement.closest('.alert'));
    assert.ok(await focused(cancel()), 'the sheet opens on its Cancel');
    assert.equal(await keyPage.getByRole('alertdialog', { name: 'Delete trip ' + name, exact: true }).count(), 1, 'named after the trip');
    assert.equal(await sheet().locator('.atitle').count(), 0, 'no visible title');
  };

  await onDelete('Alps');
  await keys.press('Enter');
  await sheetOnCancel('Alps');
  await person.accessible('delete sheet named after its trip');
  // A second Enter presses Cancel: the editor stays, the trip too.
  await keys.press('Enter');
  await sheet().waitFor({ state: 'detached' });
  await person.title('Alps');
  // A held Enter: its repeats press nothing in the sheet drawn under it.
  await person.row('Delete').first().locator('.cell').focus();
  await keys.down('Enter');
  await sheetOnCancel('Alps');
  await keys.down('Enter');
  await keys.down('Enter');
  await keys.up('Enter');
  await networkSettled(keyPage);
  assert.equal(await sheet().count(), 1, 'the held key pressed nothing in the sheet');
  assert.ok(await focused(cancel()));
  // A new press of Enter is the person's own: Cancel.
  await keys.press('Enter');
  await sheet().waitFor({ state: 'detached' });
  await person.tapButton('Cancel');
  await person.title('Expenses');
  await person.backToList();
  await person.card('Alps').waitFor();

  // Deleted, Alps leaves its place to Lisbon, and Lisbon, the last, to the one before it.
  for (const [name, next] of [['Alps', 'Lisbon'], ['Lisbon', '<b>&amp;']]) {
    await onDelete(name);
    await keys.press('Enter');
    await sheetOnCancel(name);
    await sheet().getByRole('button', { name: 'Delete trip', exact: true }).focus();
    await keys.press('Enter');
    await person.title('Tallify');
    await person.card(name).waitFor({ state: 'detached' });
    await networkSettled(keyPage);
    assert.ok(await focused(person.card(next)), name + ' deleted: the focus is on ' + next);
  }

  // The only trip deleted, the list itself has the focus: what it shows in the trips' stead,
  // named so, not a control of the bar; keys typed on press nothing.
  await onDelete('<b>&amp;');
  await keys.press('Enter');
  await sheetOnCancel('<b>&amp;');
  await sheet().getByRole('button', { name: 'Delete trip', exact: true }).focus();
  await keys.press('Enter');
  await person.title('Tallify');
  await person.card('<b>&amp;').waitFor({ state: 'detached' });
  await networkSettled(keyPage);
  const emptyList = person.top().getByRole('group', { name: /^No trips yet/ });
  const onEmptyList = async (after) => {
    const at = await focusInList(keyPage);
    assert.ok(at.inList, 'the focus is on the emptied list ' + after + ', not on ' + at.name);
    assert.ok(await emptyList.isVisible(), 'what the list shows in the trips\' stead is named so');
    assert.ok(await focused(emptyList), 'the focus is on what the list shows ' + after);
  };
  await onEmptyList('once the only trip is deleted');
  await person.accessible('the trip list its only trip was deleted from');
  await keys.press('Enter');
  await keys.press(' ');
  await keys.type('x');
  await networkSettled(keyPage);
  assert.equal(await keyPage.locator('#phone > .level').count(), 1, 'no screen opened');
  await person.title('Tallify');
  await onEmptyList('after keys that press nothing');
});
