// One editor open in two windows at once (two pages of the same program, as two browser
// tabs): what a person types in either is never replaced or dropped without a word, and
// once both settle each shows exactly what Save stores; a window typing on shows at once
// the editor another window cancelled. Over the seeded list's "Alps" ("Hotel", "Dinner",
// "Repayment"; Anna and Bert), LANG=en_US.UTF-8.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, networkSettled, holdNextEvent, request, findNode,
  assertNoProtocolWords, answerWaitMs, programHolds,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let app;
let browser;
let one;
let two;

const A = screenActions(() => one);
const B = screenActions(() => two);
const nameField = (page) => page.locator('#phone > .level').last().getByRole('textbox', { name: 'What was it?' });
const status = (page) => page.locator('#status');

// The text the program holds in the editor's name field, or null when no editor is open.
async function held() {
  const res = await request(app.port, 'GET', '/api/tree', { Host: '127.0.0.1:' + app.port });
  const field = findNode(JSON.parse(res.body).tree, (n) => n.t === 'field' && n.ph === 'What was it?');
  return field ? field.text : null;
}

// Waits until both pages and the program have settled on one text in the name field, and
// answers it. Both pages hear of the program's text at once (their wait for news): one
// that does not show it within the bound of an answer never will.
async function settledName() {
  for (;;) {
    await networkSettled(one);
    await networkSettled(two);
    const program = await held();
    for (const page of [one, two]) {
      await page.waitForFunction((text) => {
        const field = Array.from(document.querySelectorAll('#phone > .level')).pop()
          .querySelector('input.field[aria-label="What was it?"]');
        return field && field.value === text;
      }, program, { timeout: answerWaitMs }).catch(async () => {
        throw new Error('a window shows "' + (await nameField(page).inputValue()) + '", the program holds "' + program + '"');
      });
    }
    if ((await held()) === program) return program;
  }
}

// Asserts that `page` shows `sentence` on its status line, where a person reads it.
async function says(page, sentence) {
  await status(page).getByText(sentence, { exact: false }).waitFor({ timeout: answerWaitMs });
  const box = await status(page).boundingBox();
  const size = page.viewportSize();
  assert.ok(box && box.y >= 0 && box.y + box.height <= size.height && box.x >= 0 && box.x + box.width <= size.width,
    'the sentence is inside the window');
}

// Opens Alps' expense `name` in the first page; the second follows to the same editor.
async function openExpense(name) {
  await A.card('Alps').locator('.cell').click();
  await A.title('Expenses');
  await A.top().locator('.row', { hasText: name }).first().locator('.cell').click();
  await nameField(one).waitFor();
  await nameField(two).waitFor();
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-windows-');
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
  one = await A.openList(browser, app.url);
  two = await B.openList(browser, app.url);
});

after(() => endSuite(browser, apps, [home]));

test('a keystroke refused because another window typed there shows the program\'s text at once, and says so', async () => {
  await openExpense('Hotel');
  await A.accessible('the expense editor in one of two windows');
  await nameField(one).fill('');
  assert.equal(await settledName(), '');
  await nameField(one).focus();
  await nameField(two).focus();
  await networkSettled(one);
  await networkSettled(two);
  // The first window's keystroke reaches the program only after the second window's.
  const release = await holdNextEvent(one);
  await one.keyboard.type('A');
  await two.keyboard.type('B');
  await programHolds(app.port, 'B');
  await release();
  // Refused where the text changed: the first window shows the program's text at once,
  // the caret after it, and says why; nothing is marked as if the person had erred.
  await says(one, 'changed in another window');
  assert.equal(await nameField(one).inputValue(), 'B');
  assert.deepEqual(await nameField(one).evaluate((e) => [e.selectionStart, e.selectionEnd]), [1, 1]);
  assert.equal(await nameField(one).getAttribute('aria-invalid'), null);
  // The second window's answers are all in and drawn before it is found to say nothing: the
  // program holding its keystroke says nothing of whether its answer has reached it.
  await networkSettled(two);
  assert.equal(await status(two).textContent(), '', 'the window that typed first-come is told nothing');
  // Typing goes on from there, and both windows show what the program holds.
  await one.keyboard.type('ed');
  assert.equal(await settledName(), 'Bed');
  await assertNoProtocolWords(one, assert);
  // Save stores what both show.
  await B.top().locator('.navbar').getByRole('button', { name: 'Save' }).click();
  await A.title('Expenses');
  await B.title('Expenses');
  await A.top().locator('.row', { hasText: 'Bed' }).first().waitFor();
  await B.top().locator('.row', { hasText: 'Bed' }).first().waitFor();
  assert.equal(await A.top().locator('.row', { hasText: 'Hotel' }).count(), 0);
});

