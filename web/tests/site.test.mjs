// The built site in headless Chromium: the page loads clean, the demo route is played through it
// with the physical keyboard for the initials and the mouse at the controls' places on screen,
// what is drawn is checked by its pixels, and the store outlives a reload.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, meanColour, near, open, screenshot, serve, until } from './support/browser.mjs';
import { parseTrainee, playRoute, storeValue } from './support/route.mjs';

const site = process.env.TRAINER_SITE_DIR;
const content = new URL('../../content/', import.meta.url).pathname;
// Host seconds per real second; the host still caps each frame at 0.1 s.
const SPEED = 20;
let chromium, server, page, problems;

before(async () => {
  assert.ok(site && existsSync(join(site, 'index.html')), 'TRAINER_SITE_DIR names the built site (the web preset builds it)');
  server = await serve(site);
  // A small window: the software rasteriser's cost grows with it, and the checks need no more.
  chromium = await launch({ width: 800, height: 500 });
  ({ page, problems } = await open(chromium.browser, `${server.url}?speed=${SPEED}`));
  // A reload while a module is under way asks first; these tests reload for the store's sake.
  page.on('dialog', (d) => d.accept());
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

const rectOf = (path, kind) => page.evaluate((p, k) => window.trainerPage.controlScreenRect(p, k), path, kind);
const texts = () => page.evaluate(() => window.trainerPage.texts());
// A strip along the top of a control, clear of its label.
const topStrip = (r) => ({ x: r.x + r.width * 0.1, y: r.y + 2, width: r.width * 0.8, height: Math.max(3, r.height * 0.15) });
// Up and to the left of the first panel, inside the front window of the sides mask, where a
// stand-in clip shows its plain colour (no label, line or mark there).
const FRONT_LEFT = { x: 40, y: 90, width: 90, height: 40 };
const CENTRE = { x: 300, y: 150, width: 200, height: 200 };
const BLACK = [0, 0, 0];
// The page's backdrop of a panel that the content gives no colour.
const BACKDROP = [0.8 * 255, 0.83 * 255, 0.87 * 255];

// The colour the media generator gives a clip: worked out from its name as scripts/gen-media does.
function clipColour(name) {
  const d = createHash('sha256').update(name, 'utf8').digest();
  const h = d.readUInt16BE(0) / 65536;
  const s = 0.45 + (0.35 * d[2]) / 255;
  const v = 0.38 + (0.22 * d[3]) / 255;
  const i = Math.floor(h * 6);
  const f = h * 6 - i;
  const [p, q, t] = [v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))];
  const rgb = [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][i % 6];
  return rgb.map((c) => Math.round(c * 255));
}

const player = () => page.evaluate(() => window.trainerPage.videos().find((v) => v.path === 'Player'));
const turn = async (key, times) => {
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
};

// Typed on the physical keyboard, each letter pressing its key on screen. Once every letter is
// in, no key stays highlighted: the mouse, not yet moved, points at nothing.
async function typeOnKeyboard(p, text) {
  await p.keyboard.type(text);
  await until(p, (t) => {
    const shown = window.trainerPage.texts().find((x) => x.path === 'Canvas/Display')?.text;
    const s = window.trainerPage.state();
    return shown === t && s.inputQueued === 0 && s.hoveredId === 0;
  }, text, { what: `"${text}" typed and no key left highlighted` });
}

// The colour of the front window in every frame until the idle loop's element has come round to
// its start and gone on a little: { cameRound, frames: [{ colour, time, showing }] }.
function framesRoundTheLoop(p, rect) {
  return p.evaluate(async (rect) => {
    const tp = window.trainerPage;
    const idle = () => tp.videos().find((v) => v.path === 'Player2');
    const out = [];
    let last = idle().elementTime;
    let after = -1;
    for (let i = 0; i < 600 && after !== 0; i++) {
      const [colour] = await tp.meanColours([rect]);
      const v = idle();
      out.push({ colour, time: v.elementTime, showing: v.showing });
      if (after < 0 && v.elementTime < last) after = 8;
      else if (after > 0) after--;
      last = v.elementTime;
    }
    return { cameRound: after === 0, frames: out };
  }, rect);
}

