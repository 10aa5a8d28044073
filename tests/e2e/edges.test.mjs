// Browser flows of the edges a person meets on the seeded trip "Paris" (seed_store --set
// report: Anna and Bert in the group Family, Carla, Dan; the hotel paid by Anna, the museum
// by Carla in USD; LANG=en_US.UTF-8): a row's Delete shown by a swipe goes away before Esc
// goes back, a mouse drag over a row swipes it and selects nothing, the selected tab looks
// selected, a placeholder never passes for a value, the share editor, the picture chooser,
// the PDF screen and the place screen are drawn as finished screens, and the small edges
// (counts of one, a sheet without a title, the add-currency row, the payer's name). Tables
// being edited (the editor's payers and participants, the trip's rates) draw their delete
// and insert controls, by mouse and by touch; the trip's tabs sit under its navigation bar;
// a trip card's count stands at the right of its bottom bar while the report's bar keeps
// its buttons together; and a right-to-left name (seed_store --set rtl) cut short keeps its
// first word. Every screen is judged as drawn, and shot at the four sizes a person used.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, stopApps, screenshotsAt, contrastRatio, swipeOpen,
  networkSettled,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const apps = [];
const homes = [];
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible, type } = screenActions(() => page);
const alertBox = () => page.locator('.alert');
// A small phone, a phone, the phone held sideways and a laptop.
const fourSizes = [[320, 568], [390, 844], [844, 390], [1440, 900]];
const theme = 'rgb(9, 108, 126)';

// A new app over a new copy of the seeded store (the set `seed`), and a page over it in a
// context with `options`, on the trip list: each flow starts where a person would, whatever
// the flow before it left open.
async function openPage(options = {}, seed = 'report') {
  if (page) await page.context().close();
  await stopApps(apps);
  const home = seededHome('tallify-e2e-edges-', ['--set', seed]);
  homes.push(home);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8', TALLIFY_SMTP_HOST: '' });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, ...options });
  page = await context.newPage();
  await page.goto(app.url);
  await title('Tallify');
  return page;
}

// From the trip list, Paris's expense list.
async function openParis() {
  await card('Paris').locator('.cell').click();
  await title('Expenses');
  await row('Hotel').waitFor();
}

// From Paris's expense list, the editor of the hotel.
async function openHotel() {
  await tapRow('Hotel');
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await top().locator('.cell.PayersCell').first().waitFor();
}

// From Paris's expense list, the trip editor's exchange rates.
async function openRates() {
  await top().locator('.navbar .side.right button').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await tapRow('Rates against');
  await title('Exchange rates');
}

// From the trip list, the members list of the settings.
async function openMembers() {
  await top().locator('.navbar button[aria-label="Settings"]').click();
  await title('Settings');
  await tapRow('Members');
  await title('Members');
}

// The editor's row holding the label `text` exactly (a payer, a participant, a row's title).
const editorRow = (text) => top().locator('.row', { has: page.locator('.label', { hasText: new RegExp('^' + text + '$') }) });

// The editor's place row (its table's section 3, row 2).
const placeRow = () => top().locator('.row[data-s="3"][data-r="2"]');

// Screenshots of the screen on top at the four sizes, its layout faults added to `faults`.
async function shoot(name, faults) {
  faults.push(...await screenshotsAt(page, name, fourSizes));
  await page.setViewportSize({ width: 390, height: 844 });
}

// Where the element of `locator` is drawn: its box, and the box of its screen.
async function placeOf(locator) {
  return locator.evaluate((e) => {
    const box = e.getBoundingClientRect();
    const screen = e.closest('.level').getBoundingClientRect();
    return { left: box.left - screen.left, right: screen.right - box.right, top: box.top, bottom: box.bottom,
      width: box.width, height: box.height };
  });
}

before(async () => {
  assert.ok(appPath && process.env.SEED_STORE, 'TALLIFY_APP and SEED_STORE must name the programs');
  browser = await launchChromium();
});

after(() => endSuite(browser, apps, homes));

test('a Delete shown by a swipe goes away first: by Esc wherever the focus is, or by a tap elsewhere', async () => {
  await openPage({ hasTouch: true, isMobile: true });
  await openParis();
  const cdp = await page.context().newCDPSession(page);
  // A finger swiping the row to the left, as on the phone.
  const swipeByTouch = async (r) => {
    const box = await r.locator('.cell').boundingBox();
    const y = box.y + box.height / 2;
    const at = (x) => [{ x, y }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(box.x + box.width * 0.8) });
    for (let i = 1; i <= 6; i++) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(box.x + box.width * (0.8 - i * 0.08)) });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await r.locator('button.delete').waitFor({ state: 'visible' });
  };
  const hiders = [
    ['Esc', () => page.keyboard.press('Escape')],
    ['a tap on the bar', () => top().locator('.navbar .title').tap()],
  ];
  for (const [how, hide] of hiders) {
    await swipeByTouch(row('Hotel'));
    const focused = await page.evaluate(() => !!document.activeElement.closest('.row'));
    assert.equal(focused, false, 'the swipe leaves the focus off the row');
    await hide();
    await row('Hotel').locator('button.delete').waitFor({ state: 'hidden' });
    // Still the expense list: nothing but the Delete went away. Read once whatever the
    // gesture asked of the program is answered and drawn: a Back it sent would be drawn late.
    await networkSettled(page);
    assert.equal(await page.locator('#phone > .level').count(), 1, how);
    assert.equal(await top().locator('.navbar .title').getByText('Paris', { exact: true }).isVisible(), true, how);
    await title('Expenses');
    await row('Museum').waitFor();
  }
  // With nothing shown, Esc goes back.
  await page.keyboard.press('Escape');
  await title('Tallify');
});

