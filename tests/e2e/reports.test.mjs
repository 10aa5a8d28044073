// Browser flows of a trip's report: `tallify` over the seeded trip "Paris" (seed_store --set
// report; LANG=en_US.UTF-8), driven like a user through one page: the report tab, its
// currency, a party's details, booking the suggested payments, the PDF download without
// e-mail, and the e-mail through a loopback SMTP sink the suite starts. Every screen
// reached passes the accessibility check.
//
// The seeded figures (EUR, 1 EUR = 1.25 USD): Anna pays the hotel, 300 EUR; Carla pays the
// museum, 50 USD = 40 EUR; Anna 1, Bert 1 (both of the group Family), Carla 2 and Dan 1
// share both by weight. So 340 EUR are spent, 85 EUR per person, and per unit of weight
// the hotel costs 60 EUR and the museum 8 EUR:
//   Family paid 300, owes 2 x 68 = 136  ->  164 EUR   (USD: 375 - 170 =  205)
//   Carla  paid  40, owes 2 x 68 = 136  ->  -96 EUR   (USD:  50 - 170 = -120)
//   Dan    paid   0, owes     68        ->  -68 EUR   (USD:   0 -  85 =  -85)
// Settling them: the lowest pays the highest first, Carla 96 EUR to Family, then Dan 68.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  launchChromium, screenActions, startApp, stopApps, checkLayout, layoutViewports, screenshotsAt,
  networkSettled,
} from './support.mjs';
import { startSmtpSink } from './smtp_sink.mjs';

const appPath = process.env.TALLIFY_APP;
const seedPath = process.env.SEED_STORE;
const green = 'rgb(5, 196, 107)';
const red = 'rgb(255, 63, 52)';
const apps = [];
const homes = [];
let app;
let browser;
let page;

const { top, row, tapRow, tapButton, title, card, accessible, rows } = screenActions(() => page);
const alertBox = () => page.locator('.alert');

// A new app home holding the report trip, and `tallify` over it with `env` (in place of
// the one before); the page shows the trip list. Without TALLIFY_SMTP_HOST in `env` mail
// is not set up (the fresh home has no settings file).
async function startOnReportTrip(env = {}, set = 'report', { poll = true } = {}) {
  if (page) await page.context().close();
  await stopApps(apps);
  const home = mkdtempSync(join(tmpdir(), 'tallify-e2e-reports-'));
  homes.push(home);
  execFileSync(seedPath, ['--home', home, '--set', set], { stdio: 'ignore' });
  app = await startApp(appPath, home, apps, { LANG: 'en_US.UTF-8', TALLIFY_SMTP_HOST: '', ...env });
  page = await screenActions(() => page).openList(browser, app.url, { poll });
}

// From the trip list, the report tab of "Paris" (or of the trip whose card shows `name`).
async function openReport(name) {
  await (name ? row(name) : card('Paris')).locator('.cell').click();
  await title('Expenses');
  await tab('Report');
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
}

// Selects the per-trip screen's tab `name`.
async function tab(name) {
  await top().locator('.Bar').getByRole('button', { name, exact: true }).click();
  await top().locator('.Bar').getByRole('button', { name, exact: true, pressed: true }).waitFor();
}

// The report tab's two totals: { total, perPerson }.
async function totals() {
  const amount = (caption) => top().locator('.label', { hasText: caption }).locator('xpath=following-sibling::div[1]');
  return { total: await amount('Spent in total').textContent(), perPerson: await amount('Per person').textContent() };
}

// The report tab's rows, each [name, balance, colour of the balance, icon].
async function partyRows() {
  return top().locator('.row').evaluateAll((rs) => rs.map((r) => {
    const labels = r.querySelectorAll('.label');
    return [labels[0].textContent, labels[1].textContent, labels[1].style.color,
      r.querySelector('img').getAttribute('src')];
  }));
}

