// Browser flows of the expense photo: `tallify` over the seeded Rome trip (LANG=en_US.UTF-8)
// with the fixture files photo.jpg (640x480), photo.png and text.jpg (plain text), driven
// like a user through one page: an expense made through the editor ("Hotel") gets a photo
// through the picker, shown on the photo screen and in the editor's row, while the list
// keeps the icon its name picks (the house); a file that
// is not a picture is refused on the picker; on a touch-first device the camera is offered
// and its photo alone is copied into the app home's Pictures. The photo screen and the
// picker pass the accessibility check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, allViewports,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let fixtures;
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible, type } = screenActions(() => page);

// The copies in the app home's Pictures (the camera roll).
function pictures() {
  const dir = join(home, 'Pictures');
  return existsSync(dir) ? readdirSync(dir).map((name) => readFileSync(join(dir, name))) : [];
}

// Waits until the photo `img` (a locator) has loaded and answers its natural size.
async function loaded(img) {
  await img.waitFor();
  await page.waitForFunction((e) => e.complete && e.naturalWidth > 0, await img.elementHandle());
  return img.evaluate((e) => [e.naturalWidth, e.naturalHeight]);
}

// The list's row of the expense `name` once it shows the icon `icon`, loaded, and no photo.
async function listShowsIcon(name, icon) {
  await loaded(row(name).locator(`img[src*="${icon}"]`));
  assert.equal(await row(name).locator('img.photo').count(), 0, `no photo in the list's row of ${name}`);
}

// The editor's photo row: the one showing the film icon or the photo's thumbnail.
const photoRow = () => top().locator('.row', { has: page.locator('img[src*="icon_film"], img.photo') });

// From the trip list, Rome's expense list.
async function openRome() {
  await card('Rome').locator('.cell').click();
  await title('Expenses');
}

// From Rome's list, the photo screen of the expense `name`.
async function openPhotoScreen(name) {
  await tapRow(name);
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await photoRow().locator('.cell').click();
  await title('Photo');
}

// On the photo screen, the picker through `button` ("Add photo" or "Take photo").
async function openPicker(button, heading) {
  await tapButton(button);
  await title(heading);
  await accessible('picker: ' + heading);
}

// A new page of its own browser context (`contextOptions`): it shows the screen the app
// shows, titled `heading`.
async function openPage(heading, contextOptions = {}) {
  if (page) await page.context().close();
  page = await (await browser.newContext(contextOptions)).newPage();
  await page.goto(app.url);
  await title(heading);
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  fixtures = mkdtempSync(join(tmpdir(), 'tallify-e2e-photo-fixtures-'));
  home = seededHome('tallify-e2e-photo-', ['--set', 'rome', '--fixtures', fixtures]);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  await openPage('Tallify');
});

after(() => endSuite(browser, apps, [home, fixtures]));

test('an expense made through the editor', async () => {
  await openRome();
  await page.locator('button.FABButton').click();
  await type('What was it?', 'Hotel');
  await tapButton('Save');
  await title('Who paid?');
  await tapRow('Anna');
  await type('Amount paid', '50');
  await tapButton('OK');
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await row('Hotel').waitFor();
});

test('a file that is not a picture is refused on the picker: no photo, nothing stored', async () => {
  await openPhotoScreen('Hotel');
  await accessible('photo screen without a photo', allViewports);
  assert.equal(await top().locator('.photoview').count(), 0);
  // A desktop has no camera to offer.
  assert.equal(await top().getByRole('button', { name: 'Take photo', exact: true }).isDisabled(), true);
  await openPicker('Add photo', 'Choose a picture');
  const input = top().locator('input[type=file]');
  assert.equal(await input.getAttribute('accept'), 'image/jpeg,image/png,image/webp');
  assert.equal(await input.getAttribute('capture'), null);
  await input.setInputFiles(join(fixtures, 'text.jpg'));
  const alert = page.locator('.alert');
  await alert.getByText('The file is not a picture, or it is damaged.').waitFor();
  assert.match(await alert.textContent(), /This file cannot be used/);
  await accessible('the picker\'s refusal');
  await tapButton('OK');
  await alert.waitFor({ state: 'detached' });
  // The picker stays open; cancelled, the screen still has no photo.
  await title('Choose a picture');
  await tapButton('Cancel');
  await title('Photo');
  assert.equal(await top().locator('.photoview').count(), 0);
  await tapButton('Cancel');
  await top().locator('img[src*="icon_film"]').waitFor();
  await tapButton('Save');
  await title('Expenses');
  assert.deepEqual(pictures(), []);
  await listShowsIcon('Hotel', 'icon_house');
});