test('a mouse drag over a row swipes it: it selects no text, and each drag shows or hides the Delete', async () => {
  await openPage({ viewport: { width: 1440, height: 900 } });
  await openParis();
  const hotel = row('Hotel');
  const cell = hotel.locator('.cell');
  const drag = async (from, to) => {
    const box = await cell.boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * from, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * to, y, { steps: 8 });
    await page.mouse.up();
  };
  // Left shows, right hides, again and again: each drag starts where the last one ended.
  for (const [from, to, shown] of [[0.8, 0.3, true], [0.3, 0.8, false], [0.8, 0.3, true], [0.8, 0.2, true],
    [0.2, 0.9, false]]) {
    await drag(from, to);
    await hotel.locator('button.delete').waitFor({ state: shown ? 'visible' : 'hidden' });
    assert.equal(await page.evaluate(() => String(window.getSelection())), '', 'no text selected by the drag');
  }
});

test('the tab shown is the tab drawn selected: bolder, with a line along its edge', async () => {
  await openPage();
  await openParis();
  const tabLook = (name) => top().locator('.Bar').getByRole('button', { name, exact: true }).evaluate((b) => {
    const s = getComputedStyle(b);
    return { weight: Number(s.fontWeight), line: s.boxShadow !== 'none' || parseFloat(s.borderTopWidth) > 0 ||
      parseFloat(s.borderBottomWidth) > 0, pressed: b.getAttribute('aria-pressed') === 'true' };
  });
  for (const [shown, other] of [['Expenses', 'Report'], ['Report', 'Expenses'], ['Expenses', 'Report']]) {
    await top().locator('.Bar').getByRole('button', { name: shown, exact: true }).click();
    await top().locator('.Bar').getByRole('button', { name: shown, exact: true, pressed: true }).waitFor();
    const [selected, unselected] = [await tabLook(shown), await tabLook(other)];
    assert.deepEqual([selected.line, unselected.line], [true, false], `the line under ${shown} alone`);
    assert.ok(selected.weight > unselected.weight, `${shown} bolder than ${other}`);
  }
  const faults = [];
  await shoot('tabs', faults);
  assert.deepEqual(faults, []);
});

test('a placeholder never passes for a value; the weight\'s error mark says its message', async () => {
  await openPage();
  await openMembers();
  await tapButton('Add');
  const weight = top().getByRole('textbox', { name: 'Weight', exact: true });
  await weight.waitFor();
  // Every placeholder of the editor: lighter than typed text and slanted.
  const looks = await top().locator('input.field').evaluateAll((inputs) => inputs.filter((i) => i.placeholder).map((i) => {
    const hint = getComputedStyle(i, '::placeholder');
    return { name: i.placeholder, style: hint.fontStyle, hint: hint.color, text: getComputedStyle(i).color };
  }));
  assert.ok(looks.length >= 3, JSON.stringify(looks));
  for (const look of looks) {
    assert.equal(look.style, 'italic', look.name);
    assert.ok(contrastRatio(look.hint, 'rgb(255, 255, 255)') < contrastRatio(look.text, 'rgb(255, 255, 255)'),
      `the placeholder "${look.name}" is lighter than typed text`);
  }
  await type('Name', 'Gus');
  await tapButton('Done');
  // The error mark: named by its message, which it also shows on hover; a tap shows it.
  const message = 'The weight must be a number above 0.';
  const mark = top().getByRole('button', { name: message, exact: true });
  await mark.waitFor();
  assert.equal(await mark.getAttribute('title'), message);
  await accessible('the member editor with the weight refused');
  await mark.click();
  await alertBox().getByText(message, { exact: true }).waitFor();
  await alertBox().getByRole('button', { name: 'OK', exact: true }).click();
  await alertBox().waitFor({ state: 'detached' });
  await tapButton('Cancel');
  await title('Members');
});

