// Browser flows of a trip's own screen and its expense editor: `tallify` over the seeded
// Rome (EUR; trip members Anna 1, Bert 1, Carla 2; 1 EUR = 1.25 USD = 0.8 GBP; no expenses;
// LANG=en_US.UTF-8), driven like a user through one page. The flows build on each other in
// order: open the trip, add an expense through the editor's checks, edit it, cancel a
// session of changes, delete it and read that back after SIGKILL, then rename and delete
// the trip from its own screen. Every screen reached passes the accessibility check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, killAndRestart, programHolds, swipeOpen, allViewports,
  holdNextEvent, typingOnAfterRestartPressesNothing, answerWaitMs,
} from './support.mjs';
import { checkStore, storePathIn } from './storecheck.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible, backToList, type, rows, fieldOutOfPlace } =
  screenActions(() => page);
const openList = async () => { page = await screenActions(() => page).openList(browser, app.url); };
const alertBox = () => page.locator('.alert');
const tab = (name) => top().locator('.Bar').getByRole('button', { name, exact: true });

// The row of the table on top whose first label is `name` (a member, a payer).
const named = (name) => top().locator('.row', { has: page.locator('.label', { hasText: new RegExp('^' + name + '$') }) });

// The texts of the alert shown, then its button `button` tapped.
async function answerAlert(button) {
  await alertBox().waitFor();
  const text = { title: await alertBox().locator('.atitle').textContent(), message: await alertBox().locator('.amessage').textContent() };
  await alertBox().getByRole('button', { name: button, exact: true }).click();
  await alertBox().waitFor({ state: 'detached' });
  return text;
}

// The rows of the editor on top under its header `header` (the headers carry counts and
// names, so they are matched by their start).
async function section(header) {
  return top().locator('.table').first().evaluate((t, header) => {
    // In drawing order, by the places the server gave (the screen may still be sliding in).
    const items = Array.from(t.querySelectorAll('.header, .row')).sort((a, b) =>
      parseFloat(a.style.top) - parseFloat(b.style.top));
    const out = [];
    let inside = false;
    for (const i of items) {
      if (i.classList.contains('header')) {
        inside = i.textContent.trim().startsWith(header);
      } else if (inside) {
        out.push(Array.from(i.querySelectorAll('.label')).map((l) => l.textContent).filter((x) => x).join(' '));
      }
    }
    return out;
  }, header);
}

// The participants of the editor on top: name and share, the add row left out.
async function shares() {
  return (await section('Shared by')).filter((r) => r !== 'Add participants')
    .map((r) => r.split(' ').filter((w, i, all) => i === 0 || i >= all.length - 2).join(' '));
}

// The editor's payer row and participant row of the member `name`.
const byName = (name) => ({ has: page.locator('.label', { hasText: new RegExp('^' + name + '$') }) });
const payer = (name) => top().locator('.row', { has: page.locator('.cell.PayersCell') }).filter(byName(name));
const participant = (name) => top().locator('.row', { has: page.locator('.cell.DetailAndSubtitleCell') }).filter(byName(name));

// Whether the participant row of `name` in the editor on top is drawn yellow.
async function yellow(name) {
  const bg = await participant(name).locator('.cell').evaluate((c) => getComputedStyle(c).backgroundColor);
  return bg === 'rgb(255, 255, 177)';
}

// Opens Rome's own screen from the trip list.
async function openRome() {
  await card('Rome').locator('.cell').click();
  await title('Expenses');
  await top().locator('.navbar .title').getByText('Rome', { exact: true }).waitFor();
}

// From the trip's own screen, the editor of the expense `name`.
async function openExpense(name) {
  await named(name).first().locator('.cell').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await top().locator('.cell.PayersCell').first().waitFor();
}

// Types `amount` into the payer screen on top and taps OK, back in the editor.
async function payerAmount(amount, currency = null) {
  await top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
  if (currency) await tapButton(currency);
  await type('Amount paid', amount);
  await tapButton('OK');
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
}

// Today's date as the editor's date row shows it (short style) and as the list's section
// header does (medium style).
function today() {
  return new Date().toLocaleDateString('en-US', { year: '2-digit', month: 'numeric', day: 'numeric' });
}
function todayHeader() {
  return new Date().toLocaleDateString('en-US', { year: 'numeric', month: 'short', day: 'numeric' });
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-expenses-', ['--set', 'rome']);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  await openList();
});

after(() => endSuite(browser, apps, [home]));

