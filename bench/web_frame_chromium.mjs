// Runs the WebAssembly build of bench_web_frame in this machine's headless Chromium and prints
// what it prints; its exit code is the program's. Used by bench/web_vs_native:
//   node bench/web_frame_chromium.mjs build/web/bench-page
//
// The page is served cross-origin isolated, so the browser's clock reads to a few microseconds
// (otherwise it is rounded to a tenth of a millisecond).
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from '../web/tests/support/browser.mjs';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: web_frame_chromium.mjs BENCH_PAGE_DIR');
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

const chromium = await launch();
let code = 1;
try {
  const page = await chromium.browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.benchExit !== undefined, { timeout: 600000, polling: 200 });
  const { lines, exit, isolated } = await page.evaluate(() => ({
    lines: window.benchLines,
    exit: window.benchExit,
    isolated: window.crossOriginIsolated,
  }));
  console.log(`${await chromium.browser.version()}${isolated ? '' : ' (not isolated: times rounded to 0.1 ms)'}`);
  for (const line of lines) console.log(line);
  code = exit;
} finally {
  await chromium.close();
  server.close();
}
process.exit(code);