test('the share editor: the kit\'s switch, a weight with its name, the currency before the chevron', async () => {
  await openPage();
  await openParis();
  await openHotel();
  await editorRow('Dan').last().locator('.cell').click();
  await title('Dan');
  const faults = [];
  const toggle = top().getByRole('switch', { name: 'Fixed amount', exact: true });
  // The switch is a track with its knob, the theme's colour when on, in a 44-point target.
  // A row drawn anew replaces its elements: a switch found just before a drawing may be gone
  // when it is read, so it is found again until the one read is the one shown.
  const switchLook = async () => {
    for (let tries = 0; tries < 50; tries += 1) {
      const look = await toggle.evaluate((s) => {
        if (!s.isConnected) return null;
        const c = getComputedStyle(s);
        const box = s.getBoundingClientRect();
        return { appearance: c.appearance, wide: box.width > box.height - 12, tall: box.height >= 44, bg: c.backgroundColor };
      });
      if (look) return look;
    }
    throw new Error('the switch was drawn anew at every read');
  };
  const off = await switchLook();
  assert.deepEqual([off.appearance, off.wide, off.tall], ['none', true, true], JSON.stringify(off));
  // The weight field keeps its name in view while it holds a value.
  const weight = top().getByRole('textbox', { name: 'Weight', exact: true });
  assert.equal(await weight.inputValue(), '1');
  const weightName = top().locator('.row', { has: page.getByRole('textbox', { name: 'Weight', exact: true }) })
    .locator('.label', { hasText: /^Weight$/ });
  await weightName.waitFor();
  const [nameBox, fieldBox] = [await placeOf(weightName), await placeOf(weight)];
  assert.ok(nameBox.left >= 15 && nameBox.left + nameBox.width <= fieldBox.left, JSON.stringify([nameBox, fieldBox]));
  await shoot('share-editor', faults);

  await toggle.click();
  // Read once the program's answers are all drawn: one to an event sent before the tap may
  // still come, and a loaded machine draws it between the tap and its own answer.
  await top().getByRole('switch', { name: 'Fixed amount', exact: true, checked: true }).waitFor();
  await networkSettled(page);
  await top().getByRole('switch', { name: 'Fixed amount', exact: true, checked: true }).waitFor();
  const on = await switchLook();
  assert.equal(on.bg, theme);
  assert.notEqual(off.bg, on.bg);
  // The currency's code on the line of the row's text, left of the chevron.
  const currency = top().locator('.row', { hasText: 'Currency' });
  const parts = await currency.evaluate((r) => {
    // Where the glyphs are drawn, not the boxes around them.
    const box = (e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return range.getBoundingClientRect();
    };
    const text = Array.from(r.querySelectorAll('.cell .label')).find((l) => l.textContent === 'Currency');
    const value = Array.from(r.querySelectorAll('.label')).find((l) => l.textContent === 'EUR');
    const chevron = r.querySelector('.accessory');
    return { text: text && box(text), value: value && box(value), chevron: chevron && box(chevron) };
  });
  assert.ok(parts.text && parts.value && parts.chevron, JSON.stringify(parts));
  assert.ok(parts.value.right <= parts.chevron.left + 1, 'the code before the chevron');
  assert.ok(parts.value.left >= parts.text.right, 'the code after the row\'s text');
  assert.ok(Math.abs(parts.value.bottom - parts.text.bottom) <= 2, 'the code on the text\'s line: ' + JSON.stringify(parts));
  await shoot('share-editor-fixed', faults);
  await toggle.click();
  await top().getByRole('switch', { name: 'Fixed amount', exact: true, checked: false }).waitFor();
  await accessible('the share editor');
  assert.deepEqual(faults, []);
});

test('the picture chooser and the PDF screen: a bar, margins and the app\'s buttons', async () => {
  await openPage();
  await openParis();
  await openHotel();
  const faults = [];
  await top().getByRole('button', { name: 'Photo', exact: true }).click();
  await tapButton('Add photo');
  await title('Choose a picture');
  // Its bar holds its title and Cancel; the hint and the chooser stand inside the margins.
  await top().locator('.navbar').getByRole('button', { name: 'Cancel', exact: true }).waitFor();
  const hint = top().getByText('A JPEG, PNG or WebP picture of at most 20 MB.', { exact: true });
  const chooser = top().locator('label.fileinput');
  const buttonLike = (locator) => locator.evaluate((e) => {
    const c = getComputedStyle(e);
    return { bg: c.backgroundColor, height: e.getBoundingClientRect().height };
  });
  for (const part of [hint, chooser]) assert.ok((await placeOf(part)).left >= 16, await part.innerText());
  assert.deepEqual(await buttonLike(chooser), { bg: theme, height: Math.max(44, (await buttonLike(chooser)).height) });
  // The browser's own "Choose File" is not what shows.
  assert.equal(await chooser.locator('input[type=file]').evaluate((i) => getComputedStyle(i).opacity), '0');
  await shoot('picture-chooser', faults);
  await accessible('the picture chooser');
  await tapButton('Cancel');
  await title('Photo');
  await tapButton('Cancel');
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await tapButton('Cancel');
  await title('Expenses');

  await top().locator('.Bar').getByRole('button', { name: 'Report', exact: true }).click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await tapButton('Download the report as a PDF');
  await top().getByText('tallify-report.pdf', { exact: true }).waitFor();
  await top().locator('.navbar .title').getByText('Export', { exact: true }).waitFor();
  await top().locator('.navbar').getByRole('button', { name: 'Done', exact: true }).waitFor();
  const save = top().getByRole('link', { name: 'Save', exact: true });
  for (const part of [top().getByText('tallify-report.pdf', { exact: true }), save]) {
    assert.ok((await placeOf(part)).left >= 16, await part.innerText());
  }
  const saveLook = await buttonLike(save);
  assert.equal(saveLook.bg, theme);
  assert.ok(saveLook.height >= 44, JSON.stringify(saveLook));
  await shoot('pdf-export', faults);
  await accessible('the PDF screen');
  await tapButton('Done');
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  assert.deepEqual(faults, []);
});