test('typing into one field in both windows at once ends with each showing what Save stores', async () => {
  await A.top().locator('.row', { hasText: 'Bed' }).first().locator('.cell').click();
  await nameField(one).waitFor();
  await nameField(two).waitFor();
  await nameField(one).fill('');
  assert.equal(await settledName(), '');
  await nameField(one).focus();
  await nameField(two).focus();
  await Promise.all([nameField(one).pressSequentially('Lunch by Anna', { delay: 40 }),
    nameField(two).pressSequentially('Lunch by Benna', { delay: 40 })]);
  const shown = await settledName();
  assert.ok(shown.length > 0);
  // The fields lose focus: what they show stays the program's text.
  await A.top().locator('.navbar .title').click();
  await B.top().locator('.navbar .title').click();
  assert.equal(await settledName(), shown);
  await A.top().locator('.navbar').getByRole('button', { name: 'Save' }).click();
  await A.title('Expenses');
  await B.title('Expenses');
  for (const page of [one, two]) {
    const names = await page.locator('#phone > .level').last().locator('.row .label').allTextContents();
    assert.ok(names.includes(shown), 'the list shows "' + shown + '", as both windows did: ' + names.join(' | '));
  }
});

// The first window adds an expense; the second types `text` into its name, and the program
// holds it.
async function typeNewExpenseInSecond(text) {
  await A.top().getByRole('button', { name: 'Add', exact: true }).click();
  await nameField(one).waitFor();
  await nameField(two).waitFor();
  await nameField(two).focus();
  await nameField(two).pressSequentially(text, { delay: 40 });
  await networkSettled(two);
  assert.equal(await held(), text);
}

test('Cancel in one window while the other types: the other shows the editor gone and says its typing was not saved', async () => {
  await typeNewExpenseInSecond('Tax');
  // The second window types on while the first cancels.
  const typing = nameField(two).pressSequentially('iride', { delay: 40 }).catch(() => {});
  await A.top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await typing;
  // A tap made on a tree the typing has moved on from twice over comes to nothing, and the
  // first window asks its person to tap again; they do.
  await networkSettled(one);
  if (await nameField(one).count()) await A.top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await B.title('Expenses');
  await says(two, 'not saved');
  assert.ok(!(await status(one).textContent()).includes('not saved'), 'the window that cancelled is told nothing of it');
  assert.equal(await nameField(two).count(), 0);
  for (const page of [one, two]) {
    assert.equal(await page.locator('#phone > .level').last().locator('.row', { hasText: 'Tax' }).count(), 0,
      'nothing of the typing was stored');
  }
  await assertNoProtocolWords(two, assert);
});

test('Cancel in one window while the other types: what the other types on presses nothing', async () => {
  const before = await A.rows();
  await typeNewExpenseInSecond('Fuel');
  await A.top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await B.title('Expenses');
  await says(two, 'not saved');
  assert.equal(await nameField(two).count(), 0);
  // The focus is on the screen itself, where a key activates nothing: the person reads what
  // happened, and goes on from there.
  assert.deepEqual(await two.evaluate(() => {
    const a = document.activeElement;
    const top = Array.from(document.querySelectorAll('#phone > .level')).pop();
    return [a.getAttribute('role'), top.contains(a), a.innerText.includes('Expenses')];
  }), ['heading', true, true], 'the focus is on the heading of the screen now shown');
  await two.keyboard.type(' for the rental car', { delay: 40 });
  await networkSettled(one);
  await networkSettled(two);
  for (const [page, actions] of [[one, A], [two, B]]) {
    await actions.title('Expenses');
    await actions.title('Alps');
    assert.equal(await page.locator('#phone > .level').count(), 1, 'no dialog opened');
    assert.deepEqual(await actions.rows(), before, 'the same expenses, none added');
  }
  assert.equal(await held(), null, 'no editor open');
  await B.accessible('the expense list after another window cancelled the editor');
});

