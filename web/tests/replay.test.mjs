// A run recorded in the trainee's page and watched on the dashboard, against the real
// `trainer serve`: the page keeps the run's recording and sends it beside the run's form, the
// service gives it to a trainer, the native program plays it to the recorded outcome, and the run
// view plays it in the page's renderer (play, pause, speed, seek, the ray and its hit, the answers
// on the time line) to the same outcome.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, open, screenshot, until } from './support/browser.mjs';
import { pressControl } from './support/route.mjs';
import { startService, TRAINER, trainerBin } from './support/service.mjs';

const site = process.env.TRAINER_SITE_DIR;
const BONUS = '4. Bonus Point Scene';
let service, chromium, runId, runKey, bytes;

before(async () => {
  // The finished site names the player after its contents.
  const board = site && join(site, 'trainer');
  assert.ok(board && existsSync(board) && readdirSync(board).some((f) => /^player\.[0-9a-f]+\.js$/.test(f)), 'TRAINER_SITE_DIR names the built site with the replay player');
  service = await startService(site);
  chromium = await launch({ width: 800, height: 500 });
});

after(async () => {
  await chromium?.close();
  await service?.stop();
});

const basic = `Basic ${Buffer.from(`${TRAINER.name}:${TRAINER.password}`).toString('base64')}`;

test('the page keeps the run it recorded and sends it once beside the run', async () => {
  const { page, problems } = await open(chromium.browser, `${service.url}?scene=${encodeURIComponent(BONUS)}&speed=4`);
  await pressControl(page, 'Canvas/Bonus Question/At 135 F or above');
  await pressControl(page, 'Canvas/Tip/Tip Jar');
  await pressControl(page, 'Canvas/Back to Start', { timeout: 120000 });
  const kept = await until(page, async () => {
    const all = await window.trainerPage.recordings();
    return all.length === 1 && all[0].due.length === 0 && all[0].done.length ? all : null;
  }, null, { timeout: 120000, what: "the run's recording delivered" });
  assert.equal(kept[0].done.length, kept[0].runs.length, 'one delivery for each form the run sent');
  assert.equal(kept[0].done[0].status, 201);
  runKey = kept[0].runs[0];
  assert.deepEqual(problems, []);
  await page.close();

  const { runs } = await service.api('api/runs');
  const run = runs.find((r) => r.run === runKey);
  assert.ok(run, `the run ${runKey} is among the service's runs`);
  runId = run.id;
  const r = await fetch(new URL(`api/runs/${runId}/recording`, service.url), { headers: { authorization: basic } });
  assert.equal(r.status, 200);
  bytes = new Uint8Array(await r.arrayBuffer());
  assert.equal(bytes.length, kept[0].size);
  assert.equal((await fetch(new URL(`api/runs/${runId}/recording`, service.url))).status, 401, 'trainers only');
});

test('the native program plays the page\'s recording to its outcome', () => {
  assert.ok(bytes, 'the recording came');
  const dir = mkdtempSync(join(tmpdir(), 'trainer-recording-'));
  try {
    const file = join(dir, 'run.trec');
    writeFileSync(file, bytes);
    const played = spawnSync(trainerBin(), ['replay', file, '--quiet'], { encoding: 'utf8' });
    assert.equal(played.status, 0, `${played.stdout}${played.stderr}`);
    assert.match(played.stdout, /ends with the recorded outcome/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the run view plays it in the page\'s renderer', async () => {
  assert.ok(runId, 'the run came');
  const context = await chromium.browser.createBrowserContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  await page.goto(new URL(`trainer/#/run/${runId}`, service.url).href);
  await page.waitForSelector('input[name="password"]');
  await page.type('input[name="name"]', TRAINER.name);
  await page.type('input[name="password"]', TRAINER.password);
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"], input[type="submit"]')]);
  // The sign-in comes back to the dashboard's start, not to its fragment.
  await page.goto(new URL(`trainer/#/run/${runId}`, service.url).href);
  await page
    .waitForFunction(() => ['true', 'error'].includes(document.getElementById('replay')?.dataset.ready), { timeout: 60000, polling: 50 })
    .catch(async (e) => {
      const shown = await page.$eval('main', (m) => m.innerText).catch(() => '(no page)');
      throw new Error(`the player did not load: ${e.message}\n${shown}\n${problems.join('\n')}`);
    });
  const replay = () => page.$eval('#replay', (e) => ({ ...e.dataset, status: document.getElementById('replay-status').textContent }));
  assert.equal((await replay()).ready, 'true', (await replay()).status);
  const duration = Number((await replay()).duration);
  assert.ok(duration > 5, `the run lasts ${duration} s`);

  // The answers on the time line, where they happened.
  const marks = await page.$$eval('.replay-marks .mark', (ms) => ms.map((m) => ({ answer: m.classList.contains('answer'), label: m.getAttribute('aria-label'), at: Number(m.dataset.time) })));
  const answer = marks.find((m) => m.answer && m.label.includes('Canvas/Bonus Question/At 135 F or above'));
  assert.ok(answer, `the bonus answer is marked: ${JSON.stringify(marks)}`);
  assert.ok(answer.at > 0 && answer.at < duration);

  // Played at 8x to its end, with the outcome that was recorded.
  await page.select('#replay-speed', '8');
  await page.click('#replay-play');
  await page
    .waitForFunction(() => document.getElementById('replay').dataset.verdict === 'matched', { timeout: 60000, polling: 50 })
    .catch(async (e) => {
      throw new Error(`the replay did not end with its outcome: ${e.message}\n${JSON.stringify(await replay())}\n${problems.join('\n')}`);
    });
  const end = await replay();
  assert.equal(end.playing, 'false', 'it stops at the end');
  assert.ok(Math.abs(Number(end.time) - duration) < 0.1, `at its end: ${end.time} of ${duration}`);

  // A seek back replays from the start and lands on the moment of the answer, its ray on the control.
  const playedAtEnd = Number(end.played);
  await page.$eval('#replay-seek', (e, t) => {
    e.value = String(t);
    e.dispatchEvent(new Event('input', { bubbles: true }));
  }, answer.at - 0.02);
  const there = await replay();
  assert.ok(Math.abs(Number(there.time) - answer.at) < 0.15, `sought to ${answer.at}, at ${there.time}`);
  assert.ok(Number(there.played) < playedAtEnd, 'from the start again');
  assert.equal(there.verdict, 'playing');
  assert.equal(there.ray, 'shown');
  assert.equal(there.hit, 'Canvas/Bonus Question/At 135 F or above');
  await page.click('#replay-behind');
  await screenshot(page, 'replay-answer');

  // Pause holds the time still while frames go by.
  await page.click('#replay-play');
  await page.waitForFunction((t) => Number(document.getElementById('replay').dataset.time) > t + 0.5, { timeout: 30000, polling: 50 }, Number(there.time));
  await page.click('#replay-play');
  const paused = Number((await replay()).time);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
  assert.equal(Number((await replay()).time), paused);
  assert.deepEqual(problems, []);
  await context.close();
});
