// The browser build's services in headless Chromium, on the site's own module: the store in the
// page's storage survives a tab that is killed right after a frame; a full storage is said to the
// trainee, and at the next start; the upload by fetch to an endpoint on another origin fails
// visibly without CORS permission and stays in the outbox until an endpoint that allows the site
// takes it.
//   TRAINER_MODULE_DIR=build/web/site-parts node --test web/tests/services.test.mjs
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { launch } from './support/browser.mjs';

// The module under its own names, before the finished site renames it after its contents.
const site = process.env.TRAINER_MODULE_DIR;
const OUTBOX = 'trainer/file//data/Upload_Outbox.txt';

// The module and a page that runs it: start at a scene with an endpoint, run frames (yielding, so
// the page's fetches can finish) until a log line matches, `done` holds or the time runs out.
const PAGE = `<!doctype html><meta charset="utf-8"><script src="trainer.js"></script><script>
window.runScene = async (scene, uploadUrl, until, seconds, done = () => false, stop = true) => {
  const lines = [];
  const m = await createTrainer({ print: (l) => lines.push(l), printErr: (l) => lines.push(l) });
  const str = (s) => { const n = m.lengthBytesUTF8(s) + 1, p = m._malloc(n); m.stringToUTF8(s, p, n); return p; };
  if (m._trainer_start(str('/content'), str(uploadUrl), str(scene)) !== 0)
    return { lines, error: m.UTF8ToString(m._trainer_last_error()) };
  const pattern = new RegExp(until);
  const end = Date.now() + seconds * 1000;
  while (!lines.some((l) => pattern.test(l)) && !done() && Date.now() < end) {
    m._trainer_frame(1 / 72);
    await new Promise((r) => setTimeout(r, 1));
  }
  if (stop) m._trainer_stop();
  return { lines, note: m.UTF8ToString(m._trainer_storage_note()) };
};
</script>`;

function serveSite() {
  const files = {
    '/': [PAGE, 'text/html; charset=utf-8'],
    '/trainer.js': [readFileSync(join(site, 'trainer.js')), 'text/javascript'],
    '/trainer.wasm': [readFileSync(join(site, 'trainer.wasm')), 'application/wasm'],
    '/trainer.data': [readFileSync(join(site, 'trainer.data')), 'application/octet-stream'],
  };
  return listen((req, res) => {
    const file = files[new URL(req.url, 'http://x').pathname];
    if (!file) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': file[1] }).end(file[0]);
  });
}

// A form endpoint that takes every post; `allow` is the origin its answers permit, if any.
function serveEndpoint(allow) {
  const posts = [];
  const server = listen((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      if (req.method === 'POST') posts.push(body);
      res.writeHead(200, allow ? { 'access-control-allow-origin': allow } : {}).end('ok');
    });
  });
  return server.then((s) => ({ ...s, posts }));
}

function listen(handler) {
  const server = createServer(handler);
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((d) => server.close(d)) }),
    ),
  );
}

test('what a frame wrote to the store is there after the tab is killed', { timeout: 240000 }, async () => {
  assert.ok(site, 'TRAINER_MODULE_DIR names the built module');
  const origin = await serveSite();
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    await page.goto(origin.url, { waitUntil: 'load' });
    // The start scene wipes the store and stores 0 under "TamwickScore".
    await page.evaluate(() => localStorage.setItem('trainer/pref/Leftover', 's from an earlier run'));
    // No clean shutdown: the tab goes with the host still running.
    await page.evaluate(() => window.runScene('0. Start', '', 'never', 5, () => localStorage.getItem('trainer/pref/TamwickScore') === 'i0', false));
    const crashed = new Promise((ok) => page.once('error', (e) => ok(e.message)));
    page.goto('chrome://crash').catch(() => {});
    assert.equal(await crashed, 'Page crashed!');
    const after = await chromium.browser.newPage();
    await after.goto(origin.url, { waitUntil: 'load' });
    const keys = await after.evaluate(() => Object.fromEntries(Object.keys(localStorage).filter((k) => k.startsWith('trainer/pref/')).map((k) => [k, localStorage.getItem(k)])));
    assert.deepEqual(keys, { 'trainer/pref/TamwickScore': 'i0' });
  } finally {
    await chromium.close();
    await origin.close();
  }
});

