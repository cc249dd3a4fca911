// What a headset downloads, and how soon it draws: the built site served by `trainer serve` over
// an emulated wifi link, in this machine's headless Chromium.
//   node bench/transfer.mjs [--site DIR] [--program FILE] [--runs N]
// Goals: the first visit moves at most 700 KB before the media; a repeat visit at most 10 KB;
// the first drawn frame comes within 1.5x the time of an empty page (a canvas cleared once, in
// the same page shell) served the same way, the two measured in turn in one run.
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/support/browser.mjs';
import { serveProgram } from '../tests/support/program.mjs';

const opt = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const site = opt('site', process.env.TRAINER_SITE_DIR ?? new URL('../../build/web/site', import.meta.url).pathname);
if (opt('program')) process.env.TRAINER_BIN = opt('program');
const RUNS = Number(opt('runs', 5));
// A headset on a busy training-room network.
const LINK = { offline: false, latency: 20, downloadThroughput: (40 * 1e6) / 8, uploadThroughput: (10 * 1e6) / 8 };
const GOALS = { firstKB: 700, repeatKB: 10, ratio: 1.5 };

const work = mkdtempSync(join(tmpdir(), 'trainer-transfer-'));
// The yardstick: the site's own page shell, its style sheet and nothing else but a canvas cleared
// in the first animation frame.
const empty = join(work, 'empty');
const shell = readFileSync(join(site, 'index.html'), 'utf8');
const css = /href="(page\.[0-9a-f]+\.css)"/.exec(shell)[1];
mkdirSync(empty);
copyFileSync(join(site, css), join(empty, css));
writeFileSync(join(empty, 'index.html'), `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>Empty</title>
<link rel="stylesheet" href="${css}"></head><body><canvas id="scene"></canvas>
<script>requestAnimationFrame(() => {
  const gl = document.getElementById('scene').getContext('webgl2');
  gl.clearColor(0.06, 0.08, 0.09, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  performance.mark('trainer-first-frame');
});</script></body></html>`);

const servers = {
  trainer: await serveProgram(['--site', site, '--port', '0', '--data-dir', join(work, 'data')]),
  empty: await serveProgram(['--site', empty, '--port', '0', '--data-dir', join(work, 'data-empty')]),
};

// One visit in a page of `browser`: bytes that came over the network (all, and before the media),
// and the milliseconds from navigation to the first drawn frame.
async function visit(browser, url) {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', LINK);
  const urls = new Map();
  let all = 0;
  let beforeMedia = 0;
  cdp.on('Network.requestWillBeSent', (e) => urls.set(e.requestId, e.request.url));
  cdp.on('Network.loadingFinished', (e) => {
    all += e.encodedDataLength;
    if (!urls.get(e.requestId)?.includes('/content/media/')) beforeMedia += e.encodedDataLength;
  });
  await page.goto(url, { waitUntil: 'load' });
  const ms = await page.waitForFunction(() => performance.getEntriesByName('trainer-first-frame')[0]?.startTime, { timeout: 120000, polling: 20 }).then((h) => h.jsonValue());
  // What the page asks for as it starts (the first scene's sounds, the site kept for later).
  await new Promise((r) => setTimeout(r, 1500));
  await page.close();
  return { all, beforeMedia, ms };
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const firsts = [];
const repeats = [];
const times = { trainer: [], empty: [] };
try {
  for (let run = 0; run < RUNS; run++) {
    for (const which of ['empty', 'trainer']) {
      const chromium = await launch({ width: 800, height: 500 });
      try {
        const first = await visit(chromium.browser, `${servers[which].url}`);
        times[which].push(first.ms);
        if (which === 'trainer') {
          firsts.push(first.beforeMedia);
          // Once the service worker holds the site, a visit again.
          const check = await chromium.browser.newPage();
          await check.goto(servers.trainer.url);
          await check.waitForFunction(async () => (await window.trainerPage?.offline?.())?.complete, { timeout: 120000, polling: 200 });
          await check.close();
          repeats.push((await visit(chromium.browser, servers.trainer.url)).all);
        }
      } finally {
        await chromium.close();
      }
    }
  }
} finally {
  for (const s of Object.values(servers)) await s.stop();
  rmSync(work, { recursive: true, force: true });
}

const firstKB = median(firsts) / 1024;
const repeatKB = median(repeats) / 1024;
const ratio = median(times.trainer) / median(times.empty);
const line = (what, value, goal, unit) => `${what.padEnd(46)} ${value.toFixed(1).padStart(8)} ${unit.padEnd(3)} goal <= ${goal} ${value <= goal ? 'met' : 'MISSED'}`;
console.log(`link: ${LINK.latency} ms, ${LINK.downloadThroughput * 8 / 1e6} Mbit/s down; ${RUNS} runs each, medians; load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(line('first visit, before the media', firstKB, GOALS.firstKB, 'KB'));
console.log(line('repeat visit', repeatKB, GOALS.repeatKB, 'KB'));
console.log(`first drawn frame: trainer ${median(times.trainer).toFixed(0)} ms, empty page ${median(times.empty).toFixed(0)} ms`);
console.log(line('first drawn frame, trainer / empty page', ratio, GOALS.ratio, 'x'));
process.exit(firstKB <= GOALS.firstKB && repeatKB <= GOALS.repeatKB && ratio <= GOALS.ratio ? 0 : 1);