test('the place screen: in words without a place, and the coordinates as "latitude, longitude"', async () => {
  await openPage({ permissions: ['geolocation'], geolocation: { latitude: 46.49834, longitude: 11.35476 } });
  const faults = [];
  await openParis();
  await openHotel();
  await placeRow().locator('.cell').click();
  const none = top().getByText('No place for this expense', { exact: true });
  await none.waitFor();
  const box = await placeOf(none);
  const screen = await top().evaluate((l) => l.getBoundingClientRect().height);
  assert.ok(box.top > screen / 4 && box.bottom < screen, JSON.stringify(box));
  await shoot('place-none', faults);
  await top().locator('.navbar .back').click();
  await tapButton('Cancel');
  await title('Expenses');

  // A new expense takes the browser's position as its place.
  await tapButton('Add');
  await type('What was it?', 'Taxi');
  await tapButton('Save');
  await title('Who paid?');
  await tapRow('Anna');
  await type('Amount paid', '20');
  await tapButton('OK');
  await top().getByRole('textbox', { name: 'What was it?', exact: true }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await tapRow('Taxi');
  await top().getByRole('textbox', { name: 'What was it?', exact: true }).waitFor();
  await placeRow().getByText('46.49834 , 11.35476', { exact: true }).waitFor();
  await placeRow().locator('.cell').click();
  const coordinates = top().getByText('46.4983, 11.3548', { exact: true });
  await coordinates.waitFor();
  assert.ok((await placeOf(coordinates)).left >= 16);
  await shoot('place', faults);
  assert.deepEqual(faults, []);
});

test('small edges: counts of one, a sheet without a title, the add-currency row, the payer\'s name', async () => {
  await openPage();
  await openParis();
  const faults = [];
  // The payer's amount screen says whose amount it is.
  await openHotel();
  await top().locator('.cell.PayersCell').first().click();
  await top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
  await top().locator('.navbar .title').getByText('Anna', { exact: true }).waitFor();
  await shoot('payer-amount', faults);
  await top().locator('.navbar .back').click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();

  // A sheet without a title is its actions alone: no strip above them.
  await tapButton('Delete expense');
  const sheet = alertBox();
  await sheet.getByRole('button', { name: 'Cancel', exact: true }).waitFor();
  assert.equal(await sheet.locator('.atitle, .amessage').count(), 0);
  const gap = await sheet.evaluate((s) => s.querySelector('.actions button').getBoundingClientRect().top -
    s.getBoundingClientRect().top);
  assert.ok(gap <= 1, `the first action starts ${gap} px below the sheet's top`);
  await shoot('sheet-without-title', faults);
  await sheet.getByRole('button', { name: 'Cancel', exact: true }).click();
  await sheet.waitFor({ state: 'detached' });
  await tapButton('Cancel');
  await title('Expenses');

  // The text of the add-currency row adds, as its + does: the currency picker opens.
  await openRates();
  await row('Add a currency').locator('.label', { hasText: 'Add a currency' }).click();
  await top().locator('.searchbar input').fill('gbp');
  await top().locator('.row', { has: page.locator('.label', { hasText: /^GBP$/ }) }).locator('.cell').click();
  await title('GBP to EUR');

  // Counts of one read in the singular: Family of two members, then of one once Bert leaves.
  await openPage();
  await openMembers();
  const groupCount = async (member, count) => {
    await tapRow(member);
    await top().getByRole('textbox', { name: 'Name', exact: true }).waitFor();
    await tapRow('Group');
    await title('Group');
    await row('Family').getByText(count, { exact: true }).waitFor();
  };
  await groupCount('Bert', '2 members');
  await tapRow('None');
  await top().getByRole('textbox', { name: 'Name', exact: true }).waitFor();
  await tapButton('Done');
  await title('Members');
  await groupCount('Anna', '1 member');
  await shoot('group-of-one', faults);
  assert.deepEqual(faults, []);
});

// Where the control `control` (a locator) is drawn, as a person finds it: in view, a
// finger's size, inside its row, and on top at its centre. Answers what is amiss, or ''
// (a row drawn anew while it is looked at is looked at again: see settles).
async function controlAmiss(control) {
  if ((await control.count()) === 0) return 'not drawn';
  try {
    await control.scrollIntoViewIfNeeded({ timeout: 5000 });
  } catch (e) {
    if (/not attached|Timeout/.test(e.message)) return 'drawn anew';
    throw e;
  }
  return control.evaluate((b) => {
    const box = b.getBoundingClientRect();
    const row = b.closest('.row').getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const amiss = [];
    // A row's separator takes a pixel of its height.
    if (box.width < 44 || box.height < 43) amiss.push(`${box.width}x${box.height}`);
    if (box.left < row.left - 1 || box.right > row.right + 1 || box.top < row.top - 1 || box.bottom > row.bottom + 1) {
      amiss.push('outside its row');
    }
    if (!hit || (hit !== b && !b.contains(hit))) amiss.push('covered');
    return amiss.join(', ');
  });
}

// Whether the row `r` (a locator) is drawn within `frames` frames of the page.
async function drawnWithin(r, frames) {
  for (let i = 0; i < frames; i++) {
    if ((await r.count()) > 0) return true;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  }
  return (await r.count()) > 0;
}

// Scrolls the table on top from its top down, a third of its view at a time, until the row
// `r` (a locator) is drawn: a table draws only the rows near its view, a little after it was
// scrolled.
async function scrollTo(r) {
  if ((await r.count()) > 0) return;
  const table = top().locator('.table').first();
  await table.evaluate((t) => { t.scrollTop = 0; });
  for (let tries = 0; !(await drawnWithin(r, 30)) && tries < 30; tries++) {
    await table.evaluate((t) => { t.scrollTop += t.clientHeight / 3; });
  }
}

// The names of the buttons a person sees in the row `r` (a locator): drawn with a box,
// not clipped to nothing.
async function buttonsSeen(r) {
  return r.locator('button').evaluateAll((bs) => bs.filter((b) => {
    const box = b.getBoundingClientRect();
    return box.width > 1 && box.height > 1;
  }).map((b) => b.getAttribute('aria-label') || b.textContent));
}

// Asks `check` (answering '' when all is well) again at each of the page's next frames,
// a hundred at most, until it answers ''; answers its last answer. A resized or scrolled
// page draws itself again a little later.
async function settles(check) {
  let last = await check();
  for (let tries = 0; last && tries < 100; tries++) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    last = await check();
  }
  return last;
}

