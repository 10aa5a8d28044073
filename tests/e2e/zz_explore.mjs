// usage: node explore.mjs set W H out-prefix  (run from tests/e2e)
import { chromium } from 'playwright-core';
import { layoutFaults, chromiumOptions, screenActions, startApp, seededHome, stopApps } from './support.mjs';
const [set, W, H, out] = process.argv.slice(2);
const apps = [];
const home = seededHome('drawx-', ['--set', set]);
const app = await startApp(process.env.TALLIFY_APP, home, apps, { LANG: 'en_US.UTF-8', TALLIFY_SMTP_HOST: '' });
const browser = await chromium.launch(chromiumOptions);
let page;
const a = screenActions(() => page);
page = await (await browser.newContext({ viewport: { width: +W, height: +H } })).newPage();
page.setDefaultTimeout(8000);
await page.goto(app.url);
await a.title('Tallify');
const shot = async (n) => { await page.waitForLoadState('networkidle'); await page.screenshot({ path: `${out}-${n}.png` }); };
await shot('list');
const steps = (process.env.STEPS || '').split(';').filter(Boolean);
for (const s of steps) {
  const [k, v] = s.split('=');
  try {
    if (k === 'card') await a.card(v).locator('.cell').click();
    if (k === 'row') await a.tapRow(v);
    if (k === 'btn') await a.tapButton(v);
    if (k === 'tab') await a.top().locator('.Bar').getByRole('button', { name: v, exact: true }).click();
    if (k === 'back') await a.top().locator('.navbar .back').click();
    if (k === 'shot') await shot(v);
    if (k === 'tree') { const t = await page.evaluate(() => fetch('/api/tree').then((r) => r.json())); console.log(JSON.stringify(t, null, 0)); }
    if (k === 'check') { await page.waitForLoadState('networkidle'); console.log('CHECK ' + v + ':\n  ' + (await layoutFaults(page)).join('\n  ')); }
    if (k === 'details') await a.details(v);
    if (k === 'title') await a.title(v);
    if (k === 'scroll') await page.locator('#phone > .level').last().locator('.table').first().evaluate((t) => { t.scrollTop = 10000; });
    if (k === 'wait') await page.waitForTimeout(+v);
  } catch (e) { console.log('step failed', s, e.message.split('\n')[0]); }
}
await browser.close();
await stopApps(apps);
