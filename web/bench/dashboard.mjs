// The trainer's dashboard over 100,000 stored runs, against its goals: the first view drawn
// within 1.5 s of navigation, a filter answered within 300 ms, the page's download under 300 KB
// compressed. Run by hand, after the default and web presets are built:
//   node web/bench/dashboard.mjs [--site DIR] [--runs N]
// 1,000 runs go through the ingest endpoint; the rest are copies of them made in the store
// (sqlite3), spread over the year, so seeding takes seconds rather than minutes.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch } from '../tests/support/browser.mjs';
import { ingest, INITIALS, seedForms, startService, TRAINER } from '../tests/support/service.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const site = opt('site', process.env.TRAINER_SITE_DIR ?? new URL('../../build/web/site', import.meta.url).pathname);
const total = Number(opt('runs', '100000'));
const GOALS = { firstView: 1500, filter: 300, download: 300 * 1024 };

const service = await startService(site);
const chromium = await launch({ width: 1280, height: 800 });
try {
  const { questions } = await service.api('api/questions?module=tamwick');
  await ingest(service.url, seedForms(1000, questions));
  const copies = Math.ceil(total / 1000) - 1;
  execFileSync('sqlite3', [
    service.db,
    `PRAGMA busy_timeout = 10000;
     WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ${copies})
     INSERT INTO runs (run_key, module, initials, score, time_text, time_seconds, received_at, fields)
       SELECT r.run_key || '-' || n.k, r.module, r.initials, r.score, r.time_text, r.time_seconds, r.received_at, r.fields
       FROM runs r, n WHERE r.id <= 1000;
     UPDATE runs SET received_at = ${Date.UTC(2026, 0, 1)} + id * ${Math.floor((365 * 86400000) / total)};`,
  ]);
  const stored = (await service.api('api/runs?per_page=1')).total;

  const page = await chromium.browser.newPage();
  await page.goto(new URL('trainer/', service.url).href);
  await page.type('input[name="name"]', TRAINER.name);
  await page.type('input[name="password"]', TRAINER.password);
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"], input[type="submit"]')]);

  const drawn = () => page.waitForFunction(() => performance.getEntriesByName('dashboard-view-drawn').length > 0, { polling: 10 });
  const firstViews = [];
  for (let i = 0; i < 5; i++) {
    await page.goto('about:blank');
    await page.goto(new URL('trainer/#/runs', service.url).href);
    await drawn();
    firstViews.push(await page.evaluate(() => performance.getEntriesByName('dashboard-view-drawn')[0].startTime));
  }

  const filters = [
    ['module', 'interview'], ['initials', INITIALS[3]], ['module', ''], ['from', '2026-03-01'], ['to', '2026-03-31'],
    ['initials', ''], ['module', 'tamwick'], ['from', ''], ['to', ''], ['module', ''],
  ];
  const filterTimes = [];
  for (const [name, value] of filters) {
    const took = await page.evaluate(
      (n, v) =>
        new Promise((done) => {
          performance.clearMarks('dashboard-view-drawn');
          const input = document.querySelector(`#filters [name="${n}"]`);
          const start = performance.now();
          new PerformanceObserver((list, obs) => {
            obs.disconnect();
            done(list.getEntries()[0].startTime - start);
          }).observe({ entryTypes: ['mark'] });
          input.value = v;
          input.dispatchEvent(new Event('change', { bubbles: true }));
        }),
      name,
      value,
    );
    filterTimes.push(took);
  }

  const files = ['index.html', 'dashboard.js', 'dashboard.css'].map((f) => readFileSync(join(site, 'trainer', f)));
  const raw = files.reduce((a, b) => a + b.length, 0);
  const compressed = files.reduce((a, b) => a + gzipSync(b, { level: 9 }).length, 0);

  const ms = (v) => `${v.toFixed(0)} ms`;
  const worst = (list) => Math.max(...list);
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`stored runs: ${stored}`);
  console.log(`first view drawn after navigation: median ${ms(median(firstViews))}, worst ${ms(worst(firstViews))} (goal ${GOALS.firstView} ms) ${worst(firstViews) <= GOALS.firstView ? 'met' : 'MISSED'}`);
  console.log(`filter answered: median ${ms(median(filterTimes))}, worst ${ms(worst(filterTimes))} (goal ${GOALS.filter} ms) ${worst(filterTimes) <= GOALS.filter ? 'met' : 'MISSED'}`);
  console.log(`page download: ${(raw / 1024).toFixed(1)} KB, ${(compressed / 1024).toFixed(1)} KB gzip (goal ${GOALS.download / 1024} KB compressed) ${compressed <= GOALS.download ? 'met' : 'MISSED'}`);
} finally {
  await chromium.close();
  await service.stop();
}
