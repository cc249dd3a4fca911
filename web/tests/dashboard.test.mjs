// The trainer's dashboard in headless Chromium against the real `trainer serve` on a store seeded
// with 1,000 runs through its ingest endpoint: sign-in, the runs and their filters, the charts'
// pixels, one run against the API, a run arriving while the page is open, the CSV, a phone's
// width, and what a trainer sees when the session or the API fails.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactDir, launch } from './support/browser.mjs';
import { ingest, INITIALS, postRun, seedForms, spreadReceived, SPREAD, startService, TRAINER } from './support/service.mjs';

const site = process.env.TRAINER_SITE_DIR;
const SEEDED = 1000;
let service, chromium, context;

before(async () => {
  assert.ok(site && existsSync(join(site, 'trainer', 'index.html')), 'TRAINER_SITE_DIR names the built site with its trainer/ folder');
  service = await startService(site);
  const { questions } = await service.api('api/questions?module=tamwick');
  await ingest(service.url, seedForms(SEEDED, questions));
  spreadReceived(service.db);
  chromium = await launch({ width: 1100, height: 800 });
  context = await chromium.browser.createBrowserContext();
  const page = await context.newPage();
  await signIn(page, TRAINER.password);
  await page.close();
});

after(async () => {
  await chromium?.close();
  await service?.stop();
});

// Opens the dashboard's address `to` and signs in on the page it is sent to.
async function signIn(page, password, to = 'trainer/') {
  await page.goto(new URL(to, service.url).href);
  await page.waitForSelector('input[name="password"]');
  await page.type('input[name="name"]', TRAINER.name);
  await page.type('input[name="password"]', password);
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"], input[type="submit"]')]);
}

// A page of the signed-in browser at the dashboard's `hash`, once its view is drawn.
async function board(hash = '#/runs', { width = 1100, height = 800 } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  await page.setViewport({ width, height });
  await page.emulateTimezone('UTC');
  await page.goto(new URL(`trainer/${hash}`, service.url).href);
  await ready(page);
  return { page, problems };
}

const ready = (page, timeout = 30000) =>
  page.waitForFunction(() => ['ready', 'error'].includes(document.getElementById('main')?.dataset.state) && document.getElementById('main').getAttribute('aria-busy') === 'false', { timeout, polling: 50 });

// The whole page: the window is made as tall as the page first, and the charts redraw at their
// new size before the picture is taken (a canvas is blank between its resize and its next draw).
async function shot(page, name) {
  const view = page.viewport();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewport({ ...view, height: Math.min(height, 6000) });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
  await page.screenshot({ path: join(artifactDir(), `dashboard-${name}.png`) });
  await page.setViewport(view);
}

const tableRows = (page) =>
  page.$$eval('main tbody tr', (rows) => rows.map((r) => ({ id: Number(r.dataset.id), cells: [...r.cells].map((c) => c.textContent.trim()) })));
const countText = (page) => page.$eval('#count', (e) => e.textContent);

// Sets filter `name` to `value` as a trainer would, and waits for the table to answer.
async function setFilter(page, name, value) {
  await page.$eval(
    `#filters [name="${name}"]`,
    (e, v) => {
      e.value = v;
      e.dispatchEvent(new Event('change', { bubbles: true }));
    },
    value,
  );
  await page.waitForFunction((n, v) => new URLSearchParams(location.hash.split('?')[1] ?? '').get(n) === (v || null), { polling: 50 }, name, value);
  await ready(page);
}

