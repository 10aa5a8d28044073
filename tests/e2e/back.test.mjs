// The browser's Back, and Esc outside a text field, never throw away what a person typed
// in an editor: with changes made since it opened, the editor stays with its text and the
// page says that Cancel discards them and what keeps them (Save, Done, OK); without, it
// closes as Cancel does. The same after a reload of the page. The sentence goes with the
// screen it was said for. A pushed screen that keeps what was typed goes back as it is,
// and says why when its check refuses a field. Over the seeded list's "Alps" ("Hotel",
// "Dinner", "Repayment"; Anna and Bert), LANG=en_US.UTF-8.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, networkSettled, assertNoProtocolWords, answerWaitMs,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let app;
let browser;
let page;

const { top, row, tapRow, title, card, accessible, type, tapButton } = screenActions(() => page);
const status = () => page.locator('#status');
const bar = () => top().locator('.navbar');
const field = (name) => top().getByRole('textbox', { name, exact: true });
// What the page says of an editor whose button `keeps` keeps its changes.
const keepsSentence = (keeps) => 'Your changes are not saved yet: Cancel discards them, ' + keeps + ' keeps them.';

// The ways back a person has: the browser's Back, Esc with the focus outside a text field
// (on the bar's button `keeps`).
const GESTURES = {
  Back: () => page.goBack(),
  Esc: async (keeps) => {
    await bar().getByRole('button', { name: keeps, exact: true }).focus();
    await page.keyboard.press('Escape');
  },
};

// Makes the gesture `gesture` (a function) and waits for the program's answer to the Back it sends.
async function backAnswered(gesture, kind = 'back') {
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/event' &&
    r.request().postDataJSON().kind === kind);
  await gesture();
  await answered;
}

// Asserts that the page says `sentence`, whole and inside the window, where a person reads it.
async function says(name, sentence) {
  await status().getByText(sentence, { exact: true }).waitFor({ timeout: answerWaitMs });
  const box = await status().boundingBox();
  const size = page.viewportSize();
  assert.ok(box && box.y + box.height <= size.height && box.x >= 0 && box.x + box.width <= size.width, name + ': said in the window');
}

// Makes the gesture `name` on an editor titled `editorTitle` ('': untitled) that holds
// changes, and asserts that the editor stays, showing `text` in its field `fieldName`, and
// that the page says why, naming the editor's button `keeps`.
async function keptOpen(name, editorTitle, fieldName, text, keeps = 'Save') {
  await backAnswered(() => GESTURES[name](keeps));
  await says(name, keepsSentence(keeps));
  if (editorTitle) await title(editorTitle);
  assert.equal(await field(fieldName).inputValue(), text, name + ': the text stays');
  await networkSettled(page);
  assert.equal(await bar().getByRole('button', { name: keeps, exact: true }).count(), 1, name + ': the editor stays');
  assert.equal(await field(fieldName).inputValue(), text, name + ': its text too');
}

// Makes the gesture `name` on an editor without changes: it closes, back on `backTitle`.
async function closes(name, backTitle, keeps = 'Save') {
  await GESTURES[name](keeps);
  await title(backTitle);
  assert.equal(await status().textContent(), '');
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-back-');
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  page = await screenActions(() => page).openList(browser, app.url);
  await card('Alps').locator('.cell').click();
  await title('Expenses');
});

after(() => endSuite(browser, apps, [home]));

test('a new expense: closed by Back and Esc while blank, kept by both once something is typed', async () => {
  for (const gesture of Object.keys(GESTURES)) {
    await top().getByRole('button', { name: 'Add', exact: true }).click();
    await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
    await accessible('a new expense');
    await closes(gesture, 'Expenses');
  }
  await top().getByRole('button', { name: 'Add', exact: true }).click();
  await type('What was it?', 'Taxi');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Alps', 'What was it?', 'Taxi');
  // Cancel discards, as the page said.
  await tapButton('Cancel');
  await title('Expenses');
  assert.equal(await top().locator('.row', { hasText: 'Taxi' }).count(), 0);
});

test('an edited expense: kept by Back and Esc, and by Back after a reload; Save keeps what was typed', async () => {
  for (const gesture of Object.keys(GESTURES)) {
    await top().locator('.row', { hasText: 'Hotel' }).first().locator('.cell').click();
    await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
    await closes(gesture, 'Expenses');
  }
  await top().locator('.row', { hasText: 'Hotel' }).first().locator('.cell').click();
  await type('What was it?', 'Hotel Roma');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Alps', 'What was it?', 'Hotel Roma');
  // A second Back in a row is kept as the first.
  await keptOpen('Back', 'Alps', 'What was it?', 'Hotel Roma');
  await page.reload();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await keptOpen('Back', 'Alps', 'What was it?', 'Hotel Roma');
  await assertNoProtocolWords(page, assert);
  await tapButton('Save');
  await title('Expenses');
  await top().locator('.row', { hasText: 'Hotel Roma' }).first().waitFor();
});