test('a full storage keeps no flag of the run, tells the trainee, and the next start says so', { timeout: 240000 }, async () => {
  assert.ok(site, 'TRAINER_MODULE_DIR names the built module');
  const origin = await serveSite();
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    await page.goto(origin.url, { waitUntil: 'load' });
    // Filled but for a few dozen characters, as other data of the site could leave it: room for
    // the upload's guard, none for the form or the results row.
    await page.evaluate(() => {
      localStorage.clear();
      let i = 0;
      for (const size of [1 << 20, 1 << 14, 1 << 8, 8, 1]) {
        const text = 'x'.repeat(size);
        try {
          for (;;) localStorage.setItem(`fill${i}`, text), i++;
        } catch {}
      }
      const fits = () => {
        try {
          localStorage.setItem('probe', 'x'.repeat(40));
          localStorage.removeItem('probe');
          return true;
        } catch {
          return false;
        }
      };
      while (!fits() && i > 0) localStorage.removeItem(`fill${--i}`);
    });
    const full = await page.evaluate(() => window.runScene('5. Tamwick End', '', '^\\[.*\\] upload attempted', 60));
    assert.equal(full.error, undefined, full.error);
    assert.match(full.note, /^This run could not be kept/);
    assert.ok(full.lines.some((l) => /storage refused/.test(l)), full.lines.join('\n'));
    assert.equal(await page.evaluate(() => localStorage.getItem('trainer/pref/ScoreUploaded')), null, 'no guard for a form that was not kept');

    await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('fill')).forEach((k) => localStorage.removeItem(k)));
    const next = await page.evaluate(() => window.runScene('2. Module Select', '', 'never', 0.5));
    assert.match(next.note, /^The last run on this device could not be kept/);
    assert.equal(await page.evaluate(() => localStorage.getItem('trainer/unkept')), null, 'said once');
  } finally {
    await chromium.close();
    await origin.close();
  }
});

test('an endpoint without CORS permission fails visibly, and the form waits in the outbox for one with it', { timeout: 240000 }, async () => {
  assert.ok(site, 'TRAINER_MODULE_DIR names the built module');
  const origin = await serveSite();
  const refusing = await serveEndpoint(null);
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    await page.goto(origin.url, { waitUntil: 'load' });
    const outbox = () => page.evaluate((k) => localStorage.getItem(k) ?? '', OUTBOX);

    const first = await page.evaluate((u) => window.runScene('5. Tamwick End', u, '^\\[.*\\] upload attempted', 60), refusing.url);
    assert.equal(first.error, undefined, first.error);
    const outcome = first.lines.find((l) => /\] upload (failed|delivered)/.test(l));
    assert.match(outcome ?? first.lines.join('\n'), /upload failed \(the browser refused the request: .*CORS.*\); kept in the outbox/);
    assert.equal((await outbox()).trim().split('\n').length, 1, 'the form is kept');

    const allowing = await serveEndpoint(origin.url.replace(/\/$/, ''));
    try {
      // A new start on the same storage sends what the outbox holds (the end scene itself
      // uploads a run once only, so it sends nothing new).
      const second = await page.evaluate((u) => window.runScene('6. Tamwick Scoreboard', u, 'earlier upload', 60), allowing.url);
      assert.ok(second.lines.some((l) => /earlier upload \w+ delivered \(status 200\)/.test(l)), second.lines.join('\n'));
      assert.equal((await outbox()).trim(), '', 'the outbox is empty once the endpoint allows the site');
      assert.equal(allowing.posts.length, 1);
      assert.match(allowing.posts[0], /entry\.381855013=/);
    } finally {
      await allowing.close();
    }
  } finally {
    await chromium.close();
    await refusing.close();
    await origin.close();
  }
});
