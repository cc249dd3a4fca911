// The results service for the dashboard's tests and benchmark: the native `trainer serve` on a
// fresh SQLite store, a trainer to sign in as, and runs seeded through its own ingest endpoint.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

// The native program: TRAINER_BIN, else the release build beside this checkout's web build.
export function trainerBin() {
  const bin = process.env.TRAINER_BIN ?? resolve(new URL('../../../build/default/trainer', import.meta.url).pathname);
  if (!existsSync(bin)) throw new Error(`no trainer program at ${bin}: build the default preset first (scripts/bootstrap default)`);
  return bin;
}

export const TRAINER = { name: 'sam', password: 'correct horse battery staple' };

// Starts `trainer serve` on the site folder `site` with a new store and one trainer; resolves to
// { url, db, api(path, init), stop() }.
export async function startService(site) {
  const bin = trainerBin();
  const dir = mkdtempSync(join(tmpdir(), 'trainer-service-'));
  const db = join(dir, 'results.sqlite3');
  execFileSync(bin, ['users', '--database', db, '--data-dir', dir, 'add', TRAINER.name], { input: `${TRAINER.password}\n`, stdio: ['pipe', 'ignore', 'pipe'] });
  const child = spawn(bin, ['serve', '--site', site, '--port', '0', '--database', db, '--data-dir', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const url = await new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /at (http:\/\/[^ ]+\/) /.exec(out);
      if (m) ok(m[1]);
    });
    child.on('exit', (code) => fail(new Error(`trainer serve ended (${code}) before serving:\n${out}${log}`)));
  });
  const auth = `Basic ${Buffer.from(`${TRAINER.name}:${TRAINER.password}`).toString('base64')}`;
  // The API as a script reads it, with the trainer's Basic credentials.
  const api = async (path, init = {}) => {
    const r = await fetch(new URL(path, url), { ...init, headers: { authorization: auth, ...init.headers } });
    if (!r.ok) throw new Error(`${init.method ?? 'GET'} ${path}: ${r.status} ${await r.text()}`);
    return r.headers.get('content-type')?.startsWith('application/json') ? r.json() : r.text();
  };
  const stop = async () => {
    if (child.exitCode === null) {
      const ended = new Promise((done) => child.once('exit', done));
      child.kill('SIGINT');
      await ended;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { url, db, api, stop, log: () => log };
}

// A small deterministic random source, so every seeded store holds the same runs.
export function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The restaurant's web form: its field identifiers in the order it sends them.
const RESTAURANT_FIELDS = {
  initials: 'entry.381855013',
  score: 'entry.585001410',
  time: 'entry.933474716',
  answers: [
    ['1', 'entry.1928258914'], ['1A', 'entry.56596333'], ['2', 'entry.2126156178'], ['3', 'entry.927424120'],
    ['4', 'entry.1760983292'], ['5', 'entry.769529876'], ['6', 'entry.1750165905'], ['7', 'entry.1331078344'],
    ['8', 'entry.430829993'], ['9', 'entry.1808535847'], ['10', 'entry.529999547'], ['11', 'entry.734391711'],
    ['12', 'entry.476151559'], ['13', 'entry.977595962'], ['14', 'entry.1025523853'], ['15', 'entry.260836857'],
    ['16', 'entry.1931507880'], ['17', 'entry.1988225426'], ['18', 'entry.1935543539'], ['19', 'entry.313177481'],
    ['Bonus Question', 'entry.1033054797'],
  ],
};

export const INITIALS = ['ABC', 'JD', 'MKL', 'ZOE', 'TOM', 'ANA', 'LEE', 'KIM', 'RAJ', 'EVA', 'BOB', 'IDA', 'NED', 'OLA', 'PAM', 'QIN'];

const mmss = (s) => `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;

// `count` runs as their forms: { key, body } each. `questions` is the API's list of the
// restaurant's questions (their answers' names from the content): the later a question comes,
// the more often it is answered right, so "hardest first" has an order to find.
export function seedForms(count, questions, seed = 7) {
  const rnd = random(seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const names = new Map(questions.map((q) => [q.question, q.answers.map((a) => a.answer)]));
  const forms = [];
  for (let i = 0; i < count; i++) {
    const initials = pick(INITIALS);
    const seconds = 90 + Math.floor(rnd() * 600);
    const kind = i % 10;
    const f = new URLSearchParams();
    if (kind < 7) {
      let score = 0;
      const records = RESTAURANT_FIELDS.answers.map(([question], n) => {
        if (question === 'Bonus Question') {
          const right = rnd() < 0.5;
          score += right ? 5 : 1;
          return right ? 'Correct' : 'Incorrect';
        }
        const offered = names.get(question) ?? [];
        if (!offered.length || rnd() < 0.1) return '';
        const right = rnd() < 0.15 + (0.8 * n) / RESTAURANT_FIELDS.answers.length;
        if (right) score += 5;
        return `${pick(offered)}, ${right ? 'Correct' : 'Incorrect'}`;
      });
      f.append(RESTAURANT_FIELDS.initials, initials);
      f.append(RESTAURANT_FIELDS.score, String(score));
      f.append(RESTAURANT_FIELDS.time, mmss(seconds));
      RESTAURANT_FIELDS.answers.forEach(([, field], n) => f.append(field, records[n]));
    } else if (kind < 9) {
      f.append('module', 'interview');
      f.append('initials', initials);
      f.append('score', String(Math.floor(rnd() * 4)));
      f.append('time', mmss(seconds));
    } else {
      f.append('module', 'itemselection');
      f.append('initials', initials);
      const counts = ['chairs', 'windows', 'outlets', 'safety'].map(() => Math.floor(rnd() * 6));
      f.append('score', String(counts.reduce((a, b) => a + b, 0)));
      f.append('time', mmss(seconds));
      ['chairs', 'windows', 'outlets', 'safety'].forEach((name, n) => f.append(name, String(counts[n])));
    }
    forms.push({ key: `seed-${seed}-${i}`, body: f.toString() });
  }
  return forms;
}

// Sends one run's form as the site's outbox does; resolves to the stored run's id.
export async function postRun(url, { key, body }) {
  const r = await fetch(new URL(`api/runs?run=${encodeURIComponent(key)}`, url), {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body,
  });
  if (r.status !== 201 && r.status !== 200) throw new Error(`POST run ${key}: ${r.status} ${await r.text()}`);
  return (await r.json()).id;
}

// Sends `forms` through the ingest endpoint, `lanes` at a time.
export async function ingest(url, forms, lanes = 8) {
  let next = 0;
  const lane = async () => {
    while (next < forms.length) await postRun(url, forms[next++]);
  };
  await Promise.all(Array.from({ length: lanes }, lane));
}

// The seeded runs were all received just now; spread them over weeks so dates can be filtered.
// Run `id` is received at start + id * step.
export const SPREAD = { start: Date.UTC(2026, 0, 5, 8, 0, 0), step: 2 * 3600 * 1000 };
export function spreadReceived(db, { start, step } = SPREAD, upTo = Number.MAX_SAFE_INTEGER) {
  execFileSync('sqlite3', [db, `PRAGMA busy_timeout = 10000; UPDATE runs SET received_at = ${start} + id * ${step} WHERE id <= ${upTo};`]);
}