test('the demo route played with the mouse ends with 100 points, the results row and the board', async () => {
  const checks = new Set();
  let musicId = null;
  // What a check looks at while it plays (the intro, the end summary) is looked at in real time,
  // the rest of the route at the test's speed.
  const setSpeed = (x) => page.evaluate((x) => window.trainerPage.setSpeed(x), x);
  let scene = '';
  await playRoute(page, parseTrainee(join(content, 'demo.trainee')), {
    type: typeOnKeyboard,
    at: async (step) => {
      if (step.command === 'scene') scene = step.rest;
      if (step.text === 'scene 2. Module Select') await setSpeed(1);
      // After the bonus answers, the way to the end scene and the end scene itself.
      if (scene === '4. Bonus Point Scene' && step.command === 'click') await setSpeed(1);
      if (step.text === 'scene 3. Tamwick Restaurant') {
        // The intro plays on the sphere: a video, or its stand-in when the clip has no file.
        // Past the opening fade, the intro's picture fills the view.
        const video = await until(page, () => window.trainerPage.videos().find((v) => v.playing && v.showing && v.position >= 3), null, { what: 'the intro on the sphere' });
        assert.equal(video.clip, 'Tamwick Intro');
        await screenshot(page, 'intro');
        const top = await meanColour(page, { x: 0, y: 0, width: 800, height: 100 }, 0);
        for (const [name, colour] of [['the empty background', [180, 188, 196]], ['white', [255, 255, 255]], ['black', [0, 0, 0]]])
          assert.ok(!near(top, colour, 8), `the clip's picture, not ${name}, fills the view: ${top}`);
        // The main player's video element really decodes: its time runs and it shows new frames.
        const first = await player();
        const later = await until(page, (f) => {
          const v = window.trainerPage.videos().find((x) => x.path === 'Player');
          return v.clip === 'Tamwick Intro' && v.elementTime > f.elementTime + 0.2 && v.framesShown > f.framesShown + 2 && v;
        }, first, { what: "the intro's element to play on" });
        assert.ok(later.playing && later.showing === 'video', `the intro plays as a video: ${JSON.stringify(later)}`);
        await setSpeed(SPEED);
        // The first panel opens at the intro's end.
        const panel = await until(page, () => {
          const r = window.trainerPage.controlScreenRect('Canvas/1', 'panel');
          const b = window.trainerPage.control('Canvas/1/Greet and smile');
          return r && r.alpha >= 1 && b?.interactable ? r : null;
        }, null, { timeout: 120000, what: 'panel 1 open' });
        await screenshot(page, 'open-panel');
        // The panel is drawn where its rectangle is: its colour inside, the clip outside.
        const inside = await meanColour(page, { x: panel.x, y: panel.y, width: panel.width, height: 6 }, 1);
        const outside = await meanColour(page, { x: panel.x, y: panel.y - 14, width: panel.width, height: 6 }, 1);
        assert.ok(!near(inside, outside, 12), `the panel's edge shows: ${inside} inside, ${outside} above`);
        const button = await rectOf('Canvas/1/Greet and smile');
        const tint = (await page.evaluate(() => window.trainerPage.control('Canvas/1/Greet and smile'))).tint;
        const drawn = await meanColour(page, topStrip(button), 0);
        assert.ok(near(drawn, tint.slice(0, 3).map((v) => v * 255), 40), `the button shows its colour: ${drawn} for ${tint}`);
        // The sides are masked: the idle loop shows in front, round the panel, and darkness to the side.
        const front = await meanColour(page, FRONT_LEFT, 0);
        assert.ok(near(front, clipColour('Idle Loop Counter'), 16), `the idle loop's colour in front: ${front}`);
        // Round its loop point the idle loop keeps its picture: no frame of the stand-in between.
        const round = await framesRoundTheLoop(page, FRONT_LEFT);
        assert.ok(round.cameRound, 'the idle loop came round');
        const off = round.frames.filter((f) => !near(f.colour, clipColour('Idle Loop Counter'), 16));
        assert.deepEqual(off, [], `every frame round the loop point shows the loop (${round.frames.length} frames)`);
        assert.ok(await page.$eval('#help', (h) => h.hidden), 'the help line is gone once controls have been pressed');
        await turn('ArrowLeft', 12);
        const side = await meanColour(page, CENTRE, 0);
        await screenshot(page, 'sides-masked');
        await turn('ArrowRight', 12);
        assert.ok(near(side, BLACK, 6), `turned to the left, the view is dark: ${side}`);
        checks.add('intro and panel');
        // The next answer's clip at real speed, so its picture is surely up when it is looked at.
        await setSpeed(1);
      }
      if (step.text === 'click Canvas/1/Greet and smile') {
        // The pressed answer turns its verdict colour: right is green.
        await until(page, () => {
          const c = window.trainerPage.control('Canvas/1/Greet and smile');
          return c && c.tint[0] < 0.01 && c.tint[1] > 0.99 && c.tint[2] < 0.01;
        }, null, { what: 'the verdict colour' });
        const button = await rectOf('Canvas/1/Greet and smile');
        const drawn = await meanColour(page, topStrip(button), 0);
        await screenshot(page, 'verdict');
        assert.ok(drawn[1] > 150 && drawn[0] < 80 && drawn[2] < 80, `the button is drawn green: ${drawn}`);
        checks.add('verdict');
        // The answer's clip covers the idle loop: the colour at the front is the new clip's.
        await until(page, () => {
          const v = window.trainerPage.videos().find((x) => x.path === 'Player');
          return v && v.clip === '1A' && v.showing === 'video' && v.position >= 1.5;
        }, null, { what: "the answer's clip on the sphere" });
        const front = await meanColour(page, FRONT_LEFT, 0);
        await screenshot(page, 'answer-clip');
        assert.ok(near(front, clipColour('1A'), 16), `the answer clip's colour in front: ${front}, not ${clipColour('1A')}`);
        checks.add('next clip');
        // The next question fades in over the answer's clip, and its panel covers the clip from
        // early in the fade: below its controls the panel shows its own colour, not the clip.
        const fading = await until(page, () => {
          const r = window.trainerPage.controlScreenRect('Canvas/1A', 'panel');
          return r && r.alpha >= 0.35 && r.alpha <= 0.75 ? r : null;
        }, null, { timeout: 120000, what: 'panel 1A fading in' });
        const below = await meanColour(page, { x: fading.x + fading.width * 0.1, y: fading.y + fading.height * 0.78, width: fading.width * 0.8, height: fading.height * 0.12 }, 0);
        await screenshot(page, 'panel-fading-in');
        assert.ok(near(below, BACKDROP, 8), `the fading panel covers the clip: ${below} at alpha ${fading.alpha}`);
        checks.add('fade-in');
        await setSpeed(SPEED);
      }
      if (step.text === 'toggle Canvas/5/Wax paper') {
        // The panel's voice-over plays as it opens: its element runs.
        await until(page, () => window.trainerPage.audio().some((a) => a.url.includes('vo_5') && !a.paused && a.time > 0.1), null, { what: "panel 5's voice-over" });
        checks.add('voice-over');
      }
      // The music starts with the bonus scene and plays on through the end and the board, looping,
      // never started again.
      if (['scene 4. Bonus Point Scene', 'scene 5. Tamwick End', 'scene 6. Tamwick Scoreboard'].includes(step.text)) {
        const m = await until(page, () => window.trainerPage.audio().find((a) => a.url.includes('/music/') && !a.paused && a.time > 0), null, { what: 'the music' });
        musicId ??= m.id;
        assert.deepEqual([m.id, m.starts, m.loop], [musicId, 1, true], `${step.text}: the same music, started once, looping`);
        checks.add(step.text);
      }
      if (step.text === 'scene 5. Tamwick End') {
        // 100 points: confetti.
        await until(page, () => window.trainerPage.state().confetti, null, { what: 'the confetti' });
        const score = await until(page, () => window.trainerPage.texts().find((t) => t.path === 'Canvas/Score' && t.text), null, { what: 'the summary' });
        assert.match(score.text, /100/);
        const r = await rectOf('Canvas/Score', 'text');
        await screenshot(page, 'end-summary');
        // The score's text is drawn: its rectangle holds more than one colour's worth of pixels.
        const whole = await meanColour(page, r, 0);
        const beside = await meanColour(page, { x: r.x - r.width, y: r.y, width: r.width, height: r.height }, 0);
        assert.ok(!near(whole, beside, 3), `the score's text shows: ${whole} against ${beside}`);
        checks.add('end');
        await setSpeed(SPEED);
      }
    },
  });
  assert.deepEqual([...checks].sort(), ['end', 'fade-in', 'intro and panel', 'next clip', 'scene 4. Bonus Point Scene', 'scene 5. Tamwick End', 'scene 6. Tamwick Scoreboard', 'verdict', 'voice-over']);
  assert.equal(await storeValue(page, 'TamwickScore'), 100);
  assert.equal(await storeValue(page, 'TamwickInitials'), 'ABC');
  const results = await page.evaluate(() => {
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k.endsWith('Saved_Information_TamwickModule.csv')) return localStorage.getItem(k);
    }
    return null;
  });
  assert.ok(results, 'the results file is in the page storage');
  assert.match(results, /^ABC,100$/m);
  const board = await until(page, () => {
    const t = window.trainerPage.texts();
    const names = t.find((x) => x.path === 'Canvas/Names')?.text ?? '';
    const scores = t.find((x) => x.path === 'Canvas/Scores')?.text ?? '';
    return names.includes('ABC') && scores.includes('100') ? { names, scores } : null;
  }, null, { what: 'the board' });
  assert.ok(board);
  await screenshot(page, 'board');
});

