// Browser flows of members, groups, settings and about: `tallify` over the seeded store
// (Alps with Anna and Bert, Anna has paid; Lisbon with Carla; LANG=en_US.UTF-8), driven like
// a user through one page; contacts come from the vCard files of fixtures/, chosen through
// the contact picker's file input. The flows build on each other in order and end with a
// restart after SIGKILL that shows what was saved. Every screen reached passes the
// accessibility check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, killAndRestart, swipeOpen, checkLayout, layoutViewports,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const fixtures = join(import.meta.dirname, 'fixtures');
const apps = [];
let home;
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible, details, backToList, type, rows } = screenActions(() => page);
const openList = async () => { page = await screenActions(() => page).openList(browser, app.url); };
const alertBox = () => page.locator('.alert');

// The headers of the table on top with the rows under each: { header: [row, ...] }.
async function sections() {
  return top().locator('.table').first().evaluate((t) => {
    const out = {};
    const items = Array.from(t.querySelectorAll('.header, .row')).sort((a, b) =>
      a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    let current = '';
    for (const i of items) {
      if (i.classList.contains('header')) {
        current = i.textContent.trim();
        out[current] = out[current] || [];
      } else {
        (out[current] = out[current] || []).push(Array.from(i.querySelectorAll('.label')).map((l) => l.textContent).filter((x) => x).join(' '));
      }
    }
    return out;
  });
}

// The members a trip's card names, sorted (the card's line runs on into the total).
async function cardMembers(name) {
  return (await card(name).textContent()).match(/Members: (.*?)\d/)[1].split(', ').sort();
}

// The settings screen, from the trip list.
async function settings() {
  await page.locator('.navbar button[aria-label="Settings"]').click();
  await title('Settings');
}

// Types `text` into the `index`th field of the screen on top, after clearing it.
async function fill(index, text) {
  const field = top().locator('input.field').nth(index);
  await field.fill('');
  await field.pressSequentially(text);
}

// Opens the add menu of the screen on top and taps its item `name`.
async function menu(name) {
  await top().locator('.FABMenu > button.FABButton').click();
  await top().getByRole('button', { name, exact: true }).click();
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-members-');
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  await openList();
});

after(() => endSuite(browser, apps, [home]));