describe('signing in', () => {
  test('the dashboard needs a trainer, a wrong password is refused, and signing out ends it', async () => {
    const stranger = await chromium.browser.createBrowserContext();
    try {
      const page = await stranger.newPage();
      const direct = await fetch(new URL('trainer/', service.url), { redirect: 'manual' });
      assert.ok([302, 303].includes(direct.status), `an unsigned request for the page is sent on, not served (${direct.status})`);
      assert.match(direct.headers.get('location'), /\/trainer\/login/);
      const api = await fetch(new URL('api/runs', service.url));
      assert.equal(api.status, 401);

      await signIn(page, 'not the password');
      assert.match(new URL(page.url()).pathname, /\/trainer\/login$/);
      assert.match(await page.$eval('body', (b) => b.textContent), /wrong name or password/i);
      assert.equal((await page.cookies()).length, 0, 'no session for a wrong password');

      await page.type('input[name="name"]', TRAINER.name);
      await page.type('input[name="password"]', TRAINER.password);
      await Promise.all([page.waitForNavigation(), page.click('button[type="submit"], input[type="submit"]')]);
      assert.equal(new URL(page.url()).pathname, '/trainer/');
      await ready(page);
      assert.match(await countText(page), new RegExp(`of ${SEEDED}$`));

      await Promise.all([page.waitForNavigation(), page.click('#logout button')]);
      assert.match(new URL(page.url()).pathname, /\/trainer\/login$/);
      await page.goto(new URL('trainer/', service.url).href);
      assert.match(new URL(page.url()).pathname, /\/trainer\/login$/, 'signed out, the page is not served');
    } finally {
      await stranger.close();
    }
  });

  test('an ended session sends the page to the sign-in page, and back after', async () => {
    const { page } = await board('#/questions');
    await page.deleteCookie(...(await page.cookies()));
    await page.click('nav a[data-view="runs"]');
    await page.waitForFunction(() => location.pathname.endsWith('/trainer/login'), { polling: 50 });
    assert.equal(new URL(page.url()).searchParams.get('next'), '/trainer/');
    await signIn(page, TRAINER.password, page.url().replace(service.url, ''));
    await ready(page);
    assert.equal(new URL(page.url()).pathname, '/trainer/');
    await page.close();
  });
});

describe('runs', () => {
  test('the table shows the newest runs, pages on the server and sorts', async () => {
    const { page, problems } = await board();
    const api = await service.api('api/runs?per_page=50');
    assert.equal(await countText(page), `Runs 1–50 of ${SEEDED}`);
    const rows = await tableRows(page);
    assert.deepEqual(rows.map((r) => r.id), api.runs.map((r) => r.id));
    assert.deepEqual(rows[0].cells.slice(0, 4), [api.runs[0].initials, { tamwick: 'Restaurant', interview: 'Interview', itemselection: 'Item selection' }[api.runs[0].module], String(api.runs[0].score), api.runs[0].time]);
    await shot(page, 'runs');

    await page.click('.pager button:last-child');
    await page.waitForFunction(() => document.getElementById('count')?.textContent.startsWith('Runs 51–100'), { polling: 50 });
    const second = await service.api('api/runs?per_page=50&page=2');
    assert.deepEqual((await tableRows(page)).map((r) => r.id), second.runs.map((r) => r.id));

    // By keyboard: the Score heading's button, then Enter.
    await page.focus('th:nth-child(3) button');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('th:nth-child(3)')?.getAttribute('aria-sort') === 'descending', { polling: 50 });
    await ready(page);
    const scores = (await tableRows(page)).map((r) => Number(r.cells[2]));
    const top = await service.api('api/runs?per_page=50&sort=score&order=desc');
    assert.deepEqual(scores, top.runs.map((r) => r.score));
    assert.equal(await countText(page), `Runs 1–50 of ${SEEDED}`, 'a new order starts at the first page');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('module, initials and dates narrow the runs to what the API holds for them', async () => {
    const { page } = await board();
    await setFilter(page, 'module', 'interview');
    const interview = await service.api('api/runs?module=interview&per_page=1');
    assert.equal(interview.total, SEEDED / 5, 'two runs in ten are the interview');
    assert.equal(await countText(page), `Runs 1–50 of ${interview.total}`);
    assert.ok((await tableRows(page)).every((r) => r.cells[1] === 'Interview'));

    await setFilter(page, 'initials', INITIALS[1]);
    const both = await service.api(`api/runs?module=interview&initials=${INITIALS[1]}&per_page=1`);
    assert.ok(both.total > 0 && both.total < interview.total);
    assert.match(await countText(page), new RegExp(`of ${both.total}$`));
    assert.ok((await tableRows(page)).every((r) => r.cells[0] === INITIALS[1]));

    await setFilter(page, 'module', '');
    await setFilter(page, 'initials', '');
    // Run n was received at start + n * step: one week in February holds a known set of ids.
    await setFilter(page, 'from', '2026-02-01');
    await setFilter(page, 'to', '2026-02-07');
    const first = Math.ceil((Date.UTC(2026, 1, 1) - SPREAD.start) / SPREAD.step);
    const last = Math.ceil((Date.UTC(2026, 1, 8) - SPREAD.start) / SPREAD.step) - 1;
    assert.match(await countText(page), new RegExp(`of ${last - first + 1}$`));
    const ids = (await tableRows(page)).map((r) => r.id);
    assert.equal(ids[0], last);
    assert.ok(ids.every((id) => id >= first && id <= last));
    await page.close();
  });

  test('a run sent while the page is open appears within 2 s, marked new', async () => {
    const { page } = await board();
    const [form] = seedForms(1, [], 99);
    const sent = Date.now();
    const id = await postRun(service.url, form);
    await page.waitForSelector(`tr[data-id="${id}"].new`, { timeout: 10000, polling: 50 });
    const took = Date.now() - sent;
    assert.ok(took < 2000, `the new run took ${took} ms to appear`);
    assert.equal((await tableRows(page))[0].id, id);
    assert.match(await countText(page), new RegExp(`of ${SEEDED + 1}$`));
    await page.close();
  });

  test('the CSV download is the service\'s CSV of what the filters show', async () => {
    const { page } = await board('#/runs?module=itemselection&initials=ZOE');
    const folder = mkdtempSync(join(tmpdir(), 'trainer-download-'));
    try {
      const cdp = await chromium.browser.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, browserContextId: context.id, eventsEnabled: true });
      let timer;
      const done = new Promise((ok, fail) => {
        cdp.on('Browser.downloadProgress', (e) => (e.state === 'completed' ? ok() : e.state === 'canceled' && fail(new Error('the download was cancelled'))));
        timer = setTimeout(() => fail(new Error('no download within 60 s')), 60000);
      });
      await page.click('#export');
      // A timer left running would hold the test file open for its whole minute.
      await done.finally(() => clearTimeout(timer));
      await cdp.detach();
      const [file] = readdirSync(folder);
      const downloaded = readFileSync(join(folder, file), 'utf8');
      const expected = await service.api('api/runs.csv?module=itemselection&initials=ZOE');
      assert.equal(downloaded, expected);
      const lines = downloaded.trim().split('\r\n');
      assert.ok(lines.length > 1 && lines.slice(1).every((l) => l.includes(',itemselection,') && l.includes(',ZOE,')));
    } finally {
      rmSync(folder, { recursive: true, force: true });
      await page.close();
    }
  });
});