test('the trip editor: closed by Back while unchanged, kept once renamed, and Cancel discards', async () => {
  await top().locator('.navbar .side.right button').click();
  await bar().getByRole('button', { name: 'Save' }).waitFor();
  await accessible('the trip editor');
  await closes('Back', 'Expenses');
  await top().locator('.navbar .side.right button').click();
  await bar().getByRole('button', { name: 'Save' }).waitFor();
  await type('Name', 'Alpine');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Alps', 'Name', 'Alpine');
  await page.reload();
  await top().getByRole('textbox', { name: 'Name', exact: true }).waitFor();
  await keptOpen('Back', 'Alps', 'Name', 'Alpine');
  await tapButton('Cancel');
  await title('Expenses');
  await top().locator('.navbar .title').getByText('Alps', { exact: true }).waitFor();
});

// Opens the add menu of the screen on top and taps its item `name`.
async function menu(name) {
  await top().locator('.FABMenu > button.FABButton').click();
  await top().getByRole('button', { name, exact: true }).click();
}

const EMAIL = 'E-mail';

test('the member editor, opened on a trip member and new from the add menu: closed while unchanged, kept once typed in; Done keeps it; the trip editor\'s sentence goes with it', async () => {
  await top().locator('.navbar .side.right button').click();
  await bar().getByRole('button', { name: 'Save' }).waitFor();
  await tapRow('Who takes part');
  await title('Members');
  for (const gesture of Object.keys(GESTURES)) {
    await tapRow('Anna');
    await field(EMAIL).waitFor();
    await closes(gesture, 'Members', 'Done');
  }
  // An e-mail typed, then the focus taken off the field.
  await tapRow('Anna');
  await type(EMAIL, 'anna@example.org');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Anna', EMAIL, 'anna@example.org', 'Done');
  await tapButton('Done');
  await title('Members');
  await tapRow('Anna');
  await field(EMAIL).waitFor();
  assert.equal(await field(EMAIL).inputValue(), 'anna@example.org', 'Done kept the e-mail');
  await tapButton('Cancel');
  await title('Members');

  // A new member: closed while blank, kept once named; Cancel discards it.
  for (const gesture of Object.keys(GESTURES)) {
    await menu('New member');
    await field('Name').waitFor();
    await closes(gesture, 'Members', 'Done');
  }
  await menu('New member');
  await type('Name', 'Zed');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, '', 'Name', 'Zed', 'Done');
  await tapButton('Cancel');
  await title('Members');
  assert.equal(await row('Zed').count(), 0, 'Cancel discarded the new member');
  assert.equal(await row('Anna').count(), 1);

  // The trip editor holds the e-mail: its Back is refused and said so; the sentence is for
  // the trip editor alone, and goes once another screen is on top of it.
  await tapButton('Done');
  await title('Alps');
  await keptOpen('Back', 'Alps', 'Name', 'Alps');
  await tapRow('Who takes part');
  await title('Members');
  assert.equal(await status().textContent(), '', 'no sentence of the trip editor over its members');
  await tapButton('Done');
  await title('Alps');
  await tapButton('Cancel');
  await title('Expenses');
});

test('the member editor over the members list, and the group editor: closed while unchanged, kept once typed in; Done keeps it', async () => {
  await top().locator('.navbar .back').click();
  await title('Tallify');
  await page.locator('.navbar button[aria-label="Settings"]').click();
  await title('Settings');
  await tapRow('Members');
  await title('Members');
  for (const gesture of Object.keys(GESTURES)) {
    await tapRow('Bert');
    await field('Weight').waitFor();
    await closes(gesture, 'Members', 'Done');
  }
  await tapRow('Bert');
  await type('Weight', '2');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Bert', 'Weight', '2', 'Done');

  // The group editor, from the member editor's group picker.
  await tapRow('Group');
  await title('Group');
  await tapButton('Groups');
  await title('Groups');
  const GROUP = 'Name';
  for (const gesture of Object.keys(GESTURES)) {
    await tapButton('Add');
    await title('New group');
    await closes(gesture, 'Groups', 'Done');
  }
  await tapButton('Add');
  await title('New group');
  await type(GROUP, 'Club');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'New group', GROUP, 'Club', 'Done');
  await tapButton('Done');
  await title('Groups');
  await row('Club').waitFor();
  // Back from the pushed pickers keeps the member editor with its weight.
  await top().locator('.navbar .back').click();
  await title('Group');
  await top().locator('.navbar .back').click();
  await title('Bert');
  assert.equal(await field('Weight').inputValue(), '2');
  await tapButton('Done');
  await title('Members');
  await tapRow('Bert');
  await field('Weight').waitFor();
  assert.equal(await field('Weight').inputValue(), '2', 'Done kept the weight');
  await tapButton('Cancel');
  await title('Members');
  await top().locator('.navbar .back').click();
  await title('Settings');
  await top().locator('.navbar .back').click();
  await title('Tallify');
  await card('Alps').locator('.cell').click();
  await title('Expenses');
});

