// The trainer's page while a clip plays, against its yardstick: the plainest three.js page that
// plays the same clip on the same sphere (web/bench/yardstick), both in headless Chromium at
// once, each in a browser of its own, so that the machine's load meets them alike. Prints each
// page's frame rate and the clip's frames each page was handed (video frame callbacks), with the
// goals: the trainer at least 0.95x the yardstick's frame rate, and every frame of the clip
// whenever the yardstick gets every frame. Run by hand:
//   node bench/clip_page.mjs [--site DIR] [--seconds S] [--antialias 0]
// DIR is the web preset's built site; the clip is the restaurant's intro, which the trainer plays
// when the scene starts.
import { copyFileSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, open, serve, until } from '../tests/support/browser.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const here = fileURLToPath(new URL('.', import.meta.url));
const site = opt('site', process.env.TRAINER_SITE_DIR ?? join(here, '../../build/web/site'));
const seconds = Number(opt('seconds', '8'));
const antialias = opt('antialias', '1');
const SCENE = '3. Tamwick Restaurant';
const CLIP = 'content/media/video/tamwick_intro.webm';
const CLIP_FPS = 24;
const FPS_GOAL = 0.95;

// Counted the same way on both pages, from before either page's own code runs: animation frames,
// and the frames handed to each video element that plays.
const counters = () => {
  const c = { frames: 0, videoFrames: 0, videos: new Set() };
  window.benchCounters = c;
  const tick = () => {
    c.frames++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...a) {
    if (this instanceof HTMLVideoElement && !c.videos.has(this)) {
      c.videos.add(this);
      const onFrame = () => {
        c.videoFrames++;
        this.requestVideoFrameCallback(onFrame);
      };
      this.requestVideoFrameCallback(onFrame);
    }
    return play.apply(this, a);
  };
};
const playing = () => [...window.benchCounters.videos].some((v) => !v.paused && v.currentTime > 0.5);
const read = () => ({ t: performance.now(), frames: window.benchCounters.frames, videoFrames: window.benchCounters.videoFrames });

statSync(join(site, CLIP));
const yard = mkdtempSync(join(tmpdir(), 'trainer-yardstick-'));
for (const f of ['index.html', 'main.js']) copyFileSync(join(here, 'yardstick', f), join(yard, f));
for (const f of ['three.module.js', 'three.core.js']) copyFileSync(join(here, '../node_modules/three/build', f), join(yard, f));
copyFileSync(join(site, CLIP), join(yard, 'clip.webm'));

const servers = await Promise.all([serve(site), serve(yard)]);
const browsers = await Promise.all([launch(), launch()]);
try {
  const before = (p) => p.evaluateOnNewDocument(counters);
  const trainer = (await open(browsers[0].browser, `${servers[0].url}?scene=${encodeURIComponent(SCENE)}`, { before })).page;
  const yardstick = await browsers[1].browser.newPage();
  await before(yardstick);
  await yardstick.goto(`${servers[1].url}?clip=clip.webm&antialias=${antialias}`, { waitUntil: 'load' });
  await Promise.all([
    until(trainer, playing, undefined, { what: "the trainer's clip playing" }),
    until(yardstick, playing, undefined, { what: "the yardstick's clip playing" }),
  ]);
  const pages = [trainer, yardstick];
  const start = await Promise.all(pages.map((p) => p.evaluate(read)));
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const end = await Promise.all(pages.map((p) => p.evaluate(read)));
  const [t, y] = end.map((e, i) => {
    const s = (e.t - start[i].t) / 1000;
    return { fps: (e.frames - start[i].frames) / s, clipFps: (e.videoFrames - start[i].videoFrames) / s };
  });
  const load = loadavg()[0].toFixed(1);
  console.log(`A ${CLIP_FPS} fps clip playing for ${seconds} s, the two pages side by side (load average ${load}):`);
  const f = (v) => v.toFixed(1).padStart(5);
  console.log(`  trainer:   ${f(t.fps)} frames/s, ${f(t.clipFps)} clip frames/s`);
  console.log(`  yardstick: ${f(y.fps)} frames/s, ${f(y.clipFps)} clip frames/s (antialias ${antialias === '0' ? 'off' : 'on'})`);
  const ratio = t.fps / y.fps;
  const fpsMet = ratio >= FPS_GOAL;
  console.log(`  frame rate against the yardstick: ${ratio.toFixed(2)}x (goal: at least ${FPS_GOAL}x) ${fpsMet ? 'goal met' : 'goal NOT met'}`);
  // Half a frame a second of slack: the two windows start a moment apart.
  const every = CLIP_FPS - 0.5;
  let clipMet = true;
  if (y.clipFps >= every) {
    clipMet = t.clipFps >= every;
    console.log(`  clip frames: the yardstick got every one; the trainer ${clipMet ? 'too: goal met' : 'did not: goal NOT met'}`);
  } else {
    console.log(`  clip frames: the yardstick itself got ${y.clipFps.toFixed(1)} of ${CLIP_FPS} a second, so the goal does not apply on this machine at this load (the trainer got ${(t.clipFps / y.clipFps).toFixed(2)}x as many)`);
  }
  process.exitCode = fpsMet && clipMet ? 0 : 1;
} finally {
  await Promise.all(browsers.map((b) => b.close()));
  await Promise.all(servers.map((s) => s.close()));
  rmSync(yard, { recursive: true, force: true });
}
