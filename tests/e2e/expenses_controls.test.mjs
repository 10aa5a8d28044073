// Browser flows of the expense editor's own controls: the date row's date input and the
// comment screen's text area, over the Rome trip of the seed program (EUR; Anna, Bert,
// Carla; no expenses; LANG=en_US.UTF-8, TZ=UTC). An expense is made through the payer
// flow, reopened, given a day and a two-line comment; the list files it under that day.
// The comment screen and the open date row pass the accessibility check. A field's Clear
// (the trip's exchange rate, a payer's amount, a member's weight and e-mail) keeps every key
// typed right after it, by mouse and by key, whatever answer is still out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, allViewports, networkSettled, programHolds,
  answerWaitMs, within, fetchRouted,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible } = screenActions(() => page);
const dateRow = () => top().locator('.cell.ExpenseDateCell');
const dateInput = () => top().locator('input[type="date"]');
const commentRow = () => top().locator('.cell.ExpenseCommentCell');
const twoLines = 'Pasta for three\nWine \u{1F377}';

// The editor's comment row once it shows `text`, line breaks compared as they are (a text
// locator would fold them into spaces).
async function commentRowShows(text) {
  await page.waitForFunction((wanted) => {
    const label = document.querySelector('#phone > .level:last-child .cell.ExpenseCommentCell .label:not(:empty)');
    return label && label.textContent === wanted;
  }, text);
}

// The section header drawn above the list's row `name`.
async function headerAbove(name) {
  return top().locator('.table').first().evaluate((t, wanted) => {
    const target = Array.from(t.querySelectorAll('.row')).find((r) => r.textContent.includes(wanted));
    if (!target) return null;
    const y = target.getBoundingClientRect().top;
    const above = Array.from(t.querySelectorAll('.header')).filter((h) => h.getBoundingClientRect().top < y);
    return above.length ? above[above.length - 1].textContent.trim() : null;
  }, name);
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-controls-', ['--set', 'rome']);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8', TZ: 'UTC' });
  browser = await launchChromium();
  page = await screenActions(() => page).openList(browser, app.url);
});

after(() => endSuite(browser, apps, [home]));

