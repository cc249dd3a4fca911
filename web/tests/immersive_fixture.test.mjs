import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { iwerScript, launch, open, pageDir, screenshot, serve, until } from './support/browser.mjs';

const fixture = readFileSync(new URL('./fixture/module.js', import.meta.url), 'utf8');
let chromium, server, page, problems;

before(async () => {
  server = await serve(await pageDir());
  chromium = await launch();
  const iwer = await iwerScript();
  ({ page, problems } = await open(chromium.browser, server.url, { before: async (p) => { await p.evaluateOnNewDocument(iwer); await p.evaluateOnNewDocument(fixture); } }));
});
after(async () => { await chromium?.close(); await server?.close(); });

test('immersive', async () => {
  await page.waitForSelector('#enter-vr:not([hidden])', { timeout: 10000 });
  await page.click('#enter-vr');
  await until(page, () => window.trainerPage.state().presenting, null, { what: 'session' });
  await page.evaluate(() => {
    const c = window.xrDevice.controllers.right;
    c.position.set(0.2, 1.4, -0.3);
  });
  await new Promise((r) => setTimeout(r, 500));
  console.log(await page.evaluate(() => JSON.stringify(window.trainerPage.state())));
  await screenshot(page, 'fixture-xr');
  console.log(problems);
});