const commentRow = () => top().locator('.cell.ExpenseCommentCell');

test('a new payer\'s amount and an expense\'s comment: closed while unchanged, kept once typed in; OK and Done keep them; a share\'s fixed amount says why Back stays', async () => {
  await tapRow('Hotel');
  await field('What was it?').waitFor();
  const newPayer = async () => {
    await tapRow('Add payer');
    await title('Who paid?');
    await tapRow('Bert');
    await title('Bert');
  };
  for (const gesture of Object.keys(GESTURES)) {
    await newPayer();
    await closes(gesture, 'Alps', 'OK');
  }
  await newPayer();
  await type('Amount paid', '5');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Bert', 'Amount paid', '5', 'OK');
  await tapButton('OK');
  await title('Alps');
  // Bert's payment is among the expense's payers.
  await top().locator('.row', { has: page.locator('.label', { hasText: /^Bert$/ }) }).filter({ hasText: /^Bert ?5 EUR/ }).waitFor();

  for (const gesture of Object.keys(GESTURES)) {
    await commentRow().click();
    await title('Comment');
    await closes(gesture, 'Alps', 'Done');
  }
  await commentRow().click();
  await title('Comment');
  await type('Comment text', 'Late checkout');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Comment', 'Comment text', 'Late checkout', 'Done');
  await tapButton('Done');
  await title('Alps');
  await commentRow().getByText('Late checkout', { exact: true }).waitFor();

  // A share's screen keeps what is typed as it goes; a fixed amount left empty is refused,
  // and Back says why instead of doing nothing.
  const annaShare = top().locator('.row', { has: page.locator('.cell.DetailAndSubtitleCell') })
    .filter({ has: page.locator('.label', { hasText: /^Anna$/ }) });
  const fixedOn = top().getByRole('switch', { name: 'Fixed amount', exact: true, checked: true });
  const refusal = 'Back does not leave this screen yet: the marked field cannot be kept as it is. Correct it, then go back.';
  // The bar's own Back is a tap on its button, by the mouse or by Enter on it.
  const ways = [['Back', 'back', () => page.goBack()], ['Esc', 'back', async () => {
    await fixedOn.focus();
    await page.keyboard.press('Escape');
  }], ['the bar\'s Back', 'tap', () => top().locator('.navbar .back').click()], ['Enter on the bar\'s Back', 'tap', async () => {
    await top().locator('.navbar .back').focus();
    await page.keyboard.press('Enter');
  }]];
  for (const [name, kind, gesture] of ways) {
    await annaShare.locator('.cell').click();
    await title('Anna');
    if (await fixedOn.count() === 0) await top().getByRole('switch', { name: 'Fixed amount', exact: true }).click();
    await fixedOn.waitFor();
    await field('Amount').fill('');
    await networkSettled(page);
    await backAnswered(gesture, kind);
    await says(name, refusal);
    await networkSettled(page);
    await title('Anna');
    await type('Amount', '10');
    await top().locator('.navbar .back').click();
    await title('Alps');
    assert.equal(await status().textContent(), '', name + ': the refusal went with the share\'s screen');
  }
  await tapButton('Cancel');
  await title('Expenses');
});

test('the rate editor of a new main currency, opened by the trip editor: closed while unchanged, kept once typed in; Done keeps the rate', async () => {
  await top().locator('.navbar .side.right button').click();
  await bar().getByRole('button', { name: 'Save' }).waitFor();
  const rateEditor = async () => {
    await tapRow('Euro');
    await title('Choose a currency');
    await top().locator('.searchbar input').fill('gbp');
    await top().locator('.row', { has: page.locator('.label', { hasText: /^GBP$/ }) }).locator('.cell').click();
    await page.locator('.alert').waitFor();
    await tapButton('OK');
    await title('GBP to EUR');
  };
  for (const gesture of Object.keys(GESTURES)) {
    await rateEditor();
    await closes(gesture, 'Alps', 'Done');
    await row('Euro').waitFor();
  }
  await rateEditor();
  await type('1 EUR = GBP', '0.8');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'GBP to EUR', '1 EUR = GBP', '0.8', 'Done');
  await tapButton('Done');
  await title('Alps');
  await row('Pound Sterling').waitFor();
  await tapButton('Cancel');
  await title('Expenses');
});