test('the store and the results survive a reload', async () => {
  await page.goto(`${server.url}?scene=${encodeURIComponent('5. Tamwick End')}`, { waitUntil: 'load' });
  await until(page, () => window.trainerPage?.ready, null, { what: 'the page' });
  const summary = await until(page, () => {
    const t = window.trainerPage.texts();
    const initials = t.find((x) => x.path === 'Canvas/Initials')?.text;
    const score = t.find((x) => x.path === 'Canvas/Score')?.text;
    return initials && score ? { initials, score } : null;
  }, null, { what: 'the summary after the reload' });
  assert.equal(summary.initials, 'ABC');
  assert.match(summary.score, /100/);
});

test('the run goes once to the results service of the site it came from', async () => {
  // Sent by the end scene of the route above, to this origin's /api/runs, with its identity.
  for (let i = 0; i < 200 && server.runs.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(server.runs.length, 1, 'one run, however often it was sent');
  const { run, body } = server.runs[0];
  assert.match(run, /^[0-9a-f]{32}$/);
  const form = new URLSearchParams(body);
  assert.equal([...form.keys()].length, 24);
  assert.equal(form.get('entry.381855013'), 'ABC');
  assert.equal(form.get('entry.585001410'), '100');
});

test('no console error, no failed request', () => {
  assert.deepEqual(problems, []);
});