// In `page`, from now on: the time of each key and pointer pressed, on the page's own clock
// (milliseconds since the epoch, as every page of the machine reads it).
function timeActions(page) {
  return page.evaluate(() => {
    window.presses = [];
    for (const type of ['keydown', 'pointerdown']) {
      document.addEventListener(type, (ev) => window.presses.push(performance.timeOrigin + ev.timeStamp), true);
    }
  });
}

// In `page`, each drawing from now on: when it ended (the page's mark, on the same clock)
// and what a person then saw: the texts of the title on top and the text of its name field,
// if any.
// Drawings reported together are noted as one, at the last one's time: what they show is
// read when they are reported, so the time is never earlier than the drawing that showed it.
function timeDrawings(page) {
  return page.evaluate(() => {
    window.drawings = [];
    new PerformanceObserver((list) => {
      const marks = list.getEntries().filter((m) => m.name === 'tallify-drawn');
      if (!marks.length) return;
      const top = Array.from(document.querySelectorAll('#phone > .level')).pop();
      const title = top && top.querySelector('.navbar .title');
      const field = top && top.querySelector('input.field[aria-label="What was it?"]');
      window.drawings.push({ at: performance.timeOrigin + marks[marks.length - 1].startTime,
        titles: title ? Array.from(title.querySelectorAll('.label')).map((l) => l.textContent.trim()) : [],
        name: field ? field.value : null });
    }).observe({ type: 'mark' });
  });
}

// How long after the last action pressed in `acting` the `watching` page drew what `shows`
// names: {title} (one of the title's texts on top) or {name} (the name field's text). The
// time starts at the press, which comes before any change it makes; it is a figure to
// print, no verdict: how soon depends on the machine.
async function drawnAfterPress(acting, watching, shows) {
  const pressed = await acting.evaluate(() => window.presses[window.presses.length - 1]);
  const drawn = await watching.waitForFunction(([shows, pressed]) => {
    const d = window.drawings.find((d) => d.at >= pressed &&
      ('title' in shows ? d.titles.includes(shows.title) : d.name === shows.name));
    return d && d.at;
  }, [shows, pressed], { timeout: answerWaitMs });
  return { pressed, ms: (await drawn.jsonValue()) - pressed };
}

// The times a test measured, in ms, to say beside its outcome.
function figures() {
  const times = [];
  return {
    note: (ms) => times.push(Math.round(ms)),
    all: () => times.join(', ') + ' ms',
  };
}

// The waits for news the pages of `context` keep out from now on. A browser could hold one
// tab's wait back behind another tab's on the same address until that one ended: the tab
// would hear of the news only then.
function watchWaits(context) {
  const isWait = (r) => new URL(r.url()).pathname === '/api/wait';
  const out = new Set();
  context.on('request', (r) => { if (isWait(r)) out.add(r); });
  context.on('requestfinished', (r) => out.delete(r));
  context.on('requestfailed', (r) => out.delete(r));
  return {
    // The wait `page` has out now, or else the next one it sends.
    current(page) {
      const mine = [...out].filter((r) => r.frame().page() === page);
      return mine.length ? mine.pop() : page.waitForRequest(isWait, { timeout: answerWaitMs });
    },
    // Whether the wait `request` went to the program before `when` (milliseconds since
    // the epoch): true or false, or null when it ended with nothing new (its time ran out
    // just then, and the next wait brought the news).
    async sentBefore(request, when) {
      const answer = await request.response();
      if (!answer || (await answer.json()).changed !== true) return null;
      const { startTime, requestStart } = request.timing();
      return requestStart >= 0 && startTime + requestStart < when;
    },
  };
}

