// The renderer and the desktop pointer against a fixed view (a stand-in module): what is drawn
// where, in which colour, and what the mouse hands the host.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, meanColour, near, open, pageDir, screenshot, serve, until } from './support/browser.mjs';

import { realLayout } from './support/layout.mjs';

// The stand-in module, laid out as the site's own module lays out its view.
const fixture = `window.trainerViewLayout = ${JSON.stringify(realLayout())};\n${readFileSync(new URL('./fixture/module.js', import.meta.url), 'utf8')}`;
let chromium, server, page, problems;

before(async () => {
  server = await serve(await pageDir());
  chromium = await launch();
  ({ page, problems } = await open(chromium.browser, server.url, { before: (p) => p.evaluateOnNewDocument(fixture) }));
  await until(page, () => window.trainerPage.state().framesRun > 5, null, { what: 'frames' });
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

const rect = (path, kind) => page.evaluate((p, k) => window.trainerPage.controlScreenRect(p, k), path, kind);
const centre = (r) => [r.x + r.width / 2, r.y + r.height / 2];
const frames = async (n) => {
  const start = await page.evaluate(() => window.trainerPage.state().framesRun);
  await until(page, (s) => window.trainerPage.state().framesRun >= s, start + n, { what: `${n} frames` });
};

test('the panel, its text and its buttons are drawn where their rectangles are', async () => {
  const panel = await rect('Canvas/1', 'panel');
  assert.ok(panel, 'the panel is on screen');
  // 1.4 m wide at 2 m, 70 degrees of vertical field: about 0.49 of the height.
  assert.ok(Math.abs(panel.height / 720 - 0.9 / (2 * 2 * Math.tan((35 * Math.PI) / 180))) < 0.02, `panel height ${panel.height}`);
  assert.ok(Math.abs(panel.x + panel.width / 2 - 640) < 2 && Math.abs(panel.y + panel.height / 2 - 360) < 2, 'centred in front');
  await screenshot(page, 'fixture-panel');
  // Between the question and the buttons the panel's own colour shows (0.92 alpha over the clip).
  const strip = { x: panel.x + 20, y: panel.y + panel.height * 0.35, width: panel.width - 40, height: panel.height * 0.1 };
  const mean = await meanColour(page, strip, 0);
  assert.ok(near(mean, [0.08 * 255 * 0.92, 0.1 * 255 * 0.92, 0.16 * 255 * 0.92], 25), `panel colour ${mean}`);
  // Just outside the panel: the clip's stand-in, not the panel.
  const outside = await meanColour(page, { x: panel.x - 30, y: panel.y + 10, width: 20, height: 20 }, 0);
  assert.ok(!near(outside, mean, 10), `outside the panel ${outside}`);
  const button = await rect('Canvas/1/Greet and smile');
  const buttonMean = await meanColour(page, { x: button.x, y: button.y, width: button.width, height: 8 }, 2);
  assert.ok(near(buttonMean, [0.92 * 255, 0.92 * 255, 0.92 * 255], 20), `button colour ${buttonMean}`);
  // The question's text is drawn: light pixels on the dark panel.
  const question = await rect('Canvas/1/Question', 'text');
  const textMean = await meanColour(page, question, 0);
  assert.ok(textMean[0] > mean[0] + 5, `text shows ${textMean} over ${mean}`);
});

test("outside a session the scene's reticle is not drawn: the mouse points, not the head", async () => {
  const panel = await rect('Canvas/1', 'panel');
  const ring = await rect('Reticle', 'reticle');
  assert.ok(ring && ring.width > 10, `the reticle lies on screen: ${JSON.stringify(ring)}`);
  const mean = await meanColour(page, ring, 0);
  const beside = await meanColour(page, { x: panel.x + 20, y: ring.y, width: ring.width, height: ring.height }, 0);
  assert.ok(near(mean, beside, 4), `the panel, not a white ring: ${mean} against ${beside}`);
});

test('a toggle shows its tick in a box at its left end', async () => {
  const toggle = await rect('Canvas/1/Wax paper');
  const side = toggle.height * 0.6;
  const box = { x: toggle.x + toggle.height * 0.5 - side / 2, y: toggle.y + toggle.height * 0.2, width: side, height: side };
  const inBox = await meanColour(page, box, 1);
  const rest = await meanColour(page, { x: toggle.x + toggle.width * 0.6, y: toggle.y + 2, width: toggle.width * 0.3, height: 4 }, 0);
  assert.ok(near(rest, [0.92 * 255, 0.92 * 255, 0.92 * 255], 20), `the toggle's own colour ${rest}`);
  // The blue tick over the white box pulls the box's mean towards blue.
  assert.ok(inBox[2] - inBox[0] > 20, `a tick in the box: ${inBox}`);
});

test('a picture whose file does not load shows its stand-in card in its rectangle', async () => {
  const card = await rect('Canvas/1/Picture', 'image');
  assert.ok(card && card.width > 20, `the picture lies on screen: ${JSON.stringify(card)}`);
  // Its top edge, above the name: the card's light grey, not the dark panel behind it.
  const top = await meanColour(page, { x: card.x + card.width * 0.2, y: card.y + card.height * 0.12, width: card.width * 0.6, height: card.height * 0.15 }, 0);
  assert.ok(near(top, [232, 236, 240], 20), `the stand-in card ${top}`);
});

test('a clip without a video file, or whose file does not load, shows its stand-in and lets the host go on', async () => {
  const videos = await page.evaluate(() => window.trainerPage.videos());
  const intro = videos.find((v) => v.clip === 'Fixture Intro');
  assert.equal(intro?.showing, 'stand-in');
  // The page tells the host the missing file's clip is ready, so it does not wait on it.
  await until(page, () => window.trainerPage.log().includes('prepared Player2'), null, { what: 'the host to hear the clip is ready' });
  const missing = (await page.evaluate(() => window.trainerPage.videos())).find((v) => v.clip === 'Fixture Missing');
  assert.ok(missing.failed && missing.prepared, `the failed clip counts as prepared: ${JSON.stringify(missing)}`);
  assert.equal(missing.showing, 'stand-in');
  assert.ok(!(await page.evaluate(() => window.trainerPage.log())).includes('prepared Player'), 'the prepared clip is not listed again');
});

test('hover, press and release over a button reach the host and show its colours', async () => {
  const button = await rect('Canvas/1/Greet and smile');
  const [x, y] = centre(button);
  const top = { x: button.x, y: button.y, width: button.width, height: 8 };
  await page.mouse.move(x, y);
  await until(page, () => window.trainerPage.control('Canvas/1/Greet and smile').hovered, null, { what: 'hover' });
  await frames(2);
  assert.ok(near(await meanColour(page, top, 2), [0.75 * 255, 0.85 * 255, 255], 20), 'highlighted colour');
  await page.mouse.down();
  await until(page, () => window.trainerPage.control('Canvas/1/Greet and smile').pressed, null, { what: 'press' });
  await frames(2);
  assert.ok(near(await meanColour(page, top, 2), [0.45 * 255, 0.55 * 255, 0.75 * 255], 20), 'pressed colour');
  await page.mouse.up();
  await until(page, () => window.trainerPage.log().includes('clicked Canvas/1/Greet and smile'), null, { what: 'the click' });
  await frames(2);
  await screenshot(page, 'fixture-verdict');
  assert.ok(near(await meanColour(page, top, 2), [0, 255, 0], 20), 'the verdict colour');
});

test('a drag away from the controls turns the view and clicks nothing', async () => {
  const before = await rect('Canvas/1', 'panel');
  await page.mouse.move(100, 600);
  await page.mouse.down();
  await page.mouse.move(300, 600, { steps: 5 });
  await page.mouse.up();
  await frames(3);
  const after = await rect('Canvas/1', 'panel');
  assert.ok(after.x > before.x + 100, `the panel moved right with the view: ${before.x} -> ${after.x}`);
  assert.equal((await page.evaluate(() => window.trainerPage.log())).filter((l) => l.startsWith('clicked')).length, 1);
});

test('no console error', () => {
  // Only the files that the fixture names and does not have may fail.
  const unexpected = problems.filter((p) => !p.includes('missing.webm') && !p.includes('fixture.png') && !/Failed to load resource.*404/.test(p));
  assert.deepEqual(unexpected, []);
});
