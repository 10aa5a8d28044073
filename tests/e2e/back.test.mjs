// The browser's Back, and Esc outside a text field, never throw away what a person typed
// in an editor: with changes made since it opened, the editor stays with its text and the
// page says that Cancel discards and Save keeps them; without, it closes as Cancel does.
// The same after a reload of the page. Over the seeded list's "Alps" ("Hotel", "Dinner",
// "Repayment"; Anna and Bert), LANG=en_US.UTF-8.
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

const { top, title, card, accessible, type, tapButton } = screenActions(() => page);
const status = () => page.locator('#status');
const KEEPS = 'Cancel discards them, Save keeps them';

// The ways back a person has: the browser's Back, Esc with the focus outside a text field.
const GESTURES = {
  Back: () => page.goBack(),
  Esc: async () => {
    await top().locator('.navbar').getByRole('button', { name: 'Save' }).focus();
    await page.keyboard.press('Escape');
  },
};

// Makes the gesture `name` on an editor titled `editorTitle` that holds changes, and
// asserts that the editor stays, showing `text` in its field `field`, and that the page
// says why, where a person reads it.
async function keptOpen(name, editorTitle, field, text) {
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/event' &&
    r.request().postDataJSON().kind === 'back');
  await GESTURES[name]();
  await answered;
  await status().getByText(KEEPS, { exact: false }).waitFor({ timeout: answerWaitMs });
  const box = await status().boundingBox();
  const size = page.viewportSize();
  assert.ok(box && box.y + box.height <= size.height && box.x >= 0 && box.x + box.width <= size.width, name + ': said in the window');
  await title(editorTitle);
  assert.equal(await top().getByRole('textbox', { name: field, exact: true }).inputValue(), text, name + ': the text stays');
  await networkSettled(page);
  assert.equal(await top().locator('.navbar').getByRole('button', { name: 'Save' }).count(), 1, name + ': the editor stays');
  assert.equal(await top().getByRole('textbox', { name: field, exact: true }).inputValue(), text, name + ': its text too');
}

// Makes the gesture `name` on an editor without changes: it closes, back on `backTitle`.
async function closes(name, backTitle) {
  await GESTURES[name]();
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
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await accessible('the trip editor');
  await closes('Back', 'Expenses');
  await top().locator('.navbar .side.right button').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await type('Name', 'Alpine');
  for (const gesture of Object.keys(GESTURES)) await keptOpen(gesture, 'Alps', 'Name', 'Alpine');
  await page.reload();
  await top().getByRole('textbox', { name: 'Name', exact: true }).waitFor();
  await keptOpen('Back', 'Alps', 'Name', 'Alpine');
  await tapButton('Cancel');
  await title('Expenses');
  await top().locator('.navbar .title').getByText('Alps', { exact: true }).waitFor();
});