// The report tab's rows as a person reads them: for each row, the texts of the elements
// drawn on top at the centres of its name and its balance (what is on screen, not what
// the DOM holds), each [name, balance].
async function balancesOnScreen() {
  // Read once the rows are drawn (a resize redraws them).
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#phone > .level:last-child .row .label'))
    .some((l) => l.isConnected && l.getBoundingClientRect().width > 0));
  return top().locator('.row').evaluateAll((rs) => rs.map((r) => {
    const [name, balance] = Array.from(r.querySelectorAll('.label')).filter((l) => l.textContent);
    return [name, balance].map((l) => {
      const b = l.getBoundingClientRect();
      const seen = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return seen ? seen.textContent : '';
    });
  }));
}

// Waits until the report tab's rows read `expected` ([name, balance] each).
async function waitForBalances(expected) {
  const want = expected.map((r) => r.join(' '));
  await page.waitForFunction((w) => {
    const level = document.querySelector('#phone > .level:last-child');
    const got = Array.from(level.querySelectorAll('.row')).map((r) =>
      Array.from(r.querySelectorAll('.label')).map((l) => l.textContent).join(' '));
    return JSON.stringify(got) === JSON.stringify(w);
  }, want);
}

// The headers of the table on top with the rows under each, each row's texts joined by
// " ": { header: [row, ...] } (rows above the first header under ""). The table draws only
// the rows in view, so it is read while scrolled down a screen at a time.
async function sections() {
  const table = top().locator('.table').first();
  const headers = new Map();
  const found = new Map();
  for (;;) {
    await networkSettled(page);
    const seen = await table.evaluate((t) => ({
      headers: Array.from(t.querySelectorAll('.header')).map((h) => [parseFloat(h.style.top), h.textContent.trim()]),
      rows: Array.from(t.querySelectorAll('.row')).map((r) => [r.dataset.s + ':' + r.dataset.r, Number(r.dataset.y),
        Array.from(r.querySelectorAll('.label')).map((l) => l.textContent).filter((x) => x).join(' ')]),
      atEnd: Number(t.dataset.off) + Number(t.dataset.vh) >= Number(t.dataset.ch) - 1,
    }));
    for (const [y, text] of seen.headers) headers.set(y, text);
    for (const [key, y, text] of seen.rows) found.set(key, [y, text]);
    if (seen.atEnd) break;
    const before = await table.getAttribute('data-off');
    await table.evaluate((t) => { t.scrollTop += t.clientHeight; });
    await page.waitForFunction(([id, off]) => {
      const t = document.querySelector('#phone > .level:last-child .table[data-id="' + id + '"]');
      return t && t.dataset.off !== off;
    }, [await table.getAttribute('data-id'), before]);
  }
  const out = {};
  const tops = Array.from(headers.keys()).sort((a, b) => a - b);
  for (const [y, text] of Array.from(found.values()).sort((a, b) => a[0] - b[0])) {
    const above = tops.filter((h) => h <= y).pop();
    const header = above === undefined ? '' : headers.get(above);
    (out[header] = out[header] || []).push(text);
  }
  for (const h of tops) out[headers.get(h)] = out[headers.get(h)] || [];
  return out;
}

// From the report tab, the report as a PDF (saved as `name` in the app's home), read back
// by `pdftotext -bbox`: its words, each { x0, y0, x1, y1, text } in points of its page.
async function reportPDFWords(name) {
  await tapButton('Download the report as a PDF');
  await top().getByText('tallify-report.pdf', { exact: true }).waitFor();
  const downloading = page.waitForEvent('download');
  await top().getByRole('link', { name: 'Save', exact: true }).click();
  const file = join(homes.at(-1), name);
  await (await downloading).saveAs(file);
  const boxes = execFileSync('pdftotext', ['-bbox', file, '-']).toString();
  return Array.from(boxes.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g))
    .map((w) => ({ x0: Number(w[1]), y0: Number(w[2]), x1: Number(w[3]), y1: Number(w[4]), text: w[5] }));
}

// The words of `words` (reportPDFWords) that reach past the A4 page, each with its box.
function wordsOffThePage(words) {
  return words.filter((w) => w.x0 < 0 || w.y0 < 0 || w.x1 > 595.2 || w.y1 > 841.8)
    .map((w) => `${w.text} [${w.x0} ${w.y0} ${w.x1} ${w.y1}]`);
}