test('members of a new trip: new ones in a new group, one of another trip, two contacts', async () => {
  await page.locator('button.FABButton').click();
  await title('New trip');
  await type('Name', 'Oslo');
  await tapRow('Who takes part');
  await title('Members');
  await page.getByText('No members yet').waitFor();
  await accessible('trip members, empty');
  await top().locator('.FABMenu > button.FABButton').click();
  await top().getByRole('button', { name: 'From other trips', exact: true }).waitFor();
  await accessible('trip members, the add menu open');
  await top().getByRole('button', { name: 'New member', exact: true }).click();
  await top().getByRole('textbox').first().waitFor();
  await accessible('member editor, new member');
  await type('Name', 'Dora');
  await type('Weight', '2');
  await tapRow('Group');
  await top().locator('.navbar .back').waitFor();
  await title('Group');
  await accessible('group picker');
  await tapButton('Groups');
  await title('Groups');
  await accessible('group list');
  await tapButton('Add');
  await title('New group');
  await accessible('group editor');
  await fill(0, 'Family');
  await tapButton('Done');
  await title('Groups');
  await row('Family').waitFor();
  await top().locator('.navbar .back').click();
  await title('Group');
  await tapRow('Family');
  await row('Group').getByText('Family', { exact: true }).waitFor();
  await tapButton('Done');
  await title('Members');
  await row('Dora').waitFor();
  assert.deepEqual(await sections(), { Family: ['Dora 2'] });
  await accessible('trip members');

  await menu('New member');
  await top().locator('input.field').first().waitFor();
  await type('Name', 'Emil');
  await type('Weight', '1');
  await tapRow('Group');
  await title('Group');
  assert.match((await rows()).join('|'), /Family 1 member/);
  await tapRow('Family');
  await row('Group').getByText('Family', { exact: true }).waitFor();
  await tapButton('Done');
  await title('Members');
  await row('Emil').waitFor();
  assert.deepEqual(await sections(), { Family: ['Dora 2', 'Emil 1'] });

  await menu('From other trips');
  await title('Members of other trips');
  await accessible('member picker');
  // Members of the trip are not offered; Anna paid in Alps, which does not matter here.
  assert.deepEqual(await rows(), ['Anna', 'Bert', 'Carla']);
  await tapRow('Carla');
  await row('Carla').locator('.cell[aria-pressed="true"]').waitFor();
  await top().locator('.navbar .back').click();
  await title('Members');
  await row('Carla').waitFor();
  assert.deepEqual(await sections(), { Family: ['Dora 2', 'Emil 1'], '': ['Carla 1'] });

  await menu('From contacts');
  await title('Contacts');
  await accessible('contact picker');
  await top().locator('input[type=file]').setInputFiles(join(fixtures, 'contacts.vcf'));
  await row('Acme Ltd').waitFor();
  assert.deepEqual(await rows(), ['Ivo Hahn ivo@example.org', 'Zoë Müller', 'Acme Ltd office@acme.example']);
  await accessible('contact picker, a file read');
  await tapRow('Zoë Müller');
  // Each tap draws the rows anew: the next tap waits for the new rows.
  await row('Zoë Müller').locator('.cell[aria-pressed="true"]').waitFor();
  await tapRow('Acme Ltd');
  await row('Acme Ltd').locator('.cell[aria-pressed="true"]').waitFor();
  await tapButton('Done');
  await title('Members');
  await row('Acme Ltd').waitFor();
  assert.deepEqual(await sections(), { Family: ['Dora 2', 'Emil 1'], '': ['Carla 1', 'Zoë Müller 1', 'Acme Ltd 1'] });
  await (await swipeOpen(page, row('Acme Ltd'))).click();
  await row('Acme Ltd').waitFor({ state: 'detached' });
  await tapButton('Done');
  await title('Oslo');
  await row('Who takes part').getByText('4', { exact: true }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await backToList();
  assert.deepEqual(await cardMembers('Oslo'), ['Carla', 'Dora', 'Emil', 'Zoë Müller']);
});

test('a broken vCard file: the alert names its line, no member is added', async () => {
  await details('Oslo');
  await tapRow('Who takes part');
  await title('Members');
  await menu('From contacts');
  await title('Contacts');
  await top().locator('input[type=file]').setInputFiles(join(fixtures, 'broken.vcf'));
  await alertBox().waitFor();
  assert.match(await alertBox().textContent(), /Line 8/);
  await accessible('unreadable file');
  await tapButton('OK');
  assert.deepEqual(await rows(), []);
  await tapButton('Done');
  await title('Members');
  assert.equal(await top().locator('.row').count(), 4);
  await tapButton('Done');
  await title('Oslo');
  await tapButton('Cancel');
  await title('Expenses');
  await backToList();
});

test('Cancel reverts a new member and a new group made inside the trip editor', async () => {
  await details('Alps');
  await tapRow('Who takes part');
  await title('Members');
  await menu('New member');
  await top().locator('input.field').first().waitFor();
  await type('Name', 'Fritz');
  await type('Weight', '1');
  await tapRow('Group');
  await title('Group');
  await tapButton('Groups');
  await title('Groups');
  await tapButton('Add');
  await title('New group');
  await fill(0, 'Club');
  await tapButton('Done');
  await title('Groups');
  await top().locator('.navbar .back').click();
  await title('Group');
  await tapRow('Club');
  await row('Group').getByText('Club', { exact: true }).waitFor();
  await tapButton('Done');
  await title('Members');
  await row('Fritz').waitFor();
  await tapButton('Done');
  await title('Alps');
  await row('Who takes part').getByText('3', { exact: true }).waitFor();
  await tapButton('Cancel');
  await title('Expenses');
  await backToList();
  assert.deepEqual(await cardMembers('Alps'), ['Anna', 'Bert']);

  await settings();
  await tapRow('Members');
  await title('Members');
  await row('Anna').waitFor();
  assert.equal(await row('Fritz').count(), 0);
  await tapRow('Anna');
  await top().locator('input.field').first().waitFor();
  await tapRow('Group');
  await title('Group');
  assert.equal(await row('Club').count(), 0);
  assert.equal(await row('Family').count(), 1);
  await top().locator('.navbar .back').click();
  await tapButton('Cancel');
  await title('Members');
  await top().locator('.navbar .back').click();
  await title('Settings');
  await top().locator('.navbar .back').click();
  await title('Tallify');
});

test('members list: who paid stays, a new member comes and goes', async () => {
  await settings();
  await tapRow('Members');
  await title('Members');
  await accessible('members list');
  assert.match((await row('Anna').textContent()), /Alps/);
  // By keyboard alone: the Delete key on the focused row shows its Delete, named after the
  // row and focused; Esc hides it and gives the row its focus back; Enter on it deletes.
  const annaDelete = row('Anna').locator('button.delete');
  assert.equal(await annaDelete.isVisible(), false, 'Delete hidden until asked for');
  await row('Anna').locator('.cell').focus();
  await page.keyboard.press('Delete');
  await row('Anna').getByRole('button', { name: 'Delete Anna', exact: true }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete Anna');
  await page.keyboard.press('Escape');
  await annaDelete.waitFor({ state: 'hidden' });
  await title('Members');
  assert.ok(await row('Anna').locator('.cell').evaluate((c) => c === document.activeElement));
  await page.keyboard.press('Delete');
  await row('Anna').getByRole('button', { name: 'Delete Anna', exact: true }).waitFor();
  await page.keyboard.press('Enter');
  await alertBox().waitFor();
  assert.match(await alertBox().textContent(), /Anna/);
  await accessible('member cannot be removed');
  await tapButton('OK');
  await alertBox().waitFor({ state: 'detached' });
  await row('Anna').waitFor();

  await tapButton('Add');
  await top().locator('input.field').first().waitFor();
  await type('Name', 'Gus');
  await type('Weight', '1');
  await tapButton('Done');
  await title('Members');
  await row('Gus').waitFor();
  // By pointer: a drag to the left shows the row's Delete, named after it; Esc hides it;
  // swiped again, a tap deletes at once.
  assert.equal(await row('Gus').locator('button.delete').isVisible(), false, 'Delete hidden until a swipe');
  const gusDelete = await swipeOpen(page, row('Gus'));
  assert.equal(await gusDelete.getAttribute('aria-label'), 'Delete Gus');
  await checkLayout(page, 'members list with a row swiped open', Object.values(layoutViewports));
  await row('Gus').locator('.cell').focus();
  await page.keyboard.press('Escape');
  await gusDelete.waitFor({ state: 'hidden' });
  await (await swipeOpen(page, row('Gus'))).click();
  await row('Gus').waitFor({ state: 'detached' });
  await row('Anna').waitFor();
  // A member added here is stored at once: the process killed at the end finds her.
  await tapButton('Add');
  await top().locator('input.field').first().waitFor();
  await type('Name', 'Ida');
  await type('Weight', '1');
  await tapButton('Done');
  await title('Members');
  await row('Ida').waitFor();
  await top().locator('.navbar .back').click();
  await title('Settings');
  await top().locator('.navbar .back').click();
  await title('Tallify');
});

test('settings and about: a default currency for new trips, photos off, the product page, the rating', async () => {
  await settings();
  await accessible('settings');
  await tapRow('Default currency');
  await title('Choose a currency');
  await top().locator('.searchbar input').fill('chf');
  await row('CHF').first().locator('.cell').click();
  await title('Settings');
  await row('Default currency').getByText('CHF', { exact: true }).waitFor();
  await top().locator('.navbar .back').click();
  await title('Tallify');
  await page.locator('button.FABButton').click();
  await title('New trip');
  await row('CHF').waitFor();
  await tapButton('Cancel');
  await title('Tallify');

  await settings();
  await tapRow('Photos to camera roll');
  await top().getByRole('switch').waitFor();
  await accessible('photos setting');
  assert.equal(await top().getByRole('switch').isChecked(), true);
  await top().getByRole('switch').click();
  await page.waitForFunction(() => document.querySelector('#phone > .level:last-child input.switch')?.checked === false);
  await top().locator('.navbar .back').click();
  await title('Settings');
  await row('Photos to camera roll').getByText('Off', { exact: true }).waitFor();

  await tapRow('About');
  await title('Tallify');
  await accessible('about');
  const context = page.context();
  await context.route('https://tallify.example.org/**', (route) => route.fulfill({ status: 200, body: 'stand-in' }));
  const opened = context.waitForEvent('page');
  await tapRow('Visit the website');
  const product = await opened;
  await product.waitForLoadState();
  assert.equal(product.url(), 'https://tallify.example.org/');
  await product.close();
  await tapRow('Rate Tallify');
  await alertBox().waitFor();
  assert.match(await alertBox().textContent(), /no review page/);
  await tapButton('OK');
  await alertBox().waitFor({ state: 'detached' });
  await top().locator('.navbar .back').click();
  await title('Settings');
  await top().locator('.navbar .back').click();
  await title('Tallify');
});

test('on a phone the add menu keeps its round button, a tap on an item\'s title acts, and Back closes the menu or says why the screen stays', async () => {
  const shared = page;
  try {
    for (const [width, height] of [[320, 568], [360, 740]]) {
      const size = `${width}x${height}`;
      const context = await browser.newContext({ hasTouch: true, isMobile: true, viewport: { width, height } });
      page = await screenActions(() => page).openList(browser, app.url, { context });
      await details('Lisbon');
      await tapRow('Who takes part');
      await title('Members');
      const fab = top().locator('.FABMenu > button.FABButton');
      const item = (name) => top().getByRole('button', { name, exact: true });
      const shape = () => fab.evaluate((b) => {
        const box = b.getBoundingClientRect();
        return [Math.round(box.width), Math.round(box.height), getComputedStyle(b).borderRadius];
      });
      assert.deepEqual(await shape(), [56, 56, '50%'], size + ', closed');
      await fab.tap();
      await item('New member').waitFor();
      assert.deepEqual(await shape(), [56, 56, '50%'], size + ', open');

      // Back with the menu open closes it; the screen stays.
      await page.goBack();
      await item('New member').waitFor({ state: 'detached' });
      await title('Members');
      // Back on the screen itself, which only its Done closes, says so where a person reads it.
      await page.goBack();
      const said = page.locator('#status');
      await said.getByText('Back does not close this screen', { exact: false }).waitFor();
      assert.ok(await said.isVisible(), size);
      const box = await said.boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= width && box.y + box.height <= height, size + ': said in the window');
      await title('Members');

      // An item's title does what its round button does.
      await fab.tap();
      await top().locator('.FABMenuItem .label', { hasText: 'New member' }).tap();
      await top().getByRole('textbox', { name: 'Name', exact: true }).waitFor();
      await tapButton('Cancel');
      await title('Members');
      await tapButton('Done');
      await tapButton('Cancel');
      await title('Expenses');
      await backToList();
      await page.context().close();
    }
  } finally {
    page = shared;
  }
});

test('stored: after SIGKILL a new process shows the new trip\'s members, Ida and no Gus, CHF and photos off', async () => {
  app = await killAndRestart(app, page, appPath, home, apps, { LANG: 'en_US.UTF-8' });
  await openList();
  assert.deepEqual(await cardMembers('Oslo'), ['Carla', 'Dora', 'Emil', 'Zoë Müller']);
  await settings();
  await row('Default currency').getByText('CHF', { exact: true }).waitFor();
  await row('Photos to camera roll').getByText('Off', { exact: true }).waitFor();
  await tapRow('Members');
  await title('Members');
  await row('Anna').waitFor();
  await row('Ida').waitFor();
  assert.equal(await row('Gus').count(), 0);
});