test('two tabs of one browser: what a person does in one is drawn in the other, whose wait for news never waits for the first\'s', async (t) => {
  await A.backToList();
  await B.title('Tallify');
  // Two pages of one browser context share its cache, as two tabs of one browser do.
  const context = await browser.newContext();
  const waits = watchWaits(context);
  const tabs = [await A.openList(browser, app.url, { poll: false, context }),
    await B.openList(browser, app.url, { poll: false, context })];
  const [acting, watching] = tabs;
  const act = screenActions(() => acting);
  await networkSettled(watching);
  await timeActions(acting);
  await timeDrawings(watching);
  const { note, all } = figures();
  const heldBack = [];
  let judged = 0;
  // Each action is pressed while the watching tab has its wait for news out, and is drawn
  // there. That wait went to the program before the press was answered: held back behind
  // the acting tab's wait on the same address, which the acting tab's own actions never
  // end, it would go only once that one's time ran out. (Not before the press itself: on a
  // loaded machine a wait the page has asked for may leave the browser a moment after a
  // press that came at once.)
  const drawnOnce = async (what, press, shows) => {
    const wait = await waits.current(watching);
    const answered = acting.waitForResponse((r) => new URL(r.url()).pathname === '/api/event',
      { timeout: answerWaitMs }).then(() => Date.now());
    // The browser slows a tab's own work while it is not in front: the acting tab comes
    // to the front before each action, as it would under the person's hand.
    await acting.bringToFront();
    await press();
    const { ms } = await drawnAfterPress(acting, watching, shows);
    note(ms);
    const before = await waits.sentBefore(wait, await answered);
    if (before !== null) judged++;
    if (before === false) heldBack.push(what);
  };
  await drawnOnce('the trip opened', () => act.card('Alps').locator('.cell').click(), { title: 'Expenses' });
  await acting.bringToFront();
  await act.top().getByRole('button', { name: 'Add', exact: true }).click();
  await nameField(acting).waitFor();
  await nameField(watching).waitFor();
  await nameField(acting).focus();
  let typed = '';
  for (const key of 'Train') {
    typed += key;
    await drawnOnce('"' + typed + '" typed', () => acting.keyboard.type(key), { name: typed });
  }
  t.diagnostic('each drawn in the other tab after its press: ' + all() + '; waits judged: ' + judged);
  // The editor is closed and the tabs are gone before the verdict: a failure here leaves
  // the tests after it the list they start from.
  await acting.bringToFront();
  await act.top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await act.title('Expenses');
  await act.backToList();
  await context.close();
  assert.deepEqual(heldBack, [], 'the other tab\'s wait for news went to the program only after the press was answered');
  assert.ok(judged > 0, 'a wait out at a press brought its news');
});

// Whether the focus of `page` is on the heading of the screen on top, which shows `title`.
function onHeading(page, title) {
  return page.evaluate((title) => {
    const a = document.activeElement;
    const top = Array.from(document.querySelectorAll('#phone > .level')).pop();
    return a.getAttribute('role') === 'heading' && top.contains(a) && a.innerText.includes(title);
  }, title);
}

// After another window cancelled the editor `page` was typing in: it shows the expense list
// (`actions` on it), says the typing was not saved, and holds the focus on its heading;
// the program has no editor open, and both windows list the expenses `before`.
async function closedUnderTyping(page, actions, before) {
  await actions.title('Expenses');
  await says(page, 'not saved');
  assert.equal(await nameField(page).count(), 0);
  assert.ok(await onHeading(page, 'Expenses'), 'the focus is on the heading of the screen now shown');
  await networkSettled(one);
  await networkSettled(page);
  assert.equal(await held(), null, 'no editor open');
  for (const [p, a] of [[one, A], [page, actions]]) {
    assert.equal(await p.locator('#phone > .level').count(), 1, 'no dialog opened');
    assert.deepEqual(await a.rows(), before, 'the same expenses, none added');
  }
}

