// The site for a headset on poor wifi, served by `trainer serve` itself: a page left in the middle
// of a module asks first and tells the trainee at the next start; after one visit the site starts
// and plays a whole run with no network, and its form goes to the results service once the
// network is back; a new
// version of the site is taken at the next start, never while a page runs; a repeat visit takes
// the site from the service worker.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, open, until } from './support/browser.mjs';
import { serveProgram } from './support/program.mjs';
import { parseTrainee, playRoute } from './support/route.mjs';

const site = process.env.TRAINER_SITE_DIR;
const parts = process.env.TRAINER_MODULE_DIR;
const content = new URL('../../content/', import.meta.url).pathname;
const SPEED = 20;
const OUTBOX = 'trainer/file//data/Upload_Outbox.txt';
const work = mkdtempSync(join(tmpdir(), 'trainer-offline-'));
// The site is served through a link, so a test can put another version in its place.
const served = join(work, 'site');
const data = join(work, 'data');
let chromium, server, page, port;

const serveArgs = () => ['--site', served, '--data-dir', data, '--port', String(port ?? 0)];
const offline = () => page.evaluate(() => window.trainerPage.offline());
const version = () => page.evaluate(() => document.querySelector('meta[name="trainer-version"]').content);
const outbox = () => page.evaluate((k) => (localStorage.getItem(k) ?? '').trim().split('\n').filter(Boolean), OUTBOX);
const ready = () => until(page, () => window.trainerPage?.ready && window.trainerPage.state().framesRun > 2, null, { what: 'the page to run' });

before(async () => {
  assert.ok(site && existsSync(join(site, 'sw.js')), 'TRAINER_SITE_DIR names the finished site (the web preset builds it)');
  symlinkSync(site, served);
  server = await serveProgram(serveArgs());
  port = Number(new URL(server.url).port);
  // A small window: the software rasteriser draws the whole route, and the checks need no more.
  chromium = await launch({ width: 480, height: 300 });
  ({ page } = await open(chromium.browser, `${server.url}?speed=${SPEED}&keepAfter=0`));
});

after(async () => {
  await chromium?.close();
  await server?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('once visited, the site plays a whole run with no network, and its form waits in the outbox', async () => {
  const kept = await until(page, async () => {
    const s = await window.trainerPage.offline();
    return s.complete && s.active === 'activated' ? s : null;
  }, null, { timeout: 180000, what: 'the site to be kept for offline play' });
  assert.deepEqual(kept.caches, [`trainer-site-${kept.caches[0].slice('trainer-site-'.length)}`]);
  assert.equal(kept.version, await version());

  // In the middle of a module the page asks before it goes; reloaded anyway, it says so.
  const steps = parseTrainee(join(content, 'demo.trainee'));
  const toModule = steps.slice(0, steps.findIndex((s) => s.text === 'scene 3. Tamwick Restaurant') + 1);
  await playRoute(page, toModule);
  await until(page, () => window.trainerPage.inModule(), null, { what: 'the page to know a module is under way' });
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.type());
    d.accept();
  });
  await Promise.all([page.waitForNavigation(), page.evaluate(() => location.reload())]);
  await ready();
  assert.deepEqual(dialogs, ['beforeunload']);
  const notice = await page.evaluate(() => window.trainerPage.notice());
  assert.match(notice ?? '', /The last run was not finished: the page was closed during "3\. Tamwick Restaurant"/);
  assert.ok((await page.evaluate(() => window.trainerPage.log())).some((l) => l.includes('the last run was not finished')));

  // No network at all: the server is gone and the browser is offline.
  assert.equal(await server.stop(), 0);
  server = null;
  await page.setOfflineMode(true);
  await page.reload();
  await ready();
  assert.equal((await offline()).controlled, true);
  assert.equal(await page.evaluate(() => window.trainerPage.notice()), null, 'a page left outside a module leaves nothing to tell');
  await playRoute(page, steps);
  await until(page, () => window.trainerPage.state().scene === '6. Tamwick Scoreboard', null, { what: 'the board' });
  const waiting = await outbox();
  assert.equal(waiting.length, 1, `the run's form waits in the outbox: ${JSON.stringify(waiting)}`);
  // Leaving the board leaves no run unfinished.
  assert.equal(await page.evaluate(() => window.trainerPage.inModule()), false);
  // The network comes back: the form goes at once and the results service keeps the run once.
  server = await serveProgram(serveArgs());
  await page.setOfflineMode(false);
  await until(page, (k) => !(localStorage.getItem(k) ?? '').trim(), OUTBOX, { what: 'the outbox to empty' });
  const count = execFileSync('python3', ['-c', 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from runs").fetchone()[0])', join(data, 'results.sqlite3')], { encoding: 'utf8' });
  assert.equal(count.trim(), '1');
});

test('a new version is taken at the next start, never while a page runs', async () => {
  const v1 = await version();
  // The next version: the same site with another style sheet.
  const partsV2 = join(work, 'parts-v2');
  const v2 = join(work, 'site-v2');
  cpSync(parts, partsV2, { recursive: true });
  appendFileSync(join(partsV2, 'page.css'), '\n/* the next version */\n');
  cpSync(site, v2, { recursive: true });
  execFileSync(process.execPath, [new URL('../finish-site.mjs', import.meta.url).pathname, partsV2, v2, join(work, 'maps-v2')], { stdio: 'ignore' });
  const next = /name="trainer-version" content="([0-9a-f]+)"/.exec(readFileSync(join(v2, 'index.html'), 'utf8'))[1];
  assert.notEqual(next, v1);
  unlinkSync(served);
  symlinkSync(v2, served);
  // What the service worker answers this page for the page's own file: the version it started with.
  const versionServed = () => page.evaluate(async () => /name="trainer-version" content="([0-9a-f]+)"/.exec(await (await fetch('index.html')).text())[1]);

  // This start still runs the version it had; the new one arrives meanwhile and is kept beside it.
  await page.reload();
  await ready();
  assert.equal(await version(), v1);
  await until(page, async () => (await window.trainerPage.offline()).whole.length === 2, null, { timeout: 180000, what: 'the new version to be kept' });
  await playRoute(page, parseTrainee(join(content, 'demo.trainee')).slice(0, 3));
  assert.equal(await versionServed(), v1, 'a running page is answered from its own version');

  // The next start takes it, and keeps it.
  await page.reload();
  await ready();
  assert.equal(await version(), next);
  assert.equal(await versionServed(), next);
  assert.ok((await offline()).controlled);
});

test('a repeat visit takes the whole site from the service worker', async () => {
  const fromNetwork = [];
  const listen = (r) => {
    if (!r.fromServiceWorker() && !r.url().startsWith('data:')) fromNetwork.push(`${r.status()} ${r.url()}`);
  };
  page.on('response', listen);
  await page.reload();
  await ready();
  // Clips and sounds are asked for as the first scene plays.
  await until(page, () => window.trainerPage.state().time > 1, null, { what: 'the first scene to run' });
  page.off('response', listen);
  assert.deepEqual(fromNetwork, []);
});