// The editor's payer and participant rows of `name`, and its add rows.
const payerRow = (name) => top().locator('.row', { has: page.locator('.cell.PayersCell') })
  .filter({ has: page.locator('.label', { hasText: new RegExp('^' + name + '$') }) });
const participantRow = (name) => top().locator('.row', { has: page.locator('.cell.DetailAndSubtitleCell') })
  .filter({ has: page.locator('.label', { hasText: new RegExp('^' + name + '$') }) });
// A row's delete control says what it deletes: "Delete payer Anna"; so does the Delete it
// shows.
const deleteControl = (r, noun, name) => r.locator('button.more')
  .and(r.getByRole('button', { name: `Delete ${noun} ${name}`, exact: true }));
const shownDelete = (r, noun, name) => r.locator('button.delete')
  .and(r.getByRole('button', { name: `Delete ${noun} ${name}`, exact: true }));
// Whether the delete control of the row `r` says its Delete shows, and whether it does.
const expanded = async (r, noun, name) => [await deleteControl(r, noun, name).getAttribute('aria-expanded'),
  await shownDelete(r, noun, name).isVisible()];

test('tables being edited draw a delete control on every row that can go and an insert control on every add row', async () => {
  await openPage({ viewport: { width: 1440, height: 900 } });
  await openParis();
  // The expense list is not being edited: its rows show their Delete only after a swipe.
  assert.deepEqual(await buttonsSeen(row('Hotel')), [], 'no control drawn on the expense list\'s row');
  await openHotel();
  const rows = [[payerRow('Anna'), 'payer', 'Anna'],
    ...['Anna', 'Bert', 'Carla', 'Dan'].map((n) => [participantRow(n), 'participant', n])];
  for (const [width, height] of fourSizes) {
    await page.setViewportSize({ width, height });
    for (const [r, noun, name] of rows) {
      const amiss = await settles(async () => {
        await scrollTo(r);
        return controlAmiss(deleteControl(r, noun, name));
      });
      assert.equal(amiss, '', `${name}'s delete control at ${width}x${height}`);
      assert.equal(await shownDelete(r, noun, name).isVisible(), false, `${name}'s Delete waits for its control`);
    }
    for (const [add, adds] of [['Add payer', 'payer'], ['Add participants', 'participants']]) {
      const insert = row(add).getByRole('button', { name: 'Insert ' + adds, exact: true });
      const amiss = await settles(async () => {
        await scrollTo(row(add));
        return controlAmiss(insert);
      });
      assert.equal(amiss, '', `${add}'s insert control at ${width}x${height}`);
    }
  }
  await page.setViewportSize({ width: 1440, height: 900 });
  await accessible('the expense editor, its rows with their controls', fourSizes);

  // A click on the control shows the row's Delete beside it, and the control says so; a
  // second click hides it again, and so do Esc and a tap elsewhere.
  const dan = participantRow('Dan');
  for (const [width, height] of [[320, 568], [1440, 900]]) {
    const size = `${width}x${height}`;
    await page.setViewportSize({ width, height });
    await scrollTo(dan);
    assert.deepEqual(await expanded(dan, 'participant', 'Dan'), ['false', false], size);
    await deleteControl(dan, 'participant', 'Dan').click();
    await shownDelete(dan, 'participant', 'Dan').waitFor();
    assert.deepEqual(await expanded(dan, 'participant', 'Dan'), ['true', true], size);
    assert.equal(await controlAmiss(shownDelete(dan, 'participant', 'Dan')), '', size);
    assert.equal(await controlAmiss(deleteControl(dan, 'participant', 'Dan')), '', size);
    await accessible('the expense editor, a participant\'s Delete shown at ' + size, [[width, height]]);
    await deleteControl(dan, 'participant', 'Dan').click();
    await shownDelete(dan, 'participant', 'Dan').waitFor({ state: 'hidden' });
    assert.deepEqual(await expanded(dan, 'participant', 'Dan'), ['false', false], size);
  }
  await deleteControl(dan, 'participant', 'Dan').click();
  await shownDelete(dan, 'participant', 'Dan').waitFor();
  await page.keyboard.press('Escape');
  await shownDelete(dan, 'participant', 'Dan').waitFor({ state: 'hidden' });
  assert.deepEqual(await expanded(dan, 'participant', 'Dan'), ['false', false]);
  await deleteControl(dan, 'participant', 'Dan').click();
  await top().locator('.header', { hasText: 'Total' }).click();
  await shownDelete(dan, 'participant', 'Dan').waitFor({ state: 'hidden' });
  assert.deepEqual(await expanded(dan, 'participant', 'Dan'), ['false', false]);
  // The Delete deletes.
  await deleteControl(participantRow('Dan'), 'participant', 'Dan').click();
  await shownDelete(participantRow('Dan'), 'participant', 'Dan').click();
  await participantRow('Dan').waitFor({ state: 'detached' });
  await networkSettled(page);
  // By keyboard: Enter on the control shows the Delete with the focus on it; Enter deletes.
  await deleteControl(participantRow('Carla'), 'participant', 'Carla').focus();
  await page.keyboard.press('Enter');
  await shownDelete(participantRow('Carla'), 'participant', 'Carla').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete participant Carla');
  await page.keyboard.press('Enter');
  await participantRow('Carla').waitFor({ state: 'detached' });
  await networkSettled(page);
  // A swipe still shows the Delete, named as its control is; Esc hides it and the control
  // is back.
  const swiped = await swipeOpen(page, participantRow('Bert'));
  assert.equal(await swiped.getAttribute('aria-label'), 'Delete participant Bert');
  await page.keyboard.press('Escape');
  await shownDelete(participantRow('Bert'), 'participant', 'Bert').waitFor({ state: 'hidden' });
  assert.equal(await controlAmiss(deleteControl(participantRow('Bert'), 'participant', 'Bert')), '');
  // The Delete key on a focused row shows its Delete, focused and named the same way.
  for (const [r, noun, name] of [[participantRow('Bert'), 'participant', 'Bert'], [payerRow('Anna'), 'payer', 'Anna']]) {
    await r.locator('.cell').focus();
    await page.keyboard.press('Delete');
    await shownDelete(r, noun, name).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), `Delete ${noun} ${name}`);
    await page.keyboard.press('Escape');
    await shownDelete(r, noun, name).waitFor({ state: 'hidden' });
  }
  // The payer goes the same way, and the total follows.
  await deleteControl(payerRow('Anna'), 'payer', 'Anna').click();
  await shownDelete(payerRow('Anna'), 'payer', 'Anna').click();
  await payerRow('Anna').waitFor({ state: 'detached' });
  await top().locator('.header').getByText('Total: 0 EUR', { exact: true }).waitFor();
  await tapButton('Cancel');
  await title('Expenses');

  // The trip's rates: each rate with its control, the add row with its insert control.
  await openRates();
  const usd = top().locator('.row', { has: page.locator('.label', { hasText: /^USD$/ }) });
  assert.equal(await controlAmiss(deleteControl(usd, 'currency', 'USD')), '');
  assert.equal(await controlAmiss(row('Add a currency').getByRole('button', { name: 'Insert currency', exact: true })), '');
  await accessible('the exchange rates with their controls', fourSizes);
  await deleteControl(usd, 'currency', 'USD').click();
  assert.deepEqual(await expanded(usd, 'currency', 'USD'), ['true', true]);
  await shownDelete(usd, 'currency', 'USD').click();
  // An expense is paid in dollars: the program says why the rate stays.
  await alertBox().getByText('Currency in use', { exact: true }).waitFor();
  await alertBox().getByRole('button', { name: 'OK', exact: true }).click();
  await alertBox().waitFor({ state: 'detached' });
  assert.equal(await usd.count(), 1);
  await tapButton('Done');
  // The trip's members are not being edited: no control drawn.
  await tapRow('Who takes part');
  await title('Members');
  await row('Carla').waitFor();
  assert.deepEqual(await buttonsSeen(row('Carla')), [], 'no control drawn on the members\' rows');
});