describe('one run', () => {
  test('shows every answer with its verdict and the content\'s texts, as the API has them', async () => {
    const { runs } = await service.api('api/runs?module=tamwick&per_page=1&sort=score&order=desc');
    const run = await service.api(`api/runs/${runs[0].id}`);
    const { page, problems } = await board(`#/run/${run.id}`);
    const facts = await page.$$eval('[data-fact]', (dd) => Object.fromEntries(dd.map((d) => [d.dataset.fact, d.textContent])));
    assert.equal(facts.Initials, run.initials);
    assert.equal(facts.Score, String(run.score));
    assert.equal(facts.Time, run.time);
    const shown = await page.$$eval('.answers > li', (items) =>
      items.map((li) => ({
        question: li.dataset.question,
        verdict: li.dataset.verdict,
        text: li.querySelector('p')?.textContent ?? null,
        options: [...li.querySelectorAll('.options li')].map((o) => o.textContent.replace(/^Chosen: /, '')),
        chosen: [...li.querySelectorAll('.options li.chosen')].map((o) => o.textContent.replace(/^Chosen: /, '')),
        colour: getComputedStyle(li.querySelector('.badge')).color,
      })),
    );
    assert.equal(shown.length, run.answers.length);
    const colours = {};
    run.answers.forEach((a, n) => {
      const s = shown[n];
      assert.equal(s.question, a.question);
      assert.equal(s.verdict, a.right === true ? 'right' : a.right === false ? 'wrong' : 'none');
      if (a.text) assert.equal(s.text, a.text);
      const label = (name) => a.options?.find((o) => o.answer === name)?.label ?? name;
      assert.deepEqual(s.chosen, a.chosen.map(label));
      const offered = (a.options ?? []).map((o) => o.label ?? o.answer);
      for (const name of a.chosen) if (!a.options?.some((o) => o.answer === name)) offered.push(name);
      assert.deepEqual(s.options, offered);
      colours[s.verdict] = s.colour;
    });
    assert.ok(colours.right && colours.wrong && colours.right !== colours.wrong, 'right and wrong answers are told apart by colour');
    assert.ok(shown.some((s) => s.options.length > s.chosen.length), 'the answers not chosen are shown too');
    await shot(page, 'run');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('delete asks first, then removes the run and records who did it', async () => {
    const { runs } = await service.api('api/runs?per_page=1&module=interview');
    const { page } = await board(`#/run/${runs[0].id}`);
    await page.click('#delete');
    await page.waitForSelector('#confirm[open]');
    await page.click('#confirm button[value="cancel"]');
    await page.waitForSelector('#confirm:not([open])');
    await service.api(`api/runs/${runs[0].id}`); // still there

    await page.click('#delete');
    await page.waitForSelector('#confirm[open]');
    await page.click('#confirm button[value="delete"]');
    await page.waitForFunction(() => location.hash.startsWith('#/runs') || document.querySelector('[role="alert"]'), { polling: 50 });
    assert.equal(await page.$eval('main', (m) => m.querySelector('[role="alert"]')?.textContent ?? null), null);
    await ready(page);
    assert.match(await page.$eval('main', (m) => m.textContent), new RegExp(`Run ${runs[0].id} was deleted`));
    const gone = await fetch(new URL(`api/runs/${runs[0].id}`, service.url), { headers: { authorization: `Basic ${Buffer.from(`${TRAINER.name}:${TRAINER.password}`).toString('base64')}` } });
    assert.equal(gone.status, 404);
    const audit = await service.api('api/audit');
    const entry = (audit.entries ?? audit).find((e) => e.subject === `run ${runs[0].id}`);
    assert.ok(entry, 'the audit log names the run');
    assert.equal(entry.trainer, TRAINER.name);
    await page.close();
  });
});

// Pixels of a chart's canvas that are drawn in (near) `colour`, an "rgb(r, g, b)" text.
async function colouredPixels(page, canvas, colour) {
  return canvas.evaluate((c, want) => {
    const probe = document.createElement('canvas').getContext('2d');
    probe.fillStyle = want;
    probe.fillRect(0, 0, 1, 1);
    const [r, g, b] = probe.getImageData(0, 0, 1, 1).data;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < data.length; i += 4) if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 24 && data[i + 3] > 200) n++;
    return n;
  }, colour);
}
const cssVar = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

