// The immersive path on an emulated headset (iwer) in the same browser: the session is the
// headset put on and runs at the display rate the scripts ask for, a controller's ray points at
// a key of the initials keyboard, its trigger presses it, and the session's end takes the headset
// off; then, in a session whose controllers go away, the gaze points and a tap presses what it
// points at, all the way through the demo route.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { iwerScript, launch, open, screenshot, serve, until } from './support/browser.mjs';
import { parseTrainee, playRoute, storeValue } from './support/route.mjs';

const site = process.env.TRAINER_SITE_DIR;
const content = new URL('../../content/', import.meta.url).pathname;
let chromium, server, page, problems, iwer;

before(async () => {
  assert.ok(site && existsSync(join(site, 'index.html')), 'TRAINER_SITE_DIR names the built site (the web preset builds it)');
  server = await serve(site);
  chromium = await launch({ width: 1024, height: 640 });
  iwer = await iwerScript();
  ({ page, problems } = await open(chromium.browser, `${server.url}?speed=4`, { before: (p) => p.evaluateOnNewDocument(iwer) }));
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

// The turn that takes -z (a controller's pointing axis) onto `dir`.
function turnTowards(dir) {
  const len = Math.hypot(...dir);
  const b = dir.map((v) => v / len);
  const a = [0, 0, -1];
  const cross = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const w = 1 + (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  const n = Math.hypot(...cross, w);
  return [...cross.map((v) => v / n), w / n];
}

async function aimRight(path) {
  const target = await until(page, (p) => window.trainerPage.centreInRig(p), path, { what: `the centre of ${path}` });
  const right = (await page.evaluate(() => window.trainerPage.controllers())).find((c) => c.handedness === 'right');
  const q = turnTowards(target.map((v, i) => v - right.position[i]));
  await page.evaluate((q) => window.xrDevice.controllers.right.quaternion.set(...q), q);
}

const trigger = (value) => page.evaluate((v) => window.xrDevice.controllers.right.updateButtonValue('trigger', v), value);

test('a session runs at the rate the scripts ask for, and a controller points at a key and presses it', async () => {
  await until(page, () => window.trainerPage.state().scene === '1. Initials', null, { what: 'the initials scene' });
  await page.waitForSelector('#enter-vr:not([hidden])', { timeout: 10000 });
  await page.click('#enter-vr');
  await until(page, () => window.trainerPage.state().presenting, null, { what: 'the session' });
  await until(page, () => window.trainerPage.controllers().length === 2, null, { what: 'both controllers' });
  assert.equal((await page.evaluate(() => window.trainerPage.state())).headsetOn, true);
  // The start scene asked for 72 Hz; the headset's display, at 90 Hz, is set to it.
  const rates = await until(page, () => window.trainerPage.state().frameRate === 72 && window.trainerPage.state(), null, { what: 'the 72 Hz display' });
  assert.equal(rates.refreshRate, 72);

  await aimRight('Canvas/Keys/A');
  await until(page, () => window.trainerPage.control('Canvas/Keys/A')?.hovered, null, { what: 'the ray on key A' });
  await screenshot(page, 'immersive-aim');
  await trigger(1);
  await until(page, () => window.trainerPage.control('Canvas/Keys/A')?.pressed, null, { what: 'key A pressed' });
  await trigger(0);
  const typed = await until(page, () => window.trainerPage.texts().find((t) => t.path === 'Canvas/Display' && t.text.includes('A')), null, { what: 'the A on the display' });
  assert.match(typed.text, /A/);
  assert.ok((await page.evaluate(() => window.trainerPage.controllers())).find((c) => c.handedness === 'right').active);
});

test('the headset ending the session takes it off', async () => {
  await page.evaluate(() => window.xrDevice.activeSession.end());
  await until(page, () => !window.trainerPage.state().presenting && window.trainerPage.state().headsetOn === false, null, { what: 'the session to end' });
  assert.equal(await page.$eval('#enter-vr', (b) => b.textContent), 'Enter VR');
});

test('no console error in the session', async () => {
  assert.deepEqual(problems, []);
  await page.close();
});

// A tap, as a transient input comes, in one frame of the session: it appears and presses
// ('down'), or lets go and goes away ('up').
const tap = (p, what) => p.evaluate((what) => new Promise((resolve) => {
  const session = window.xrDevice.activeSession;
  const { XRInputSource, XRInputSourceEvent, XRInputSourcesChangeEvent, XRSpace } = window.iwer;
  window.tap ??= new XRInputSource('none', 'transient-pointer', ['generic-touchscreen'], new XRSpace(window.xrDevice.viewerSpace));
  const inputSource = window.tap;
  session.requestAnimationFrame((time, frame) => {
    const change = (added, removed) => session.dispatchEvent(new XRInputSourcesChangeEvent('inputsourceschange', { session, added, removed }));
    const input = (type) => session.dispatchEvent(new XRInputSourceEvent(type, { frame, inputSource }));
    if (what === 'down') {
      change([inputSource], []);
      input('selectstart');
    } else {
      input('selectend');
      input('select');
      change([], [inputSource]);
    }
    resolve();
  });
}), what);

// Looks at the control at `path` once it is clickable, turning the head again while what it looks
// at moves on (a keyboard that re-centres), then taps: the tap presses it and lets go.
async function gazeAndTap(p, path) {
  await until(p, (q) => window.trainerPage.control(q)?.interactable, path, { timeout: 90000, what: `"${path}" to be clickable` });
  for (let tries = 1; ; tries++) {
    const target = await p.evaluate((q) => window.trainerPage.centreInRig(q), path);
    const head = await p.evaluate(() => window.trainerPage.headInRig());
    await p.evaluate((q) => window.xrDevice.quaternion.set(...q), turnTowards(target.map((v, i) => v - head[i])));
    try {
      await until(p, (q) => window.trainerPage.control(q)?.hovered, path, { timeout: 5000, what: `the gaze on "${path}"` });
      break;
    } catch (e) {
      if (tries === 4) throw e;
    }
  }
  await tap(p, 'down');
  await until(p, (q) => window.trainerPage.control(q)?.pressed, path, { timeout: 10000, what: `the tap to press "${path}"` });
  await tap(p, 'up');
  await until(p, () => window.trainerPage.state().inputQueued === 0, null, { timeout: 10000, what: 'the tap to reach the host' });
}

test('with the controllers gone mid-session, the gaze and taps play the demo route to the board', async () => {
  // A smaller view: the session draws into the page's canvas, and the route needs no detail.
  const small = async (p) => {
    await p.setViewport({ width: 640, height: 400 });
    await p.evaluateOnNewDocument(iwer);
  };
  const gaze = await open(chromium.browser, `${server.url}?speed=20`, { before: small });
  const p = gaze.page;
  try {
    await until(p, () => window.trainerPage.state().scene === '1. Initials', null, { what: 'the initials scene' });
    await p.waitForSelector('#enter-vr:not([hidden])', { timeout: 10000 });
    await p.click('#enter-vr');
    await until(p, () => window.trainerPage.state().presenting && window.trainerPage.controllers().length === 2, null, { what: 'the session with both controllers' });
    await p.evaluate(() => {
      window.xrDevice.controllers.right.connected = false;
      window.xrDevice.controllers.left.connected = false;
    });
    await until(p, () => window.trainerPage.controllers().length === 0 && window.trainerPage.state().pointer === 'touchpad', null, { what: 'the gaze to take over' });
    await playRoute(p, parseTrainee(join(content, 'demo.trainee')), {
      press: gazeAndTap,
      at: async (step) => {
        if (step.command !== 'type') return;
        const shown = await until(p, () => window.trainerPage.texts().find((t) => t.path === 'Canvas/Display')?.text, null, { what: 'the typed initials' });
        assert.equal(shown, step.rest, 'every key of the keyboard that follows the head was reached');
      },
    });
    assert.equal(await storeValue(p, 'TamwickScore'), 100);
    await until(p, () => window.trainerPage.texts().find((t) => t.path === 'Canvas/Names' && t.text.includes('ABC')), null, { what: 'the board' });
    await screenshot(p, 'immersive-gaze-board');
    assert.deepEqual(gaze.problems, []);
  } finally {
    await p.close();
  }
});