test('on a touch screen held sideways a tap on a row\'s delete control shows its Delete, and a tap deletes', async () => {
  await openPage({ hasTouch: true, isMobile: true, viewport: { width: 844, height: 390 } });
  await openParis();
  await openHotel();
  const dan = participantRow('Dan');
  await scrollTo(dan);
  assert.equal(await controlAmiss(deleteControl(dan, 'participant', 'Dan')), '');
  await deleteControl(dan, 'participant', 'Dan').tap();
  await shownDelete(dan, 'participant', 'Dan').tap();
  await dan.waitFor({ state: 'detached' });
  await scrollTo(payerRow('Anna'));
  assert.equal(await controlAmiss(deleteControl(payerRow('Anna'), 'payer', 'Anna')), '');
  await tapButton('Cancel');
  await title('Expenses');
});

test('the trip\'s tabs sit under the navigation bar and before the list, at every size', async () => {
  await openPage();
  await openParis();
  // Where the tab bar is drawn against the navigation bar and the screen under it.
  const tabsAmiss = () => top().evaluate((level) => {
    const tabs = Array.from(level.querySelectorAll('.Bar')).find((b) => b.querySelector('button[aria-pressed="true"]'));
    const bars = level.querySelectorAll('.navbar');
    const navbar = bars[bars.length - 1].getBoundingClientRect();
    const table = level.querySelector('.table');
    if (!tabs || !table) return 'no tabs or no table';
    const box = tabs.getBoundingClientRect();
    const amiss = [];
    if (Math.abs(box.top - navbar.bottom) > 1) amiss.push(`tabs at ${box.top}, the bar ends at ${navbar.bottom}`);
    if (table.getBoundingClientRect().top < box.bottom - 1) amiss.push('the table starts above the tabs\' end');
    if (!(tabs.compareDocumentPosition(table) & Node.DOCUMENT_POSITION_FOLLOWING)) amiss.push('the tabs come after the table');
    return amiss.join(', ');
  });
  for (const tab of ['Expenses', 'Report']) {
    await top().locator('.Bar').getByRole('button', { name: tab, exact: true }).click();
    await top().locator('.Bar').getByRole('button', { name: tab, exact: true, pressed: true }).waitFor();
    for (const [width, height] of fourSizes) {
      await page.setViewportSize({ width, height });
      assert.equal(await settles(tabsAmiss), '', `${tab} at ${width}x${height}`);
    }
    await page.setViewportSize({ width: 390, height: 844 });
  }
  // Tab goes from the bar's buttons to the report's rows.
  const order = await top().evaluate((level) => Array.from(level.querySelectorAll('.Bar button, .table .row'))
    .map((e) => (e.matches('button') ? 'tab' : 'row')));
  assert.equal(order.indexOf('row') > order.lastIndexOf('tab'), true, order.join(' '));
});