describe('charts', () => {
  test('questions: one bar chart per question, hardest first, drawn', async () => {
    const { page, problems } = await board('#/questions?module=tamwick');
    const api = await service.api('api/questions?module=tamwick');
    const asked = api.questions.filter((q) => q.answers.length || q.answered);
    const order = await page.$$eval('main [data-question]', (s) => s.map((e) => e.dataset.question));
    assert.deepEqual(order, asked.map((q) => q.question));
    const shares = asked.filter((q) => q.share_right !== null).map((q) => q.share_right);
    assert.deepEqual(shares, [...shares].sort((a, b) => a - b), 'the API gives the hardest first');
    const accent = await cssVar(page, '--accent');
    const canvases = await page.$$('main canvas');
    assert.equal(canvases.length, asked.length);
    for (const c of [canvases[0], canvases.at(-1)]) assert.ok((await colouredPixels(page, c, accent)) > 200, 'bars are drawn');
    await shot(page, 'questions');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('scores and times: a histogram of each per module, following the filters', async () => {
    const { page, problems } = await board('#/scores');
    const modules = await page.$$eval('main [data-module]', (s) => s.map((e) => e.dataset.module));
    assert.deepEqual(modules.sort(), ['interview', 'itemselection', 'tamwick']);
    const accent = await cssVar(page, '--accent');
    const right = await cssVar(page, '--right');
    for (const m of modules) {
      const scores = await page.$(`[data-chart="scores-${m}"] canvas`);
      const times = await page.$(`[data-chart="times-${m}"] canvas`);
      assert.ok((await colouredPixels(page, scores, accent)) > 100, `${m}: score bars drawn`);
      assert.ok((await colouredPixels(page, times, right)) > 100, `${m}: time bars drawn`);
    }
    await shot(page, 'scores');
    await setFilter(page, 'module', 'interview');
    assert.deepEqual(await page.$$eval('main [data-module]', (s) => s.map((e) => e.dataset.module)), ['interview']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('trainees: the runs under one set of initials over time', async () => {
    const { page, problems } = await board(`#/trainee?initials=${INITIALS[2]}`);
    const api = await service.api(`api/runs?initials=${INITIALS[2]}&per_page=1000`);
    assert.equal(await page.$$eval('main tbody tr', (r) => r.length), api.total);
    assert.match(await page.$eval('main', (m) => m.textContent), /not unique/);
    const canvas = await page.$('[data-chart="trainee-tamwick"] canvas');
    assert.ok((await colouredPixels(page, canvas, await cssVar(page, '--accent'))) > 50, 'the points and line are drawn');
    await shot(page, 'trainee');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('any screen', () => {
  test('at 390 px no view scrolls sideways, in light and in dark', async () => {
    const { runs } = await service.api('api/runs?module=tamwick&per_page=1');
    for (const scheme of ['light', 'dark']) {
      for (const hash of ['#/runs', `#/run/${runs[0].id}`, '#/questions', '#/scores', `#/trainee?initials=${INITIALS[0]}`]) {
        const page = await context.newPage();
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
        await page.goto(new URL(`trainer/${hash}`, service.url).href);
        await ready(page);
        const wide = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, view: document.documentElement.clientWidth }));
        assert.ok(wide.scroll <= wide.view, `${scheme} ${hash}: ${wide.scroll} px wide in a ${wide.view} px view`);
        const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        const dark = bg.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0) < 200;
        assert.equal(dark, scheme === 'dark', `${scheme}: the page's background is ${bg}`);
        if (hash === '#/runs' || hash === '#/questions') await shot(page, `phone-${scheme}-${hash.slice(2)}`);
        await page.close();
      }
    }
  });

  test('the site\'s address for headsets, with its code on a white ground that decodes to it', async () => {
    const page = await context.newPage();
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.goto(new URL('trainer/#/runs', service.url).href);
    await ready(page);
    const { address, authority } = await (await fetch(new URL('api/site', service.url))).json();
    assert.equal(authority, null, 'plain http offers no certificate to install');
    await page.click('#site summary');
    await page.waitForFunction((a) => document.getElementById('site-address').textContent === a, { polling: 50 }, address);
    assert.equal(await page.$eval('#site-authority', (p) => p.hidden), true);
    await page.waitForFunction(() => document.querySelector('#site img').complete && document.querySelector('#site img').naturalWidth > 0, { polling: 50 });
    const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(wide <= 0, `the open code makes the page ${wide} px too wide`);
    await shot(page, 'phone-dark-site');
    const picture = join(artifactDir(), 'dashboard-site-code.png');
    await (await page.$('#site img')).screenshot({ path: picture });
    assert.equal(execFileSync('zbarimg', ['--quiet', '--raw', picture], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(), address);
    await page.close();
  });

  test('an API failure shows what went wrong and a retry that works', async () => {
    const page = await context.newPage();
    let failing = true;
    await page.setRequestInterception(true);
    page.on('request', (r) => {
      if (failing && r.url().includes('/api/runs?')) r.respond({ status: 503, headers: { 'Retry-After': '5' }, contentType: 'application/json', body: '{"error":"down"}' });
      else r.continue();
    });
    await page.goto(new URL('trainer/#/runs', service.url).href);
    await ready(page);
    const alert = await page.$eval('[role="alert"]', (a) => a.textContent);
    assert.match(alert, /busy or down/);
    await shot(page, 'error');
    failing = false;
    await page.click('[role="alert"] button');
    await page.waitForSelector('main tbody tr', { polling: 50 });
    assert.equal(await page.$('[role="alert"]'), null);
    await page.close();
  });
});