test('open Rome: its name over "Expenses", two tabs, the empty card; the report tab and back', async () => {
  await openRome();
  assert.deepEqual(await top().locator('.navbar .title .label').allTextContents(), ['Rome', 'Expenses']);
  assert.deepEqual(await top().locator('.Bar > button').allTextContents(), ['Expenses', 'Report']);
  assert.equal(await tab('Expenses').getAttribute('aria-pressed'), 'true');
  await top().getByText('No expenses yet', { exact: true }).waitFor();
  await top().getByText('Tap + to enter what was paid, who paid it and who shares it.', { exact: true }).waitFor();
  await accessible('trip screen, no expenses');

  await tab('Report').click();
  await top().getByText('Balance by member', { exact: true }).waitFor();
  assert.equal(await tab('Report').getAttribute('aria-pressed'), 'true');
  await named('Carla').waitFor();
  await accessible('trip screen, report tab');
  await tab('Expenses').click();
  await top().getByText('No expenses yet', { exact: true }).waitFor();
  assert.equal(await tab('Expenses').getAttribute('aria-pressed'), 'true');
});

test('add: the checks lead through name, payers and the fixed shares to a saved expense', async () => {
  await top().getByRole('button', { name: 'Add', exact: true }).click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await named('Carla').waitFor();
  // A new expense: every trip member shares it by weight, nothing paid yet.
  assert.deepEqual(await shares(), ['Anna 0 EUR', 'Bert 0 EUR', 'Carla 0 EUR']);
  assert.equal(await row(today()).count(), 1);
  await accessible('expense editor, new expense', allViewports);
  await tapButton('Save');
  await alertBox().waitFor();
  await accessible('expense check alert');
  assert.deepEqual(await answerAlert('OK'), { title: 'Cannot save the expense', message: 'Please enter what the expense was.' });

  await type('What was it?', 'Dinner');
  // No payer yet: Save opens the payer flow.
  await tapButton('Save');
  await title('Who paid?');
  await top().getByText('Choose the member who paid', { exact: true }).waitFor();
  await accessible('payer list');
  await tapRow('Anna');
  await top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
  await top().getByText('Amount in EUR', { exact: true }).waitFor();
  // The label stands in the field's box beside the input, and the focused field keeps the
  // screen in place.
  assert.deepEqual(await fieldOutOfPlace('Amount paid', 'Amount in EUR'), []);
  await accessible('payer amount');
  await payerAmount('50');
  await payer('Anna').waitFor();
  assert.deepEqual(await section('Who paid'), ['Anna 50 EUR', 'Add payer']);

  await tapRow('Add payer');
  await title('Who paid?');
  await named('Carla').waitFor();
  assert.deepEqual(await rows(), ['Anna', 'Bert', 'Carla']);
  await tapRow('Bert');
  await tapButton('USD');
  await top().getByText('Amount in USD', { exact: true }).waitFor();
  await payerAmount('25');
  await payer('Bert').waitFor();
  assert.deepEqual(await section('Who paid'), ['Anna 50 EUR', 'Bert 25 USD', 'Add payer']);
  // 50 EUR + 25 USD at 1.25 = 70 EUR, shared 1 : 1 : 2.
  await top().locator('.header').getByText('Total: 70 EUR', { exact: true }).waitFor();
  assert.deepEqual(await shares(), ['Anna 17.5 EUR', 'Bert 17.5 EUR', 'Carla 35 EUR']);

  await participant('Carla').locator('.cell').click();
  await title('Carla');
  await accessible('share editor, by weight');
  await top().getByRole('switch', { name: 'Fixed amount' }).click();
  await top().getByRole('textbox', { name: 'Amount' }).waitFor();
  await accessible('share editor, fixed amount');
  await type('Amount', '100');
  await tapRow('Currency');
  await title('Choose a currency');
  await accessible('share currency picker');
  await top().locator('.row', { has: page.locator('.label', { hasText: /^GBP$/ }) }).locator('.cell').click();
  await title('Carla');
  await row('Currency').getByText('GBP', { exact: true }).waitFor();
  await top().locator('.navbar .back').click();
  await participant('Carla').getByText('100 GBP', { exact: true }).waitFor();
  // Carla's 100 GBP (125 EUR) is more than was paid: the weighted shares are nothing.
  assert.equal(await yellow('Anna'), true);
  assert.equal(await yellow('Bert'), true);
  assert.equal(await yellow('Carla'), false);
  // With weighted shares beside the fixed one the message shows what is left for them
  // (70 - 125), sign and all.
  await tapButton('Save');
  assert.deepEqual(await answerAlert('OK'),
    { title: 'Cannot save the expense', message: 'The fixed shares exceed what was paid by -55 EUR.' });

  await participant('Carla').locator('.cell').click();
  await title('Carla');
  await type('Amount', '8');
  await top().locator('.navbar .back').click();
  await participant('Carla').getByText('8 GBP', { exact: true }).waitFor();
  // 8 GBP = 10 EUR fixed; the other 60 EUR shared 1 : 1.
  assert.deepEqual(await shares(), ['Anna 30 EUR', 'Bert 30 EUR', 'Carla 10 EUR']);
  assert.equal(await yellow('Anna'), false);
  await accessible('expense editor, filled in');
  await tapButton('Save');

  await title('Expenses');
  await named('Dinner').waitFor();
  assert.deepEqual(await top().locator('.table .header').allTextContents(), [todayHeader()]);
  const dinner = await named('Dinner').locator('.label').allTextContents();
  assert.ok(dinner.includes('70 EUR'), dinner.join('|'));
  assert.ok(dinner.includes('3 participants'), dinner.join('|'));
  assert.ok(dinner.includes('Anna, Bert'), dinner.join('|'));
  // Two currencies paid: no amount in another currency beside the total.
  assert.ok(!dinner.some((t) => /USD|GBP/.test(t)), dinner.join('|'));
  await accessible('trip screen, one expense');
});