test('a trip card\'s total stands at the left of its bottom bar and its count at the right; the report\'s bar keeps its buttons together', async () => {
  await openPage();
  const cardBar = () => card('Paris').locator('.Card > .Bar');
  const cardAmiss = () => cardBar().evaluate((bar) => {
    const cardBox = bar.closest('.Card').getBoundingClientRect();
    const [total, count] = Array.from(bar.querySelectorAll('.label')).map((l) => l.getBoundingClientRect());
    const amiss = [];
    if (total.left - cardBox.left > 16) amiss.push(`the total ${total.left - cardBox.left} px from the left`);
    if (cardBox.right - count.right > 16) amiss.push(`the count ${cardBox.right - count.right} px from the right`);
    if (count.left < total.right) amiss.push('the count over the total');
    return amiss.join(', ');
  });
  assert.deepEqual(await cardBar().locator('.label').allTextContents(), ['340 EUR', '2']);
  for (const [width, height] of fourSizes) {
    await page.setViewportSize({ width, height });
    assert.equal(await settles(cardAmiss), '', `the card at ${width}x${height}`);
  }
  await page.setViewportSize({ width: 390, height: 844 });

  // The report's bar: its left, centre and right buttons side by side from its left edge.
  await openParis();
  await top().locator('.Bar').getByRole('button', { name: 'Report', exact: true }).click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  const reportBar = top().locator('.Toolbar', { has: page.getByRole('button', { name: 'Settle up', exact: true }) });
  const reportAmiss = () => reportBar.evaluate((bar) => {
    const buttons = Array.from(bar.querySelectorAll(':scope > button')).map((b) => b.getBoundingClientRect());
    const left = bar.getBoundingClientRect().left;
    const amiss = [];
    if (buttons.length !== 3) return `${buttons.length} buttons`;
    if (buttons[0].left - left > 8) amiss.push(`the first button ${buttons[0].left - left} px in`);
    for (let i = 1; i < buttons.length; i++) {
      const gap = buttons[i].left - buttons[i - 1].right;
      if (gap < 0 || gap > 9) amiss.push(`a gap of ${gap} px before button ${i + 1}`);
    }
    return amiss.join(', ');
  });
  for (const [width, height] of fourSizes) {
    await page.setViewportSize({ width, height });
    assert.equal(await settles(reportAmiss), '', `the report's bar at ${width}x${height}`);
  }
});

test('a right-to-left name cut short keeps its first word, its end giving way, on every screen and size', async () => {
  await openPage({}, 'rtl');
  const name = '\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647';
  const [first, last] = [name.split(' ')[0], name.split(' ').pop()];
  // Of each label showing the name alone on the screen on top: whether it is cut short,
  // and where its first and last words are drawn against its box.
  const looks = () => top().evaluate((level, [text, firstWord, lastWord]) => {
    const at = (e, word) => {
      const range = document.createRange();
      const start = e.firstChild.textContent.indexOf(word);
      range.setStart(e.firstChild, start);
      range.setEnd(e.firstChild, start + word.length);
      const r = range.getBoundingClientRect();
      const box = e.getBoundingClientRect();
      return r.left >= box.left - 1 && r.right <= box.right + 1 ? 'in' : 'out';
    };
    return Array.from(level.querySelectorAll('.label')).filter((e) => e.textContent === text).map((e) => ({
      cut: e.scrollWidth > e.clientWidth + 1, first: at(e, firstWord), last: at(e, lastWord),
    }));
  }, [name, first, last]);
  const faults = [];
  const everySize = async (screen) => {
    for (const size of fourSizes) {
      faults.push(...await screenshotsAt(page, 'rtl-' + screen, [size]));
      for (const look of await looks()) {
        if (look.first !== 'in') faults.push(`${screen} at ${size.join('x')}: the first word cut off ${JSON.stringify(look)}`);
        if (look.cut && look.last !== 'out') faults.push(`${screen} at ${size.join('x')}: cut, yet its end shows`);
      }
    }
    await page.setViewportSize({ width: 390, height: 844 });
  };
  // At 320 the list's payers line is too narrow for the name.
  const cutAt320 = async () => {
    await page.setViewportSize({ width: 320, height: 568 });
    const cut = await settles(async () => ((await looks()).some((l) => l.cut) ? '' : 'not cut'));
    await page.setViewportSize({ width: 390, height: 844 });
    return cut;
  };
  await everySize('trips');
  await card('Cairo').locator('.cell').click();
  await title('Expenses');
  await row('Hotel').waitFor();
  assert.equal(await cutAt320(), '', 'the expense list\'s payers line cut at 320');
  await everySize('expenses');
  await tapRow('Hotel');
  await top().locator('.cell.PayersCell').first().waitFor();
  await everySize('editor');
  await tapButton('Cancel');
  await title('Expenses');
  await top().locator('.Bar').getByRole('button', { name: 'Report', exact: true }).click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await everySize('report');
  assert.deepEqual(faults, []);
});

// Whether the texts `words` of the label `e` are drawn in the order they are written, as a
// person reads a line of the page's direction (left to right, line by line): each one wholly
// before the next, on an earlier line or to its left on the same one. Answers '' when they
// are, else what is out of order. Runs in the page.
function drawnInOrder(e, words) {
  const text = e.textContent;
  // The drawn boxes of the characters from `start` to `end` of the label's text.
  const boxesOf = (start, end) => {
    const range = document.createRange();
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    let at = 0;
    let started = false;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const length = n.textContent.length;
      if (!started && start < at + length) {
        range.setStart(n, start - at);
        started = true;
      }
      if (started && end <= at + length) {
        range.setEnd(n, end - at);
        break;
      }
      at += length;
    }
    return Array.from(range.getClientRects()).filter((r) => r.width > 0.5);
  };
  const before = (a, b) => a.bottom <= b.top + 2 ||
    (Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2 && a.right <= b.left + 1);
  let from = 0;
  const placed = [];
  for (const word of words) {
    const start = text.indexOf(word, from);
    if (start < 0) return `"${word}" not in "${text}"`;
    from = start + word.length;
    placed.push({ word, boxes: boxesOf(start, from) });
  }
  for (let i = 1; i < placed.length; i++) {
    const [a, b] = [placed[i - 1], placed[i]];
    if (!a.boxes.every((x) => b.boxes.every((y) => before(x, y)))) {
      const at = (p) => p.boxes.map((r) => `${Math.round(r.left)}-${Math.round(r.right)}@${Math.round(r.top)}`).join(' ');
      return `"${b.word}" (${at(b)}) drawn before "${a.word}" (${at(a)}) in "${text}"`;
    }
  }
  return '';
}

