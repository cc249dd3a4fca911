// Shared by the browser tests: a static server for a site folder and a headless Chromium.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep, delimiter } from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
  '.webm': 'video/webm', '.mp4': 'video/mp4', '.ogg': 'audio/ogg', '.opus': 'audio/ogg', '.png': 'image/png',
  '.map': 'application/json', '.txt': 'text/plain',
};

// Serves `root` on a loopback port, and takes runs at POST /api/runs as the results service of
// `trainer serve` does (201 for a run's first copy, 200 for a repeat); resolves to
// { url, runs, close }, `runs` holding { run, body } of each first copy.
export function serve(root) {
  const base = resolve(root);
  const runs = [];
  const server = createServer((req, res) => {
    const target = new URL(req.url, 'http://x');
    if (req.method === 'POST' && target.pathname === '/api/runs') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const run = target.searchParams.get('run');
        if (!run) return res.writeHead(400).end();
        const repeat = runs.some((r) => r.run === run);
        if (!repeat) runs.push({ run, body: Buffer.concat(chunks).toString('utf8') });
        res.writeHead(repeat ? 200 : 201, { 'content-type': 'application/json' }).end('{}');
      });
      return;
    }
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(base, path));
    if (file !== base && !file.startsWith(base + sep)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    // Media elements ask for ranges; answer them so seeking works as on a real server.
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
    if (range) {
      const start = range[1] ? Number(range[1]) : 0;
      const end = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
      res.writeHead(206, { 'content-type': type, 'content-range': `bytes ${start}-${end}/${body.length}`, 'accept-ranges': 'bytes', 'content-length': end - start + 1 });
      res.end(body.subarray(start, end + 1));
      return;
    }
    res.writeHead(200, { 'content-type': type, 'accept-ranges': 'bytes', 'content-length': body.length, 'cache-control': 'no-store' });
    res.end(body);
  });
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => ok({ url: `http://127.0.0.1:${server.address().port}/`, runs, close: () => new Promise((done) => server.close(done)) }));
  });
}

// Chromium from TRAINER_CHROMIUM, else `chromium` on PATH, else Debian's /usr/bin/chromium.
export function chromiumPath() {
  if (process.env.TRAINER_CHROMIUM) return process.env.TRAINER_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        const p = join(dir, name);
        if (statSync(p).isFile()) return p;
      } catch {}
    }
  }
  return '/usr/bin/chromium';
}

// Headless Chromium with WebGL2 on its software renderer, media that may play without a gesture,
// and nothing that reaches the network on its own. A fresh profile each time; `args` adds
// flags of a test's own.
export async function launch({ width = 1280, height = 720, args: extra = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'trainer-chromium-'));
  const args = [
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--autoplay-policy=no-user-gesture-required',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
    `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
    ...extra,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Generous timeouts: a busy machine (a parallel build) slows Chromium's start a lot.
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, defaultViewport: { width, height }, timeout: 120000, protocolTimeout: 240000 });
  const close = async () => {
    await browser.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close, profile };
}

// Opens `url` in a new page; console errors, page errors and failed requests are collected.
export async function open(browser, url, { before } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  if (before) await before(page);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.trainerPage?.ready || document.getElementById('status')?.textContent?.startsWith('The trainer could not start'), { timeout: 60000 });
  const failed = await page.evaluate(() => (window.trainerPage ? null : document.getElementById('status').textContent));
  if (failed) throw new Error(`${failed}\n${problems.join('\n')}`);
  return { page, problems };
}

// Where screenshots are kept: TRAINER_ARTIFACTS, else web/artifacts/.
export function artifactDir() {
  const dir = resolve(process.env.TRAINER_ARTIFACTS ?? new URL('../../artifacts', import.meta.url).pathname);
  mkdirSync(dir, { recursive: true });
  return dir;
}

export async function screenshot(page, name) {
  const buf = await page.screenshot({ type: 'png' });
  writeFileSync(join(artifactDir(), `${name}.png`), buf);
  return buf;
}

// Waits until fn (run in the page) gives a truthy value; gives it back.
export async function until(page, fn, arg, { timeout = 60000, what = 'a condition' } = {}) {
  try {
    const handle = await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
    return handle.jsonValue();
  } catch (e) {
    const state = await page.evaluate(() => window.trainerPage?.state()).catch(() => null);
    throw new Error(`timed out waiting for ${what}; page state ${JSON.stringify(state)}`);
  }
}

// The mean colour (0-255 RGB) inside a rectangle { x, y, width, height } of the page's canvas,
// shrunk by `inset` pixels a side, as drawn in the page's next frame.
export async function meanColour(page, rect, inset = 4) {
  const r = { x: rect.x + inset, y: rect.y + inset, width: Math.max(1, rect.width - 2 * inset), height: Math.max(1, rect.height - 2 * inset) };
  const [mean] = await page.evaluate((r) => window.trainerPage.meanColours([r]), r);
  return mean;
}

export function near(actual, expected, tolerance) {
  return actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance);
}

// The page's folder to serve: TRAINER_PAGE_DIR, else a fresh bundle built into a temporary folder.
export async function pageDir() {
  if (process.env.TRAINER_PAGE_DIR) return process.env.TRAINER_PAGE_DIR;
  const { execFileSync } = await import('node:child_process');
  const dir = mkdtempSync(join(tmpdir(), 'trainer-page-'));
  execFileSync(process.execPath, [new URL('../../build.mjs', import.meta.url).pathname, dir], { stdio: 'ignore' });
  return dir;
}

// The emulated headset as a script to put in a page before it loads.
export async function iwerScript() {
  const { build } = await import('esbuild');
  const out = await build({
    entryPoints: [new URL('./iwer-entry.js', import.meta.url).pathname],
    bundle: true, write: false, format: 'iife', target: 'es2022', logLevel: 'warning',
  });
  return out.outputFiles[0].text;
}
