// The page's frame time in desktop mode on this machine's headless Chromium, against the budget
// of a 72 Hz display (13.9 ms). Run by hand:
//   node bench/frame_time.mjs [--site DIR] [--scene NAME] [--seconds S]
// DIR is the built site (the web preset's site folder); without it the page runs on the test
// fixture's fixed view. Each frame is timed twice over: the animation callback alone (host frame,
// view read, scene update, draw calls), and with a wait for the drawing to finish.
import { readFileSync } from 'node:fs';
import { launch, open, pageDir, serve } from '../tests/support/browser.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const site = opt('site', process.env.TRAINER_SITE_DIR);
const scene = opt('scene', '3. Tamwick Restaurant');
const seconds = Number(opt('seconds', '8'));
const BUDGET = 1000 / 72;

const server = await serve(site ?? (await pageDir()));
const chromium = await launch();
try {
  const fixture = site ? null : readFileSync(new URL('../tests/fixture/module.js', import.meta.url), 'utf8');
  const url = site ? `${server.url}?scene=${encodeURIComponent(scene)}` : server.url;
  const { page } = await open(chromium.browser, url, { before: fixture ? (p) => p.evaluateOnNewDocument(fixture) : undefined });
  // Let the scene settle (intro prepared, panels laid out) before measuring.
  await new Promise((r) => setTimeout(r, 2000));
  const measure = async (sync) => {
    await page.evaluate((s) => {
      window.trainerPage.syncEachFrame = s;
    }, sync);
    const start = await page.evaluate(() => window.trainerPage.state().framesRun);
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const { framesRun, times } = await page.evaluate(() => ({ framesRun: window.trainerPage.state().framesRun, times: window.trainerPage.frameTimes() }));
    const n = Math.min(framesRun - start, times.length);
    const last = [];
    for (let i = 0; i < n; i++) last.push(times[(framesRun - 1 - i) % times.length]);
    last.sort((a, b) => a - b);
    const q = (p) => last[Math.min(last.length - 1, Math.floor(p * last.length))];
    const mean = last.reduce((a, b) => a + b, 0) / last.length;
    return { frames: framesRun - start, fps: ((framesRun - start) * 1000) / (Date.now() - t0), mean, p50: q(0.5), p95: q(0.95), p99: q(0.99), max: last[last.length - 1] };
  };
  const state = await page.evaluate(() => window.trainerPage.state());
  console.log(`scene: ${state.scene}  (${site ? 'built site' : 'fixture view'})`);
  for (const [label, sync] of [['callback', false], ['callback + drawing finished', true]]) {
    const r = await measure(sync);
    const f = (v) => v.toFixed(2).padStart(6);
    console.log(`${label.padEnd(28)} frames ${String(r.frames).padStart(4)}  ${r.fps.toFixed(1)} fps  mean ${f(r.mean)}  p50 ${f(r.p50)}  p95 ${f(r.p95)}  p99 ${f(r.p99)}  max ${f(r.max)} ms  budget ${BUDGET.toFixed(1)} ms: ${r.p95 <= BUDGET ? 'met' : 'MISSED'} (p95)`);
  }
} finally {
  await chromium.close();
  await server.close();
}
