// The built site on a phone held upright (390 x 844, a touch screen): the help speaks of taps,
// every control and question of the demo route lies whole in the view, and the route played with
// taps alone, each the first touch at its place, ends on the board.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, open, screenshot, serve, until } from './support/browser.mjs';
import { parseTrainee, playRoute, storeValue, tapControl } from './support/route.mjs';

const site = process.env.TRAINER_SITE_DIR;
const content = new URL('../../content/', import.meta.url).pathname;
const WIDTH = 390;
const HEIGHT = 844;
let chromium, server, page, problems;

before(async () => {
  assert.ok(site && existsSync(join(site, 'index.html')), 'TRAINER_SITE_DIR names the built site (the web preset builds it)');
  server = await serve(site);
  chromium = await launch({ width: WIDTH, height: HEIGHT });
  const phone = (p) => p.setViewport({ width: WIDTH, height: HEIGHT, isMobile: true, hasTouch: true });
  ({ page, problems } = await open(chromium.browser, `${server.url}?speed=20`, { before: phone }));
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

// The rectangle on screen of each shown text under `prefix` that is drawn at all.
const textRects = (prefix) => page.evaluate((prefix) => window.trainerPage.texts()
  .filter((t) => t.path.startsWith(prefix) && t.text)
  .map((t) => ({ path: t.path, rect: window.trainerPage.controlScreenRect(t.path, 'text') })), prefix);
const inView = (r) => r && r.x >= 0 && r.y >= 0 && r.x + r.width <= WIDTH && r.y + r.height <= HEIGHT;

test('the demo route played with taps on a phone ends on the board, with everything in view', async () => {
  await until(page, () => window.trainerPage.state().scene === '1. Initials', null, { what: 'the initials scene' });
  assert.match(await page.$eval('#help', (h) => h.textContent), /tap/);
  // The whole keyboard is in view: its outer columns too.
  const keys = await page.evaluate(() => window.trainerPage.records().filter((r) => r.kind === 'control' && r.path.startsWith('Canvas/Keys/')).map((r) => r.path));
  assert.ok(keys.length >= 26, `the keys: ${keys.length}`);
  for (const key of keys) assert.ok(inView(await page.evaluate((p) => window.trainerPage.controlScreenRect(p), key)), `${key} lies in view`);
  await screenshot(page, 'phone-initials');

  let questions = 0;
  await playRoute(page, parseTrainee(join(content, 'demo.trainee')), {
    press: tapControl,
    at: async (step) => {
      if (step.command === 'type') {
        // Every tap typed its letter, the first one too.
        const shown = await until(page, () => window.trainerPage.texts().find((t) => t.path === 'Canvas/Display')?.text, null, { what: 'the typed initials' });
        assert.equal(shown, step.rest);
      }
      const panel = /^(?:click|toggle) (Canvas\/[^/]+)\//.exec(step.text)?.[1];
      if (panel && step.text.includes('Canvas/1/')) await screenshot(page, 'phone-question');
      if (panel && (await page.evaluate(() => window.trainerPage.state().scene)) === '3. Tamwick Restaurant') {
        // The question just answered was read whole: none of its texts ran off the screen.
        for (const t of await textRects(`${panel}/`)) assert.ok(inView(t.rect), `${t.path} lies in view: ${JSON.stringify(t.rect)}`);
        questions++;
      }
    },
  });
  assert.ok(questions >= 20, `the questions checked: ${questions}`);
  assert.equal(await storeValue(page, 'TamwickScore'), 100);
  const board = await until(page, () => window.trainerPage.texts().find((t) => t.path === 'Canvas/Names' && t.text.includes('ABC')), null, { what: 'the board' });
  assert.ok(board);
  await screenshot(page, 'phone-board');
});

test('no console error on the phone', () => {
  assert.deepEqual(problems, []);
});
