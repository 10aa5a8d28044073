// Browser flows of an expense's place: `tallify` over the Rome store (EUR; Anna, Bert and
// Carla; no expenses), one browser context per flow. With the geolocation permission the
// browser's position becomes the place of a new expense, shown in the editor and on the map
// screen, whose OpenStreetMap button opens the place in a new window; the window's request is
// aborted so nothing leaves the machine. Without the permission the expense saves without a
// place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, screenActions, startApp, seededHome, endSuite, allViewports, responseWithin, networkSettled,
} from './support.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const apps = [];
let home;
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, accessible, type } = screenActions(() => page);
// The editor's place row (its table's section 3, row 2).
const placeRow = () => top().locator('.row[data-s="3"][data-r="2"]');

// From Rome's list: +, name `name`, Save, the payer flow with Anna paying 50 EUR, Save, back
// on the list. Resolves with the answer the page gave to the program's request for a place.
async function addExpense(name) {
  const answered = responseWithin(page, '/api/answer', `the page's answer to the program's question for a place (${name})`);
  await top().getByRole('button', { name: 'Add', exact: true }).click();
  await top().getByRole('textbox', { name: 'What was it?', exact: true }).waitFor();
  const answer = await answered;
  assert.equal(answer.status(), 200);
  await type('What was it?', name);
  await tapButton('Save');
  await title('Who paid?');
  await tapRow('Anna');
  await type('Amount paid', '50');
  await tapButton('OK');
  await top().getByRole('textbox', { name: 'What was it?', exact: true }).waitFor();
  await tapButton('Save');
  await title('Rome');
  await row(name).waitFor();
  return answer.request().postDataJSON();
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  home = seededHome('tallify-e2e-place-', ['--set', 'rome']);
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8' });
  browser = await launchChromium();
});

after(() => endSuite(browser, apps, [home]));

test('with the permission the browser\'s position is the place, shown on the map and opened on OpenStreetMap', async () => {
  const context = await browser.newContext({ permissions: ['geolocation'], geolocation: { latitude: 48.8566, longitude: 2.3522 } });
  // The addresses the page itself opens: the browser may ask for a new window's address more
  // than once (a navigation aborted in a window just opened is begun again under load), so
  // what the page opened is counted here, not the requests that left.
  await context.addInitScript(() => {
    const open = window.open;
    window.openedAddresses = [];
    window.open = function (url, ...rest) {
      window.openedAddresses.push(String(url));
      return open.call(this, url, ...rest);
    };
  });
  page = await context.newPage();
  const opened = () => page.evaluate(() => window.openedAddresses);
  await page.goto(app.url);
  await title('Tallify');
  await tapRow('Rome');
  await title('Rome');
  // Everything the pages of this context ask for: the program's own requests go on, any
  // other is aborted before it leaves the machine.
  const own = new URL(app.url).host;
  const aborted = [];
  const finished = [];
  context.on('requestfinished', (req) => finished.push(new URL(req.url()).host));
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (new URL(url).host === own) return route.continue();
    aborted.push(url);
    return route.abort();
  });

  const answer = await addExpense('Dinner');
  assert.equal(answer.position.latitude, 48.8566);
  assert.equal(answer.position.longitude, 2.3522);

  await tapRow('Dinner');
  await top().getByRole('textbox', { name: 'What was it?', exact: true }).waitFor();
  await placeRow().getByText('48.8566 , 2.3522', { exact: true }).waitFor();
  await placeRow().locator('.cell').click();
  await top().getByText('48.8566, 2.3522', { exact: true }).waitFor();
  // The pin's callout: the expense's name and its day.
  await top().getByText('Dinner', { exact: true }).waitFor();
  await accessible('the map screen', allViewports);

  const address = 'https://www.openstreetmap.org/?mlat=48.8566&mlon=2.3522#map=13/48.8566/2.3522';
  const tapped = responseWithin(page, '/api/event', 'the program\'s answer to the tap on OpenStreetMap');
  const popupOpened = context.waitForEvent('page');
  await tapButton('OpenStreetMap');
  assert.deepEqual((await (await tapped).json()).state.commands, [{ open: address }]);
  const popup = await popupOpened;
  await popup.waitForLoadState().catch(() => {});
  await popup.close();
  assert.deepEqual(await opened(), [address]);
  // A request carries no fragment: the address without it was asked for, and aborted.
  assert.deepEqual([...new Set(aborted)], [address.slice(0, address.indexOf('#'))]);
  assert.ok(finished.length > 0);
  assert.deepEqual(finished.filter((host) => host !== own), []);

  await top().locator('.navbar .back').click();
  await tapButton('Cancel');
  await title('Rome');
  // Still once, after the answers and the fetches that followed the tap, each in and drawn.
  await networkSettled(page);
  assert.deepEqual(await opened(), [address]);
  await context.close();
});

test('without the permission, or where the browser gives no position, a new expense saves without a place', async () => {
  const untrusted = async (context) => {
    // As over --listen on plain http: geolocation is for secure pages only.
    await context.addInitScript(() => Object.defineProperty(window, 'isSecureContext', { get: () => false }));
  };
  const cases = [
    { name: 'Museum', options: {}, reason: 'denied' },
    { name: 'Taxi', options: { permissions: ['geolocation'], geolocation: { latitude: 1, longitude: 2 } }, prepare: untrusted,
      reason: 'denied' },
  ];
  for (const c of cases) {
    const context = await browser.newContext(c.options);
    if (c.prepare) await c.prepare(context);
    page = await context.newPage();
    await page.goto(app.url);
    await title('Rome');
    const answer = await addExpense(c.name);
    assert.deepEqual(answer, { id: answer.id, error: c.reason }, c.name);
    await tapRow(c.name);
    await top().getByRole('textbox', { name: 'What was it?', exact: true }).waitFor();
    // No coordinates: the row shows only what it is for.
    assert.equal((await placeRow().innerText()).trim(), 'Place', c.name);
    await tapButton('Cancel');
    await title('Rome');
    await context.close();
  }
});