test('edit: Bert pays 30 USD, the total follows in the editor and in the list', async () => {
  await openExpense('Dinner');
  assert.deepEqual(await section('Who paid'), ['Anna 50 EUR', 'Bert 25 USD', 'Add payer']);
  await payer('Bert').locator('.cell').click();
  await top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
  await accessible('payer amount, existing payer');
  // An amount with more digits than the money type holds is refused with its own message,
  // drawn where a person reads it (the layout check: visible, inside its screen, not covered).
  await type('Amount paid', '9'.repeat(39));
  await programHolds(app.port, '9'.repeat(39));
  await top().getByRole('textbox', { name: 'Amount paid' }).press('Enter');
  await top().getByText('The amount has too many digits', { exact: true }).waitFor();
  await accessible('payer amount, too many digits');
  await type('Amount paid', '30');
  // Enter is the field's Return: it checks the amount, and a valid one shows no error.
  // The answer read is Enter's own: the program holding the keystrokes says nothing of
  // whether the page has their answers yet, and the first answer after this point may be one
  // of theirs, which would leave the check below to run before Enter was answered.
  await programHolds(app.port, '30');
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/event' &&
    r.request().postDataJSON().kind === 'return');
  await top().getByRole('textbox', { name: 'Amount paid' }).press('Enter');
  await (await answered).finished();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  assert.equal(await top().getByText('Please enter an amount above 0').count(), 0);
  await top().locator('.navbar .back').click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await top().locator('.header').getByText('Total: 74 EUR', { exact: true }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await named('Dinner').getByText('74 EUR', { exact: true }).waitFor();
});

test('Cancel undoes a deleted payer, a deleted participant and a rename', async () => {
  await openExpense('Dinner');
  await (await swipeOpen(page, payer('Anna'))).click();
  await payer('Anna').waitFor({ state: 'detached' });
  // Bert alone paid, in USD: the total is shown in his currency.
  await top().locator('.header').getByText('Total: 30 USD', { exact: true }).waitFor();
  await (await swipeOpen(page, participant('Bert'))).click();
  await participant('Bert').waitFor({ state: 'detached' });
  assert.deepEqual((await shares()).map((s) => s.split(' ')[0]), ['Anna', 'Carla']);
  await type('What was it?', 'Lunch');
  await tapButton('Cancel');
  await title('Expenses');
  await named('Dinner').getByText('74 EUR', { exact: true }).waitFor();
  assert.equal(await named('Lunch').count(), 0);

  await openExpense('Dinner');
  assert.equal(await top().getByRole('textbox', { name: 'What was it?' }).inputValue(), 'Dinner');
  assert.deepEqual(await section('Who paid'), ['Anna 50 EUR', 'Bert 30 USD', 'Add payer']);
  assert.deepEqual(await shares(), ['Anna 32 EUR', 'Bert 32 EUR', 'Carla 10 EUR']);
  await tapButton('Cancel');
  await title('Expenses');
});

test('SIGTERM with the editor open stores neither an unsaved edit nor a new expense', async () => {
  const endAndReopen = async () => {
    app = await killAndRestart(app, page, appPath, home, apps, { LANG: 'en_US.UTF-8' }, 'SIGTERM');
    await openList();
    await openRome();
  };
  // The payer's amount is written into the expense at once; only Save would keep it.
  await openExpense('Dinner');
  await payer('Bert').locator('.cell').click();
  await type('Amount paid', '40');
  await top().locator('.navbar .back').click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#phone > .level:last-child .header'))
    .some((h) => /^Total: /.test(h.textContent) && h.textContent !== 'Total: 74 EUR'));
  await endAndReopen();
  await named('Dinner').getByText('74 EUR', { exact: true }).waitFor();

  await top().getByRole('button', { name: 'Add', exact: true }).click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await type('What was it?', 'Taxi');
  await programHolds(app.port, 'Taxi');
  await endAndReopen();
  await named('Dinner').getByText('74 EUR', { exact: true }).waitFor();
  assert.equal(await named('Taxi').count(), 0);
});

