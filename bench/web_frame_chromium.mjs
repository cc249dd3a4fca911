// Runs the WebAssembly build of bench_web_frame in this machine's headless Chromium and prints
// what it prints; its exit code is the program's. Used by bench/web_vs_native:
//   node bench/web_frame_chromium.mjs build/web/bench-page [--profile OUT.cpuprofile]
//
// With --profile, the engine's sampling profiler runs over the whole program; the profile is
// written for DevTools and its functions by self time are printed to stderr. Function names in
// it need a module linked with a name section (emcc --profiling-funcs).
//
// The page is served cross-origin isolated, so the browser's clock reads to a few microseconds
// (otherwise it is rounded to a tenth of a millisecond).
import { createServer } from 'node:http';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from '../web/tests/support/browser.mjs';

const [dir, option, profileFile] = process.argv.slice(2);
if (!dir || (option && (option !== '--profile' || !profileFile))) {
  console.error('usage: web_frame_chromium.mjs BENCH_PAGE_DIR [--profile OUT.cpuprofile]');
  process.exit(2);
}
const files = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/bench_web_frame.js': ['bench_web_frame.js', 'text/javascript'],
  '/bench_web_frame.wasm': ['bench_web_frame.wasm', 'application/wasm'],
  '/bench_web_frame.data': ['bench_web_frame.data', 'application/octet-stream'],
};
const server = createServer((req, res) => {
  const file = files[new URL(req.url, 'http://x').pathname];
  if (!file) return res.writeHead(404).end();
  res.writeHead(200, {
    'content-type': file[1],
    'cross-origin-opener-policy': 'same-origin',
    'cross-origin-embedder-policy': 'require-corp',
  });
  res.end(readFileSync(join(dir, file[0])));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));

// Self time of each function, the heaviest first.
function printSelfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  for (let i = 0; i < profile.samples.length; ++i) {
    const { functionName, url } = byId.get(profile.samples[i]).callFrame;
    const name = functionName || `(anonymous ${url})`;
    self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[i + 1] ?? 0));
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  const rows = [...self].sort((a, b) => b[1] - a[1]).slice(0, 40);
  for (const [name, us] of rows)
    console.error(`${((100 * us) / total).toFixed(2).padStart(6)}%  ${(us / 1000).toFixed(1).padStart(8)} ms  ${name}`);
}

const chromium = await launch();
let code = 1;
try {
  const page = await chromium.browser.newPage();
  let profiler;
  if (profileFile) {
    profiler = await page.createCDPSession();
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
    await profiler.send('Profiler.start');
  }
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.benchExit !== undefined, { timeout: 600000, polling: 200 });
  const { lines, exit, isolated } = await page.evaluate(() => ({
    lines: window.benchLines,
    exit: window.benchExit,
    isolated: window.crossOriginIsolated,
  }));
  if (profiler) {
    const { profile } = await profiler.send('Profiler.stop');
    writeFileSync(profileFile, JSON.stringify(profile));
    printSelfTimes(profile);
  }
  console.log(`${await chromium.browser.version()}${isolated ? '' : ' (not isolated: times rounded to 0.1 ms)'}`);
  for (const line of lines) console.log(line);
  code = exit;
} finally {
  await chromium.close();
  server.close();
}
process.exit(code);