before(async () => {
  assert.ok(appPath && seedPath, 'TALLIFY_APP and SEED_STORE must name the programs');
  browser = await launchChromium();
  await startOnReportTrip();
});

after(async () => {
  if (browser) await browser.close();
  await stopApps(apps);
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

test('the report tab: each party\'s balance in green or red, the totals, in EUR', async () => {
  await openReport();
  assert.deepEqual(await partyRows(), [
    ['Family', '164 EUR', green, '/images/icon_group2.png'],
    ['Carla', '-96 EUR', red, '/images/icon_user.png'],
    ['Dan', '-68 EUR', red, '/images/icon_user.png'],
  ]);
  // The seeded trip's balances, read where a person sees them, at every phone size.
  const model = [['Family', '164 EUR'], ['Carla', '-96 EUR'], ['Dan', '-68 EUR']];
  const original = page.viewportSize();
  for (const [width, height] of [...Object.values(layoutViewports), [original.width, original.height]]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction((w) => innerWidth === w, width);
    // A redraw the resize starts may replace the rows while they are read: read again then.
    let shown = await balancesOnScreen();
    if (JSON.stringify(shown) !== JSON.stringify(model)) shown = await balancesOnScreen();
    assert.deepEqual(shown, model, `${width}x${height}`);
  }
  await checkLayout(page, 'report tab', Object.values(layoutViewports));
  assert.deepEqual(await totals(), { total: '340 EUR', perPerson: '85 EUR' });
  // On a phone (touch, 320 and 360 wide) each total's caption shows whole where its amount
  // leaves it room, and stands clear of it.
  for (const [width, height] of [[320, 568], [360, 740]]) {
    const phone = await browser.newContext({ hasTouch: true, isMobile: true, viewport: { width, height } });
    try {
      const shown = await phone.newPage();
      await shown.goto(app.url);
      const captions = shown.locator('#phone > .level').last().locator('.label', { hasText: /^(Spent in total|Per person)$/ });
      await captions.nth(1).waitFor();
      await shown.evaluate(() => document.fonts.ready);
      const faults = await captions.evaluateAll((labels) => labels.flatMap((caption) => {
        const amount = caption.nextElementSibling;
        const out = [];
        if (caption.scrollWidth > caption.clientWidth + 0.5) out.push(`"${caption.textContent}" cut short`);
        if (amount.scrollWidth > amount.clientWidth + 0.5) out.push(`"${amount.textContent}" cut short`);
        const words = document.createRange();
        words.selectNodeContents(caption);
        const figure = document.createRange();
        figure.selectNodeContents(amount);
        if (words.getBoundingClientRect().right > figure.getBoundingClientRect().left) {
          out.push(`"${caption.textContent}" runs into "${amount.textContent}"`);
        }
        return out;
      }));
      assert.deepEqual(faults, [], `${width}x${height}`);
    } finally {
      await phone.close();
    }
  }
  // Without SMTP the first button offers the PDF.
  await top().getByRole('button', { name: 'Download the report as a PDF', exact: true }).waitFor();
  await top().getByRole('button', { name: 'Settle up', exact: true }).waitFor();
  await accessible('report tab');
});

test('the report currency: USD for the rows and totals, EUR again after the expenses tab', async () => {
  await tapButton('Report currency');
  await title('Report currency');
  await top().getByText('Amounts of the report are shown in this currency', { exact: true }).waitFor();
  assert.deepEqual(await rows(), ['EUR Euro', 'USD US Dollar']);
  await accessible('report currency picker');
  await tapRow('USD');
  await title('Paris');
  await waitForBalances([['Family', '205 USD'], ['Carla', '-120 USD'], ['Dan', '-85 USD']]);
  assert.deepEqual((await partyRows()).map((r) => r[2]), [green, red, red]);
  assert.deepEqual(await totals(), { total: '425 USD', perPerson: '106.25 USD' });

  await tab('Expenses');
  await row('Hotel').waitFor();
  await tab('Report');
  await waitForBalances([['Family', '164 EUR'], ['Carla', '-96 EUR'], ['Dan', '-68 EUR']]);
  assert.deepEqual(await totals(), { total: '340 EUR', perPerson: '85 EUR' });
});

test('a party\'s details: the header, each section, the USD payment beside its EUR value', async () => {
  await tapRow('Carla');
  await title('Carla');
  assert.deepEqual(await sections(), {
    '': ['Carla -96 EUR 40 EUR 136 EUR'],
    'Paid for': ['Museum 40 EUR 1/11/26 (50 USD) Carla'],
    'Paid back': ['None'],
    'Received in repayments': ['None'],
    'Took part in': ['Hotel 120 EUR 1/10/26 Carla', 'Museum 16 EUR 1/11/26 Carla'],
  });
  await accessible('party details');
  await top().locator('.navbar .back').click();
  await title('Paris');
  await waitForBalances([['Family', '164 EUR'], ['Carla', '-96 EUR'], ['Dan', '-68 EUR']]);

  await tapRow('Family');
  await title('Family');
  assert.deepEqual(await sections(), {
    '': ['Family 164 EUR 300 EUR 136 EUR'],
    'Paid for': ['Hotel 300 EUR 1/10/26 Anna'],
    'Paid back': ['None'],
    'Received in repayments': ['None'],
    'Took part in': ['Hotel 60 EUR 1/10/26 Anna', 'Hotel 60 EUR 1/10/26 Bert',
      'Museum 8 EUR 1/11/26 Anna', 'Museum 8 EUR 1/11/26 Bert'],
  });
  await top().locator('.navbar .back').click();
  await title('Paris');
});

test('suggested payments: booking each one empties the list and settles every party', async () => {
  await tapButton('Settle up');
  await title('Suggested payments');
  assert.deepEqual(await rows(), ['Carla pays Family 96 EUR', 'Dan pays Family 68 EUR']);
  await accessible('suggested payments');
  for (const [payer, amount, left] of [['Carla', '96 EUR', ['Dan pays Family 68 EUR']], ['Dan', '68 EUR', []]]) {
    // The row's button is named by what it does, as the sheet's is.
    await row(payer + ' pays Family').getByRole('button', { name: 'Book this payment', exact: true }).click();
    await alertBox().getByRole('button', { name: 'Book this payment', exact: true }).waitFor();
    // The sheet is named by the payment it books, which it does not show: only its choices.
    await page.getByRole('alertdialog', { name: `Book: ${payer} pays Family ${amount}`, exact: true }).waitFor();
    assert.equal(await alertBox().innerText(), 'Book this payment\nCancel');
    await accessible('booking sheet');
    await alertBox().getByRole('button', { name: 'Book this payment', exact: true }).click();
    // The sheet gives way to the alert that says the payment was booked.
    await alertBox().getByText('Payment booked').waitFor();
    assert.match(await alertBox().textContent(), /Payment booked/);
    assert.match(await alertBox().textContent(), /The payment was added to the trip's expenses as a repayment\./);
    await accessible('payment booked');
    await tapButton('OK');
    await alertBox().waitFor({ state: 'detached' });
    await row(payer + ' pays Family').waitFor({ state: 'detached' });
    assert.deepEqual(await rows(), left);
  }
  await top().locator('.navbar .back').click();
  await waitForBalances([['Family', '0 EUR'], ['Carla', '0 EUR'], ['Dan', '0 EUR']]);
  assert.deepEqual((await partyRows()).map((r) => r[2]), [green, green, green]);
  // Repayments are not spending.
  assert.deepEqual(await totals(), { total: '340 EUR', perPerson: '85 EUR' });
  // Both are stored as the trip's expenses.
  await tab('Expenses');
  await row('Carla paid Family').waitFor();
  await row('Dan paid Family').waitFor();
});

test('without e-mail: Save downloads an A4 PDF with the trip, its parties and their amounts', async () => {
  await startOnReportTrip();
  await openReport();
  await tapButton('Download the report as a PDF');
  const picker = top();
  await picker.getByText('tallify-report.pdf', { exact: true }).waitFor();
  await accessible('document picker');
  const downloading = page.waitForEvent('download');
  await picker.getByRole('link', { name: 'Save', exact: true }).click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'tallify-report.pdf');
  const file = join(homes.at(-1), 'downloaded.pdf');
  await download.saveAs(file);

  const info = execFileSync('pdfinfo', [file]).toString();
  const pages = Number(info.match(/^Pages:\s+(\d+)$/m)[1]);
  assert.ok(pages >= 1, info);
  const sizes = execFileSync('pdfinfo', ['-f', '1', '-l', String(pages), file]).toString()
    .match(/^Page\s+\d+ size:.*$/gm);
  assert.equal(sizes.length, pages, info);
  for (const size of sizes) assert.match(size, /595\.2 x 841\.8 pts \(A4\)/);
  // The summary table's rows, one line each: name, balance, owes, paid.
  const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
  assert.match(text, /^\s*Paris\s*$/m);
  for (const [name, balance, owes, paid] of [['Family', '164', '136', '300'], ['Carla', '-96', '136', '40'],
    ['Dan', '-68', '68', '0']]) {
    assert.match(text, new RegExp(`^\\s*${name}\\s+${balance} EUR\\s+${owes} EUR\\s+${paid} EUR\\s*$`, 'm'), text);
  }

  await tapButton('Done');
  await title('Paris');
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
});

test('with SMTP: the composer names the members, Send delivers the report to them', async () => {
  const sink = await startSmtpSink();
  try {
    // The page does not poll: the composer closing when the send ends must reach it by itself.
    await startOnReportTrip({
      TALLIFY_SMTP_HOST: '127.0.0.1', TALLIFY_SMTP_PORT: String(sink.port), TALLIFY_SMTP_SECURITY: 'none',
      TALLIFY_SMTP_FROM: 'tallify@example.org',
    }, 'report', { poll: false });
    const addresses = ['anna@example.org', 'bert@example.org', 'carla@example.org', 'dan@example.org'];
    await openReport();
    await tapButton('Send the report by e-mail');
    await title('Tallify report');
    assert.equal(await top().getByRole('textbox', { name: 'To:', exact: true }).inputValue(), addresses.join(', '));
    assert.equal(await top().getByRole('textbox', { name: 'Subject:', exact: true }).inputValue(), 'Tallify report');
    await top().locator('iframe[title="The report is the body of this e-mail."]').waitFor();
    await accessible('mail composer');
    await tapButton('Send');
    await title('Paris');
    await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
    assert.equal(await alertBox().count(), 0);

    assert.equal(sink.messages.length, 1);
    const [message] = sink.messages;
    assert.equal(message.from, 'tallify@example.org');
    assert.deepEqual(message.to, addresses);
    const split = message.data.indexOf('\r\n\r\n');
    const headers = message.data.slice(0, split);
    assert.match(headers, /^To: anna@example\.org, bert@example\.org, carla@example\.org, dan@example\.org$/m);
    assert.match(headers, /^Subject: Tallify report$/m);
    assert.match(headers, /^Content-Type: text\/html; charset=UTF-8$/m);
    assert.match(headers, /^Content-Transfer-Encoding: base64$/m);
    const html = Buffer.from(message.data.slice(split + 4).replace(/\r\n/g, ''), 'base64').toString('utf8');
    // Each name stands isolated (<bdi>) in the mail's markup.
    assert.ok(html.includes('<b><bdi>Paris</bdi></b>'), html);
    for (const [name, balance] of [['Family', '164'], ['Carla', '-96'], ['Dan', '-68']]) {
      assert.ok(html.includes(`<h3><bdi>${name}</bdi></h3>`), `${name}'s block: ${html}`);
      assert.match(html, new RegExp(`<td> <bdi>${name}</bdi></td> <td>${balance} EUR</td>`));
    }
  } finally {
    await sink.close();
  }
});

test('screenshots: every main screen at 375x667, 768x1024 and 1440x900, laid out for a person', async () => {
  await startOnReportTrip();
  const faults = [];
  const shoot = async (name) => faults.push(...await screenshotsAt(page, name));
  await shoot('trip-list');
  await card('Paris').locator('.cell').click();
  await title('Expenses');
  await row('Hotel').waitFor();
  await shoot('expenses');
  await top().locator('.navbar .side.right button').click();
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await shoot('trip');
  await tapRow('Who takes part');
  await title('Members');
  await row('Carla').waitFor();
  await shoot('members');
  await tapRow('Carla');
  await top().getByRole('textbox', { name: 'Name', exact: true }).waitFor();
  await shoot('member');
  await tapButton('Cancel');
  await title('Members');
  await tapButton('Done');
  await top().locator('.navbar').getByRole('button', { name: 'Save' }).waitFor();
  await tapButton('Cancel');
  await title('Expenses');
  await tapRow('Hotel');
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await top().locator('.cell.PayersCell').first().waitFor();
  await shoot('expense-editor');
  await top().locator('.cell.PayersCell').first().click();
  await top().getByRole('textbox', { name: 'Amount paid' }).waitFor();
  await shoot('payer-editor');
  await top().locator('.navbar .back').click();
  await top().getByRole('textbox', { name: 'What was it?' }).waitFor();
  await tapButton('Cancel');
  await title('Expenses');
  await tab('Report');
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await shoot('report');
  await top().locator('.navbar .back').click();
  await title('Tallify');
  await top().locator('.navbar button[aria-label="Settings"]').click();
  await title('Settings');
  await shoot('settings');
  await top().locator('.navbar .back').click();
  await title('Tallify');
  assert.deepEqual(faults, []);
});

test('long names: a trip, member and expense of 200 characters fit every screen and the PDF\'s page', async () => {
  await startOnReportTrip({}, 'long');
  const trip = 'Paris abcdefghij';
  await accessible('trip list with a long name');
  await row(trip).locator('.cell').click();
  await top().locator('.row', { hasText: 'Museum abcdefghij' }).waitFor();
  await accessible('expense list with long names');
  await tapRow('Museum abcdefghij');
  await top().getByRole('button', { name: 'Save', exact: true }).waitFor();
  await accessible('expense editor with long names');
  await tapButton('Cancel');
  await tab('Report');
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await accessible('report tab with long names');
  await tapRow('Carla abcdefghij');
  await top().locator('.header', { hasText: 'Paid for' }).waitFor();
  await accessible('party details with a long name');
  await top().locator('.navbar .back').click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await tapButton('Settle up');
  await title('Suggested payments');
  await accessible('suggested payments with a long name');
  await top().locator('.navbar .back').click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();

  // The PDF keeps every word of every column inside the A4 page.
  const words = await reportPDFWords('long.pdf');
  assert.ok(words.some((w) => w.text === '-96'), 'Carla\'s balance is in the PDF');
  assert.deepEqual(wordsOffThePage(words), [], 'words outside the A4 page');
  await tapButton('Done');
});

test('wide: a 200-character trip, a 60-character member and 12-digit amounts read whole at every size and in the PDF', async () => {
  await startOnReportTrip({}, 'wide');
  const max = 'Maximilian Alexander Fitzgerald-Montgomery von Hohenbergheim';
  const sizes = [[320, 568], [390, 844], [844, 390], [1440, 900]];
  const faults = [];
  // Each screen at each size: its screenshot, the layout check (figures whole among
  // them) and what `check` finds there.
  const atEverySize = async (name, check = async () => []) => {
    for (const size of sizes) {
      faults.push(...await screenshotsAt(page, 'wide-' + name, [size]));
      faults.push(...(await check()).map((f) => `wide-${name} at ${size.join('x')}: ${f}`));
    }
  };
  // The trip card: its change date whole beside the long name.
  await top().locator('.Toolbar .label', { hasText: 'Jan 10, 2026' }).waitFor();
  await atEverySize('trip-list');
  await row('Grand tour of the lakes').locator('.cell').click();
  await title('Expenses');
  await row('Villa').waitFor();
  await atEverySize('expenses');
  // The villa's editor: the payer's amount and every share drawn whole, at the size they
  // are given (each alone fits its row), the payer's name cut short where the row is narrow.
  await tapRow('Villa');
  await top().locator('.cell.PayersCell').first().waitFor();
  await atEverySize('editor', () => top().evaluate((level) => {
    const out = [];
    const whole = (e, size) => {
      if (e.scrollWidth > e.clientWidth + 1) out.push(`"${e.textContent}" cut short`);
      if (getComputedStyle(e).fontSize !== size) out.push(`"${e.textContent}" drawn at ${getComputedStyle(e).fontSize}`);
    };
    const payer = level.querySelector('.cell.PayersCell');
    const [name, amount] = Array.from(payer.querySelectorAll('.label')).filter((l) => l.textContent);
    if (!amount || amount.textContent !== '123456789012.34 EUR') return ['no payer\'s amount'];
    whole(amount, '17px');
    if (name.scrollWidth <= name.clientWidth && innerWidth <= 320) out.push('the name whole at 320');
    if (name.getBoundingClientRect().right > amount.getBoundingClientRect().left + 1) out.push('the name over the amount');
    const shares = Array.from(level.querySelectorAll('.cell.DetailAndSubtitleCell .label'))
      .filter((l) => /^\d[\d.]* EUR$/.test(l.textContent));
    if (shares.length === 0) out.push('no share drawn');
    for (const share of shares) whole(share, '13px');
    return out;
  }));
  await tapButton('Cancel');
  await title('Expenses');
  await tab('Report');
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await atEverySize('report');
  await tapRow(max);
  await top().locator('.header', { hasText: 'Paid for' }).waitFor();
  await atEverySize('party-details');
  await top().locator('.navbar .back').click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();
  await tapButton('Settle up');
  await title('Suggested payments');
  await row('Family pays').waitFor();
  // Who pays whom: each sentence whole, however many lines it takes, and each row as tall
  // as the program now holds it (the height it measured went back).
  await atEverySize('suggested', () => top().locator('.row').evaluateAll((rs) => rs.flatMap((r) => {
    const out = [];
    const sentence = Array.from(r.querySelectorAll('.label')).find((l) => l.textContent.includes(' pays '));
    if (!sentence) out.push('a row without its sentence');
    else if (sentence.scrollHeight > sentence.clientHeight + 1 || sentence.scrollWidth > sentence.clientWidth + 1) {
      out.push(`"${sentence.textContent}" cut short`);
    }
    return out;
  })));
  for (const payer of ['Family', 'Dan']) assert.equal(await row(`${payer} pays ${max}`).count(), 1, payer);
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#phone > .level:last-child .row'))
    .every((r) => Math.abs(Number(r.dataset.h) - r.getBoundingClientRect().height) <= 1));
  assert.deepEqual(faults, []);
  await top().locator('.navbar .back').click();
  await top().locator('.header', { hasText: 'Balance by member' }).waitFor();

  // The PDF: every word on the A4 page, each amount on one line with its currency, the
  // long name broken only between its words.
  const words = await reportPDFWords('wide.pdf');
  assert.deepEqual(wordsOffThePage(words), [], 'words outside the A4 page');
  const codes = words.map((w, i) => [w, words[i - 1]]).filter(([w]) => /^(EUR|USD)$/.test(w.text));
  assert.ok(codes.length > 20, `${codes.length} amounts`);
  assert.deepEqual(codes.filter(([w, before]) => !before || !/^-?\d[\d.]*$/.test(before.text) ||
    Math.abs(before.y0 - w.y0) > 1 || w.x0 < before.x1)
    .map(([w, before]) => `${before ? before.text : ''} ${w.text} [${w.x0} ${w.y0}]`), [], 'amounts apart from their currency');
  assert.ok(words.some((w) => w.text === '123456789012.34'), 'the villa\'s amount is in the PDF');
  const parts = max.split(' ');
  for (const part of parts) assert.ok(words.some((w) => w.text === part), `"${part}" whole in the PDF`);
  assert.deepEqual(words.filter((w) => w.text.length >= 5 && !parts.includes(w.text) && parts.some((p) => p.includes(w.text)))
    .map((w) => w.text), [], 'pieces of the long name\'s words');
  await tapButton('Done');
});