test('a new expense paid by Anna, saved into the list', async () => {
  await card('Rome').locator('.cell').click();
  await title('Expenses');
  await top().locator('button.FABButton').click();
  await top().getByRole('textbox', { name: 'What was it?' }).pressSequentially('Dinner');
  await tapRow('Add payer');
  await title('Who paid?');
  await tapRow('Anna');
  await top().getByRole('textbox', { name: 'Amount paid' }).pressSequentially('50');
  await tapButton('OK');
  await top().getByText('Total: 50 EUR', { exact: true }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await row('Dinner').waitFor();
});

test('the date row opens a date input; the day picked files the expense under it', async () => {
  await tapRow('Dinner');
  await top().getByRole('button', { name: 'Save', exact: true }).waitFor();
  assert.equal(await dateInput().count(), 0, 'no picker while the date row is closed');
  const shownBefore = (await dateRow().innerText()).trim();

  await dateRow().click();
  await dateInput().waitFor();
  assert.match(await dateInput().inputValue(), /^\d{4}-\d{2}-\d{2}$/);
  await accessible('the expense editor, the date row open', allViewports);

  // An emptied input is no day: the program keeps its own, and the page shows it again.
  const before = await dateInput().inputValue();
  await dateInput().fill('');
  await page.waitForFunction((day) => {
    const input = document.querySelector('#phone > .level:last-child input[type="date"]');
    return input && input.value === day;
  }, before);
  assert.equal((await dateRow().innerText()).trim(), shownBefore);

  await dateInput().fill('2026-02-03');
  await dateRow().getByText('2/3/26', { exact: true }).waitFor();
  assert.equal(await dateInput().inputValue(), '2026-02-03');

  // A second tap on the row closes it: the input goes, the day stays.
  await dateRow().getByText('2/3/26', { exact: true }).click();
  await dateInput().waitFor({ state: 'detached' });
  await dateRow().getByText('2/3/26', { exact: true }).waitFor();

  await tapButton('Save');
  await title('Expenses');
  await row('Dinner').waitFor();
  assert.equal(await headerAbove('Dinner'), 'Feb 3, 2026');
});

test('a two-line comment typed into the text area comes back to the editor as typed', async () => {
  await tapRow('Dinner');
  await commentRow().click();
  await title('Comment');
  const area = top().getByRole('textbox', { name: 'Comment text', exact: true });
  await area.waitFor();
  await page.waitForFunction(() => document.activeElement && document.activeElement.matches('textarea.textview'));
  await accessible('the comment screen');

  await area.pressSequentially('Pasta for three');
  await area.press('Enter');
  await area.pressSequentially('Wine \u{1F377}');
  await tapButton('Done');
  await title('Rome');
  await commentRowShows(twoLines);

  // Saved and opened again: the comment keeps its two lines, and the screen starts from it.
  await tapButton('Save');
  await title('Expenses');
  await tapRow('Dinner');
  await commentRowShows(twoLines);
  await commentRow().click();
  await title('Comment');
  assert.equal(await top().getByRole('textbox', { name: 'Comment text', exact: true }).inputValue(), twoLines);
  await tapButton('Cancel');
  await title('Rome');
  await tapButton('Cancel');
  await title('Expenses');
});

// Sets the field `name` on top to `start`, taps it, taps its Clear (×) and types `text` at
// once, the page's event answers held back `holdMs` on their way (0: not held), as on a
// loaded machine. Answers what the field shows once every answer is in.
async function clearAndType(name, start, text, holdMs) {
  const field = top().getByRole('textbox', { name, exact: true });
  await field.fill(start);
  await programHolds(app.port, start);
  await field.click();
  await networkSettled(page);
  if (holdMs) {
    await page.route('**/api/event', async (route) => {
      const response = await fetchRouted(route);
      await new Promise((resolve) => setTimeout(resolve, holdMs));
      await route.fulfill({ response });
    });
  }
  await field.locator('xpath=..').getByRole('button', { name: 'Clear', exact: true }).click();
  await page.keyboard.type(text);
  await networkSettled(page);
  await page.unrouteAll({ behavior: 'wait' });
  return field.inputValue();
}

test('keys typed right after a field\'s Clear all reach it in order: an exchange rate and a payer\'s amount', async () => {
  for (const holdMs of [0, 300]) {
    const how = holdMs ? 'answers held back ' + holdMs + ' ms' : 'answers as they come';
    // The trip's rate of GBP, "1 EUR = 0.8 GBP" as seeded.
    await top().locator('.navbar .side.right button').click();
    await tapRow('Rates against');
    await title('Exchange rates');
    await tapRow('GBP');
    await title('GBP to EUR');
    assert.equal(await clearAndType('1 EUR = GBP', '3', '1.25', holdMs), '1.25', how + ': the rate field');
    await programHolds(app.port, '1.25');
    await top().locator('.navbar .back').click();
    await title('Exchange rates');
    await row('1 EUR = 1.25 GBP').waitFor();
    await tapButton('Done');
    await tapButton('Save');
    await title('Expenses');
    // Anna's amount paid for the dinner.
    await tapRow('Dinner');
    await top().locator('.cell.PayersCell').first().click();
    assert.equal(await clearAndType('Amount paid', '3', '1.25', holdMs), '1.25', how + ': the amount field');
    await programHolds(app.port, '1.25');
    await top().locator('.navbar .back').click();
    await top().getByText('Total: 1.25 EUR', { exact: true }).waitFor();
    await tapButton('Save');
    await title('Expenses');
    await row('Dinner').getByText('1.25', { exact: false }).waitFor();
  }
});

// The Clear cases: a field's Clear pressed by mouse, Enter or Space, the program's answers
// held from the Clear on until the keys are typed (as on a busy machine), and before it
// nothing else unanswered, or the answer held to the caret moved in the field, to the person
// going to another field (`other`), or to Escape ending the editing (the field's × still
// drawn in the last two).
const clearCases = (held, typed, list) => list.map(([by, before]) => ({ held, typed, by, before }));

// Holds the program's answers to the page's events from now on, until `release()`;
// `took(what)` resolves once the program has answered the first of them (it took the
// event), and fails, naming `what` and how many events the page sent, when none is
// answered within answerWaitMs: a key that sends nothing would otherwise leave the case
// waiting until the suite is ended from outside, saying nothing.
async function holdAnswers() {
  let open;
  const released = new Promise((resolve) => { open = resolve; });
  let answered;
  const first = new Promise((resolve) => { answered = resolve; });
  let posted = 0;
  await page.route('**/api/event', async (route) => {
    ++posted;
    const response = await fetchRouted(route);
    answered();
    await released;
    await route.fulfill({ response });
  });
  return {
    async took(what) {
      await within(first, answerWaitMs, () => `waited ${answerWaitMs / 1000} s for the program to take ${what};` +
        ` the page sent ${posted} event(s)`);
    },
    async release() {
      open();
      await page.unrouteAll({ behavior: 'wait' });
    },
  };
}

const textbox = (name) => top().getByRole('textbox', { name, exact: true });
const clearOf = (name) => textbox(name).locator('xpath=..').getByRole('button', { name: 'Clear', exact: true });

// Runs the Clear case `c` on the field `name` of the screen on top (`other`: another field
// with a Clear there, or null): what is shown, where the focus is, and what the program
// holds after it.
async function clearCase(name, other, c) {
  const how = `${name}, Clear by ${c.by}, ${c.before === 'none' ? 'nothing else' : c.before} unanswered`;
  const otherText = other ? await textbox(other).inputValue() : null;
  await textbox(name).fill(c.held);
  await programHolds(app.port, c.held);
  await textbox(name).click();
  // The caret at the end, told to the program: the ArrowLeft below moves it wherever the
  // click put it, and so always sends its selection.
  if (c.before === 'caret') await page.keyboard.press('End');
  await clearOf(name).waitFor();
  await networkSettled(page);
  const hold = await holdAnswers();
  if (c.before !== 'none') {
    if (c.before === 'caret') await page.keyboard.press('ArrowLeft');
    if (c.before === 'other') await textbox(other).click();
    if (c.before === 'leave') await page.keyboard.press('Escape');
    const event = { caret: 'the caret moved by ArrowLeft', other: 'the focus in ' + other, leave: 'the end of editing by Escape' };
    try {
      await hold.took(how + ': ' + event[c.before]);
    } catch (e) {
      // Where the key went says why it sent nothing; the answers held would stall every
      // later test of the suite.
      const focus = await page.evaluate(() => {
        const a = document.activeElement;
        if (!a) return 'nothing';
        const name = a.getAttribute('aria-label') || a.getAttribute('placeholder') || (a.textContent || '').trim();
        const caret = 'selectionStart' in a && a.selectionStart !== null ? ` [${a.selectionStart}, ${a.selectionEnd}]` : '';
        return `${a.tagName.toLowerCase()} "${name.slice(0, 60)}"${caret}`;
      });
      await hold.release();
      e.message += `; the focus on ${focus}`;
      throw e;
    }
  }
  if (c.by === 'mouse') {
    await clearOf(name).click();
  } else {
    await page.keyboard.press('Tab');
    await page.keyboard.press(c.by);
  }
  await page.keyboard.type(c.typed);
  await hold.release();
  await networkSettled(page);
  assert.equal(await textbox(name).inputValue(), c.typed, how + ': shown');
  assert.ok(await textbox(name).evaluate((e) => e === document.activeElement), how + ': the focus in it');
  assert.equal(await page.locator('#status').textContent(), '', how + ': nothing said');
  if (other) {
    assert.equal(await textbox(other).inputValue(), otherText, how + ': the other field untouched');
    assert.equal(await clearOf(other).count(), 0, how + ': no Clear on a field not being edited');
  }
  await programHolds(app.port, c.typed);
  return how;
}

test('a Clear keeps every key typed after it in its own field: a new expense\'s name and its payer\'s amount', async () => {
  const some = [['mouse', 'none'], ['Enter', 'none'], ['Space', 'caret'], ['mouse', 'caret'], ['Enter', 'leave']];
  await top().locator('button.FABButton').click();
  await textbox('What was it?').waitFor();
  for (const c of clearCases('Dinner', 'Lunch', some)) await clearCase('What was it?', null, c);
  await tapRow('Add payer');
  await title('Who paid?');
  await tapRow('Anna');
  for (const c of clearCases('40', '1.25', some)) await clearCase('Amount paid', null, c);
  await tapButton('OK');
  await top().getByText('Total: 1.25 EUR', { exact: true }).waitFor();
  await tapButton('Save');
  await title('Expenses');
  await row('Lunch').getByText('1.25', { exact: false }).waitFor();
});

test('a Clear keeps every key typed after it in its own field: a member\'s e-mail and weight', async () => {
  const all = [['mouse', 'none'], ['Enter', 'none'], ['mouse', 'caret'], ['Space', 'caret'], ['mouse', 'other'],
    ['Enter', 'leave']];
  const cases = [
    ...clearCases('old0@x.org', 'new0@y.org', all).map((c) => ({ ...c, field: 'E-mail' })),
    ...clearCases('3', '1.25', all).map((c) => ({ ...c, field: 'Weight' })),
  ];
  await top().locator('.navbar .side.right button').click();
  await title('Rome');
  await tapRow('Who takes part');
  await title('Members');
  for (const c of cases) {
    await tapRow('Anna');
    const how = await clearCase(c.field, 'Name', c);
    await tapButton('Done');
    await title('Members');
    await tapRow('Anna');
    assert.equal(await textbox(c.field).inputValue(), c.typed, how + ': kept by Done');
    await tapButton('Cancel');
    await title('Members');
  }
  // Saved, and read back from the store.
  await tapButton('Done');
  await title('Rome');
  await tapButton('Save');
  await title('Expenses');
  await top().locator('.navbar .side.right button').click();
  await tapRow('Who takes part');
  await tapRow('Anna');
  assert.deepEqual([await textbox('E-mail').inputValue(), await textbox('Weight').inputValue()], ['new0@y.org', '1.25']);
  await tapButton('Cancel');
  await title('Members');
  await tapButton('Done');
  await title('Rome');
  await tapButton('Cancel');
  await title('Expenses');
});