test('a picked photo is shown, then in the editor\'s row; the list keeps the name\'s icon', async () => {
  await openPhotoScreen('Hotel');
  await openPicker('Add photo', 'Choose a picture');
  await top().locator('input[type=file]').setInputFiles(join(fixtures, 'photo.jpg'));
  await title('Photo');
  const shown = top().locator('.photoview img.photo');
  assert.deepEqual(await loaded(shown), [640, 480]);
  assert.equal(await shown.getAttribute('alt'), 'The expense\'s photo');
  await accessible('photo screen with a photo');
  // A double click shows the actual size, another fits it again.
  await top().locator('.photoview').dblclick();
  await page.waitForFunction(() => document.querySelector('.photoview img.photo')?.getBoundingClientRect().width === 640);
  await top().locator('.photoview').dblclick();
  await page.waitForFunction(() => document.querySelector('.photoview img.photo')?.getBoundingClientRect().width < 640);
  await tapButton('Save');
  const thumbnail = photoRow().locator('img.photo');
  assert.deepEqual(await loaded(thumbnail), [64, 64]);
  await tapButton('Save');
  await title('Expenses');
  await listShowsIcon('Hotel', 'icon_house');
  assert.deepEqual(pictures(), []);
});

test('a photo deleted in the editor comes back when the editor is cancelled', async () => {
  await openPhotoScreen('Hotel');
  await tapButton('Delete photo');
  const sheet = page.locator('.alert');
  await sheet.waitFor();
  await accessible('photo delete sheet');
  await sheet.getByRole('button', { name: 'Delete photo', exact: true }).click();
  await sheet.waitFor({ state: 'detached' });
  assert.equal(await top().locator('.photoview').count(), 0);
  await tapButton('Save');
  await top().locator('img[src*="icon_film"]').waitFor();
  // Cancel takes back the whole editing session, the photo's removal included.
  await tapButton('Cancel');
  await title('Expenses');
  await listShowsIcon('Hotel', 'icon_house');
  await tapRow('Hotel');
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  assert.deepEqual(await loaded(photoRow().locator('img.photo')), [64, 64]);
  await tapButton('Cancel');
  await title('Expenses');
});

test('on a touch-first device the camera is offered; only its photo goes to Pictures', async () => {
  // The page of a phone: its pointer is coarse.
  await openPage('Expenses', { hasTouch: true, isMobile: true, viewport: { width: 390, height: 780 } });
  assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), true);
  await top().locator('.navbar .back').click();
  await title('Tallify');
  // The setting is on where nobody has turned it off.
  await page.locator('.navbar button[aria-label="Settings"]').click();
  await title('Settings');
  await row('Photos to camera roll').getByText('On', { exact: true }).waitFor();
  await top().locator('.navbar .back').click();
  await title('Tallify');
  await openRome();

  await openPhotoScreen('Hotel');
  const camera = top().getByRole('button', { name: 'Take photo', exact: true });
  assert.equal(await camera.isDisabled(), false);
  await openPicker('Take photo', 'Take a photo');
  const input = top().locator('input[type=file]');
  assert.equal(await input.getAttribute('capture'), 'environment');
  await input.setInputFiles(join(fixtures, 'photo.jpg'));
  await title('Photo');
  await loaded(top().locator('.photoview img.photo'));
  await tapButton('Save');
  await loaded(photoRow().locator('img.photo'));
  await tapButton('Save');
  await title('Expenses');
  const copies = pictures();
  assert.equal(copies.length, 1);
  assert.ok(copies[0].equals(readFileSync(join(fixtures, 'photo.jpg'))));

  // A picture from the library is not copied.
  await openPhotoScreen('Hotel');
  await openPicker('Add photo', 'Choose a picture');
  await top().locator('input[type=file]').setInputFiles(join(fixtures, 'photo.png'));
  await title('Photo');
  assert.deepEqual(await loaded(top().locator('.photoview img.photo')), [320, 240]);
  await tapButton('Save');
  await loaded(photoRow().locator('img.photo'));
  await tapButton('Save');
  await title('Expenses');
  assert.equal(pictures().length, 1);
});