test('who pays whom reads from the payer to the payee with right-to-left names, and a line of names keeps their order', async () => {
  await openPage({}, 'rtlpay');
  const muhammad = '\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647 \u0627\u0644\u0643\u0628\u064a\u0631';
  const ali = '\u0639\u0644\u064a \u062d\u0633\u0646';
  const alice = 'Alice Martin';
  const sizes = [[320, 568], [390, 844], [1440, 900]];
  const faults = [];
  // The label on top holding `text`, its `words` judged at each size and the screen shot.
  const judge = async (what, label, words) => {
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      const wrong = await settles(() => label.evaluate(drawnInOrder, words));
      if (wrong) faults.push(`${what} at ${width}x${height}: ${wrong}`);
      faults.push(...await screenshotsAt(page, 'rtl-pays-' + what.replace(/\W+/g, '-'), [[width, height]]));
    }
    await page.setViewportSize({ width: 390, height: 844 });
  };
  const labelWith = (text) => top().locator('.label', { hasText: text }).first();

  // The trip's card: its members line names them in the order written.
  await judge('the card\'s members line', labelWith('Members:'), ['Members:', muhammad, ali, alice]);
  await card('Doha').locator('.cell').click();
  await title('Expenses');
  // The taxi's payers line: two right-to-left names, in their order.
  await judge('the taxi\'s payers', labelWith(ali), [muhammad, ali]);
  // The editor's payers header names who could pay next, inside its sentence.
  await tapRow('Taxi');
  await top().locator('.cell.PayersCell').first().waitFor();
  const header = top().locator('.header', { hasText: 'could pay next' });
  const next = (await header.textContent()).includes(ali) ? ali : muhammad;
  await judge('the payers\' header', header, ['Who paid (', next, 'could pay next)']);
  await tapButton('Cancel');
  await title('Expenses');

  await top().locator('.Bar').getByRole('button', { name: 'Report', exact: true }).click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await tapButton('Settle up');
  await title('Suggested payments');
  const suggestion = labelWith(muhammad + ' pays');
  await judge('the suggested payment', suggestion, [muhammad, 'pays', alice]);
  // Booked, the repayment reads the same way in the expense list and in the payee's details.
  await row(muhammad + ' pays').getByRole('button', { name: 'Book this payment', exact: true }).click();
  await alertBox().getByRole('button', { name: 'Book this payment', exact: true }).click();
  await alertBox().getByText('Payment booked').waitFor();
  await tapButton('OK');
  await row(muhammad + ' pays').waitFor({ state: 'detached' });
  await top().locator('.navbar .back').click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await tapRow(alice);
  await title(alice);
  await judge('the repayment in the payee\'s details', labelWith(muhammad + ' paid'), [muhammad, 'paid', alice]);
  await top().locator('.navbar .back').click();
  await top().locator('.Bar').getByRole('button', { name: 'Expenses', exact: true }).click();
  await judge('the repayment in the expense list', labelWith(muhammad + ' paid'), [muhammad, 'paid', alice]);
  assert.deepEqual(faults, []);
});

test('a row answers wherever it is tapped: its chevron and its value open its screen, at a small phone\'s and a laptop\'s size', async () => {
  await openPage();
  const back = () => top().locator('.navbar .back').click();
  for (const [width, height] of [[320, 568], [1440, 900]]) {
    const size = `${width}x${height}`;
    await page.setViewportSize({ width, height });
    // A settings row's chevron.
    await top().locator('.navbar button[aria-label="Settings"]').click();
    await title('Settings');
    await row('Default currency').locator('.accessory').click();
    await title('Choose a currency');
    await back();
    await title('Settings');
    await back();
    await title('Tallify');

    // A participant's chevron, in the expense editor.
    await openParis();
    await openHotel();
    const dan = participantRow('Dan');
    await scrollTo(dan);
    await dan.locator('.accessory').click();
    await title('Dan');
    // A fixed-amount participant's Currency row: its value and its chevron.
    await top().getByRole('switch', { name: 'Fixed amount', exact: true }).click();
    await type('Amount', '10');
    const currency = row('Currency');
    for (const part of ['.accessoryview', '.accessory']) {
      const box = await currency.locator(part).boundingBox();
      assert.ok(box && box.x + box.width <= width, `${part} of the Currency row drawn at ${size}`);
      await currency.locator(part).click();
      await title('Choose a currency');
      await back();
      await title('Dan');
    }
    // The switch in a row keeps its own action: the row's texts stay, the mode goes back.
    await top().getByRole('switch', { name: 'Fixed amount', exact: true }).click();
    await top().getByRole('switch', { name: 'Fixed amount', exact: true, checked: false }).waitFor();
    await title('Dan');
    await back();
    await tapButton('Cancel');
    await title('Expenses');
    await back();
    await title('Tallify');
  }
});
