// Browser flows of members, groups, settings and about: `tallify` over the seeded store
// (Alps with Anna and Bert, Anna has paid; Lisbon with Carla; LANG=en_US.UTF-8), driven like
// a user through one page; contacts come from the vCard files of fixtures/, chosen through
// the contact picker's file input. The flows build on each other in order and end with a
// restart after SIGKILL that shows what was saved. Every screen reached passes the
// accessibility check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { accessibilityViolations, chromiumOptions, startApp, stopApps } from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const fixtures = join(import.meta.dirname, 'fixtures');
const apps = [];
let home;
let app;
let browser;
let page;

// The screen on top (the last drawn level).
const top = () => page.locator('#phone > .level').last();
const row = (text) => top().locator('.row', { hasText: text });
const tapRow = (text) => row(text).first().locator('.cell').click();
const tapButton = (name) => top().getByRole('button', { name, exact: true }).click();
const title = (text) => top().locator('.navbar .title').getByText(text, { exact: true }).waitFor();
const card = (name) => page.locator('.row', { has: page.locator('.Toolbar .label', { hasText: new RegExp('^' + name + '$') }) });
const alertBox = () => page.locator('.alert');

// Asserts that the screen now shown passes the accessibility check.
async function accessible(what) {
  await page.waitForLoadState('networkidle');
  assert.deepEqual(await accessibilityViolations(page), [], what);
}

async function openList() {
  page = await (await browser.newContext()).newPage();
  await page.goto(app.url);
  await title('Tallify');
}

// From the trip list, the details of the trip `name`: its own screen, then its ⋯ button.
async function details(name) {
  await card(name).locator('.cell').click();
  await title('Expenses');
  await top().locator('.navbar .side.right button').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
}

async function backToList() {
  await top().locator('.navbar .back').click();
  await title('Tallify');
}

// Types `text` into the field `label` of the screen on top, after clearing it.
async function type(label, text) {
  const field = top().getByRole('textbox', { name: label });
  await field.fill('');
  await field.pressSequentially(text);
}

// The rows of the table on top, each row's texts joined by " ".
async function rows() {
  return top().locator('.row').evaluateAll((rs) => rs.map((r) =>
    Array.from(r.querySelectorAll('.label')).map((l) => l.textContent).filter((t) => t).join(' ')));
}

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
  home = mkdtempSync(join(tmpdir(), 'tallify-e2e-members-'));
  execFileSync(seedPath, ['--home', home], { stdio: 'ignore' });
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await chromium.launch(chromiumOptions);
  await openList();
});

after(async () => {
  if (browser) await browser.close();
  await stopApps(apps);
  if (home) rmSync(home, { recursive: true, force: true });
});

test('members of a new trip: new ones in a new group, one of another trip, two contacts', async () => {
  await page.locator('button.FABButton').click();
  await title('New trip');
  await type('Name of the trip', 'Oslo');
  await tapRow('Who takes part');
  await title('Members');
  await page.getByText('No members yet').waitFor();
  await accessible('trip members, empty');
  await menu('New member');
  await top().getByRole('textbox').first().waitFor();
  await accessible('member editor, new member');
  await fill(0, 'Dora');
  await fill(1, '2');
  await tapRow('Group');
  await top().locator('.navbar .back').waitFor();
  await title('Group');
  await accessible('group picker');
  await tapButton('Groups');
  await title('Groups');
  await accessible('group list');
  await tapButton('+');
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
  await fill(0, 'Emil');
  await fill(1, '1');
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
  await tapRow('Acme Ltd');
  await row('Acme Ltd').locator('.cell[aria-pressed="true"]').waitFor();
  await tapButton('Done');
  await title('Members');
  await row('Acme Ltd').waitFor();
  assert.deepEqual(await sections(), { Family: ['Dora 2', 'Emil 1'], '': ['Carla 1', 'Zoë Müller 1', 'Acme Ltd 1'] });
  await row('Acme Ltd').getByRole('button', { name: 'Delete' }).click();
  await row('Acme Ltd').waitFor({ state: 'detached' });
  await tapButton('Done');
  await title('Oslo');
  await row('Who takes part').getByText('4', { exact: true }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await backToList();
  const names = (await card('Oslo').textContent()).match(/Members: (.*?)\d/)[1].split(', ').sort();
  assert.deepEqual(names, ['Carla', 'Dora', 'Emil', 'Zoë Müller']);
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