// Taps the button `name` of the screen on top of `page` until the program takes the tap, as
// a person does who reads "Please tap again": a tap made on a tree that another tab's typing
// has moved on from, twice over, comes to nothing.
async function tapTaken(page, name) {
  for (;;) {
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    const taken = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/event' && res.status() === 200 &&
      JSON.parse(res.request().postData()).kind === 'tap', { timeout: answerWaitMs }).then(() => true);
    const lost = status(page).getByText('tap again').waitFor({ timeout: answerWaitMs }).then(() => false);
    taken.catch(() => {});
    lost.catch(() => {});
    await page.locator('#phone > .level').last().locator('.navbar').getByRole('button', { name }).click();
    if (await Promise.race([taken, lost])) return;
  }
}

test('a window whose keystrokes wait for their answers still shows at once the editor another window cancelled', async () => {
  await A.card('Alps').locator('.cell').click();
  await A.title('Expenses');
  await B.title('Expenses');
  const before = await A.rows();
  await typeNewExpenseInSecond('Tip');
  // None of the second window's events is answered from now on: one is out, the others wait.
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await two.route('**/api/event', async (route) => {
    await released;
    await route.continue().catch(() => {});
  });
  await nameField(two).pressSequentially('ping', { delay: 40 });
  await A.top().locator('.navbar').getByRole('button', { name: 'Cancel' }).click();
  await A.title('Expenses');
  await B.top().locator('.navbar .title').getByText('Expenses', { exact: true }).waitFor({ timeout: answerWaitMs });
  // What is typed on presses nothing, while the keystrokes before are still held too.
  await two.keyboard.type(' ok ', { delay: 40 });
  release();
  await two.unrouteAll({ behavior: 'wait' });
  await closedUnderTyping(two, B, before);
});

test('two tabs of one browser: a tab typing on shows the editor the other cancelled while its keystrokes still wait', async (t) => {
  const context = await browser.newContext();
  try {
    await A.backToList();
    await B.title('Tallify');
    const acting = await A.openList(browser, app.url, { poll: false, context });
    const watching = await B.openList(browser, app.url, { poll: false, context });
    const act = screenActions(() => acting);
    const watch = screenActions(() => watching);
    await act.card('Alps').locator('.cell').click();
    await watch.title('Expenses');
    const before = await act.rows();
    await timeActions(acting);
    await timeDrawings(watching);
    const { note, all } = figures();
    for (let run = 1; run <= 5; run++) {
      await acting.bringToFront();
      await act.top().getByRole('button', { name: 'Add', exact: true }).click();
      await nameField(acting).waitFor();
      await nameField(watching).waitFor();
      // The watching tab is in front, its person typing; none of its keystrokes is answered
      // until the close is drawn: one is out, the others wait behind it.
      await watching.bringToFront();
      await nameField(watching).focus();
      // What the last run said is gone: this one's is read.
      await watching.evaluate(() => { document.getElementById('status').textContent = ''; });
      let release;
      const released = new Promise((resolve) => { release = resolve; });
      await watching.route('**/api/event', async (route) => {
        await released;
        await route.continue().catch(() => {});
      });
      await watching.keyboard.type('abc def g', { delay: 50 });
      await tapTaken(acting, 'Cancel');
      // The person types on while the close is drawn: the keys wait too.
      const typing = watching.keyboard.type(' hij klm', { delay: 50 });
      await watch.top().locator('.navbar .title').getByText('Expenses', { exact: true })
        .waitFor({ timeout: answerWaitMs });
      note((await drawnAfterPress(acting, watching, { title: 'Expenses' })).ms);
      await typing;
      release();
      await watching.unrouteAll({ behavior: 'wait' });
      await closedUnderTyping(watching, watch, before);
    }
    t.diagnostic('each close drawn in the typing tab after the Cancel was pressed: ' + all());
  } finally {
    await context.close();
  }
});