test('a restart with a new expense open in the editor: the page says it was not saved, and fills in nothing', async () => {
  await top().getByRole('button', { name: 'Add', exact: true }).click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await type('What was it?', 'Taxi');
  await tapRow('Add payer');
  await title('Who paid?');
  await tapRow('Anna');
  await payerAmount('12');
  await payer('Anna').waitFor();
  await programHolds(app.port, 'Taxi');
  const name = top().getByRole('textbox', { name: 'What was it?' });
  await name.click();
  await page.keyboard.press('End');
  // A keystroke on its way when the program stops: the page learns of the stop from the
  // program, takes no more input, and does not leave the keystroke looking accepted.
  const release = await holdNextEvent(page);
  await page.keyboard.type(' ride');
  const exited = new Promise((resolve) => app.proc.on('exit', resolve));
  app.proc.kill('SIGTERM');
  await page.locator('#status').getByText('Connection lost', { exact: false }).waitFor();
  await page.waitForFunction(() => document.getElementById('phone').inert);
  assert.equal(await name.inputValue(), 'Taxi');
  release();
  await exited;
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' }, app.port);
  await checkStore(storePathIn(home));
  const said = 'Tallify was restarted; the expense you were entering was not saved';
  await page.locator('#status').getByText(said, { exact: true }).waitFor();
  await page.locator('#phone > .level').last().locator('.navbar .title').getByText('Tallify', { exact: true }).waitFor();
  // The editor is gone: what the person types on opens nothing, not the trip.
  await typingOnAfterRestartPressesNothing(page, said);
  await openRome();
  await named('Dinner').getByText('74 EUR', { exact: true }).waitFor();
  assert.equal(await named('Taxi').count(), 0);
  // The editor opened anew is empty: nothing of the lost expense is written back.
  await top().getByRole('button', { name: 'Add', exact: true }).click();
  assert.equal(await top().getByRole('textbox', { name: 'What was it?' }).inputValue(), '');
  await tapButton('Cancel');
  await title('Expenses');
});

test('delete: the sheet, the empty card, and still gone after SIGKILL', async () => {
  await openExpense('Dinner');
  // The delete row is the last, below the first screenful; the page draws the rows in view
  // only, and a tree already on its way may put the old offset back: scroll to the end again
  // each time the list leaves it, until the row shows.
  while (!(await row('Delete expense').count())) {
    const list = await top().locator('.table').first().elementHandle();
    await list.evaluate((t) => { t.scrollTop = t.scrollHeight; });
    await page.waitForFunction((t) => !t.isConnected || t.scrollTop + t.clientHeight < t.scrollHeight - 1 ||
      [...t.querySelectorAll('.row')].some((r) => r.textContent.includes('Delete expense')), list, { timeout: answerWaitMs });
  }
  await tapRow('Delete expense');
  await alertBox().waitFor();
  await accessible('expense delete sheet');
  await alertBox().getByRole('button', { name: 'Delete expense', exact: true }).click();
  await title('Expenses');
  await top().getByText('No expenses yet', { exact: true }).waitFor();
  assert.equal(await named('Dinner').count(), 0);

  app = await killAndRestart(app, page, appPath, home, apps, { LANG: 'en_US.UTF-8' });
  await openList();
  await openRome();
  await top().getByText('No expenses yet', { exact: true }).waitFor();
  assert.equal(await named('Dinner').count(), 0);
});

test('the trip editor from "…": a rename shows in the bar, a delete leaves the list without Rome', async () => {
  await top().locator('.navbar').getByRole('button', { name: 'More' }).click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await type('Name', 'Roma');
  await tapButton('Save');
  await title('Expenses');
  await top().locator('.navbar .title').getByText('Roma', { exact: true }).waitFor();

  await top().locator('.navbar').getByRole('button', { name: 'More' }).click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await tapRow('Delete');
  await alertBox().waitFor();
  await tapButton('Delete trip');
  await title('Tallify');
  await page.getByText('No trips yet').waitFor();
  assert.equal(await card('Roma').count(), 0);
  assert.equal(await card('Rome').count(), 0);
});
