// The trainer's dashboard: one page, its views chosen by the address's fragment
// (#/runs, #/run/ID, #/questions, #/scores, #/trainee), every view drawn from the read API.
import { api, apiUrl, ApiError } from './api.js';
import { barChart, dropDetached, timeChart } from './charts.js';
import { bins, filterQuery, longTime, mmss, moduleName, percent, shortTime, wrap } from './format.js';

const main = document.getElementById('main');
const filterForm = document.getElementById('filters');
const exportLink = document.getElementById('export');
const confirmDialog = document.getElementById('confirm');

const PER_PAGE = 50;
const POLL_MS = 1000;
const FILTERS = ['module', 'from', 'to', 'initials'];
// Columns a trainer sorts by, with the order a first click gives.
const COLUMNS = [
  { key: 'initials', label: 'Initials', first: 'asc' },
  { key: 'module', label: 'Module', first: 'asc' },
  { key: 'score', label: 'Score', first: 'desc', num: true },
  { key: 'time', label: 'Time', first: 'desc', num: true },
  { key: 'received_at', label: 'Received at', first: 'desc' },
];

// What the address says: the view, its subject and the filters.
function readAddress() {
  const [path, query = ''] = location.hash.replace(/^#/, '').split('?');
  const q = new URLSearchParams(query);
  const parts = path.split('/').filter(Boolean);
  const known = ['runs', 'run', 'questions', 'scores', 'trainee'];
  const view = known.includes(parts[0]) ? parts[0] : 'runs';
  const filters = {};
  for (const f of FILTERS) filters[f] = q.get(f) ?? '';
  const sort = COLUMNS.some((c) => c.key === q.get('sort')) ? q.get('sort') : 'received_at';
  const order = q.get('order') === 'asc' ? 'asc' : 'desc';
  const page = Math.max(1, Number.parseInt(q.get('page') ?? '1', 10) || 1);
  return { view, id: view === 'run' ? parts[1] ?? '' : '', filters, sort, order, page };
}

function address(s) {
  const q = new URLSearchParams();
  for (const f of FILTERS) if (s.filters[f]) q.set(f, s.filters[f]);
  if (s.view === 'runs') {
    if (s.sort !== 'received_at') q.set('sort', s.sort);
    if (s.order !== 'desc') q.set('order', s.order);
    if (s.page > 1) q.set('page', String(s.page));
  }
  const path = s.view === 'run' ? `run/${s.id}` : s.view;
  const query = q.toString();
  return `#/${path}${query ? `?${query}` : ''}`;
}

let state = readAddress();

function go(patch) {
  const next = { ...state, ...patch };
  const target = address(next);
  if (target === location.hash) show();
  else location.hash = target;
}

// Element helper: el('td', { class: 'num' }, 'text', child...).
function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat(Infinity)) if (c !== null && c !== undefined && c !== false) e.append(c);
  return e;
}

function render(...children) {
  main.replaceChildren(...children.filter((c) => c !== null && c !== undefined));
  dropDetached();
}

const runLink = (run, text) => el('a', { href: address({ ...state, view: 'run', id: String(run.id) }) }, text);

// A problem in place of the view: what went wrong, and a way to try again.
function problem(error, retry) {
  const message = error instanceof ApiError ? error.message : `Something went wrong in this page: ${error.message}`;
  const again = el('button', { type: 'button', onclick: retry }, 'Try again');
  return el('div', { class: 'panel problem', role: 'alert' }, el('p', {}, message), again);
}

// ---- Loading a view ----------------------------------------------------------------------------

let loading = null; // the AbortController of the view being loaded
let flash = ''; // a message the next view opens with ("Run 7 was deleted.")

async function show() {
  state = readAddress();
  fillFilters();
  for (const a of document.querySelectorAll('nav a')) {
    const mine = a.dataset.view === state.view || (state.view === 'run' && a.dataset.view === 'runs');
    if (mine) a.setAttribute('aria-current', 'page');
    else a.removeAttribute('aria-current');
  }
  loading?.abort();
  const ctl = new AbortController();
  loading = ctl;
  main.setAttribute('aria-busy', 'true');
  main.dataset.state = 'loading';
  try {
    await VIEWS[state.view](ctl.signal);
    if (loading !== ctl) return;
    main.dataset.state = 'ready';
    // For the benchmark: when a view's first frame is on screen.
    requestAnimationFrame(() => performance.mark('dashboard-view-drawn'));
  } catch (e) {
    if (e.name === 'AbortError' || loading !== ctl) return;
    render(problem(e, () => show()));
    main.dataset.state = 'error';
  } finally {
    if (loading === ctl) {
      main.setAttribute('aria-busy', 'false');
      loading = null;
    }
  }
}

function takeFlash() {
  const text = flash;
  flash = '';
  return text ? el('p', { class: 'panel', role: 'status' }, text) : null;
}

// ---- Runs --------------------------------------------------------------------------------------

let shownRuns = null; // { key, ids } of the table on screen, for the live updates

function runsQuery(s) {
  const q = filterQuery(s.filters);
  q.set('sort', s.sort);
  q.set('order', s.order);
  q.set('page', String(s.page));
  q.set('per_page', String(PER_PAGE));
  return q;
}

function runsTable(data, fresh) {
  const head = el(
    'tr',
    {},
    COLUMNS.map((c) => {
      const sorted = state.sort === c.key;
      const nextOrder = sorted ? (state.order === 'asc' ? 'desc' : 'asc') : c.first;
      return el(
        'th',
        { scope: 'col', class: c.num ? 'num' : null, 'aria-sort': sorted ? (state.order === 'asc' ? 'ascending' : 'descending') : null },
        el('button', { type: 'button', onclick: () => go({ sort: c.key, order: nextOrder, page: 1 }) }, c.label),
      );
    }),
  );
  const rows = data.runs.map((run) =>
    el(
      'tr',
      { class: fresh.has(run.id) ? 'new' : null, 'data-id': run.id },
      el('td', {}, runLink(run, run.initials || '(none)')),
      el('td', {}, moduleName(run.module)),
      el('td', { class: 'num' }, String(run.score)),
      el('td', { class: 'num' }, run.time),
      el('td', {}, el('time', { datetime: run.received_at }, el('span', { class: 'when-long' }, longTime(run.received_at)), el('span', { class: 'when-short' }, shortTime(run.received_at)))),
    ),
  );
  return el('table', {}, el('caption', { class: 'sr-only' }, 'Runs'), el('thead', {}, head), el('tbody', {}, rows));
}

function pager(data) {
  const pages = Math.max(1, Math.ceil(data.total / PER_PAGE));
  const first = data.total ? (state.page - 1) * PER_PAGE + 1 : 0;
  const last = Math.min(data.total, state.page * PER_PAGE);
  return el(
    'div',
    { class: 'pager' },
    el('button', { type: 'button', class: 'quiet', disabled: state.page <= 1, onclick: () => go({ page: state.page - 1 }) }, 'Previous page'),
    el('span', { id: 'count' }, `Runs ${first}–${last} of ${data.total}`),
    el('button', { type: 'button', class: 'quiet', disabled: state.page >= pages, onclick: () => go({ page: state.page + 1 }) }, 'Next page'),
  );
}

function drawRuns(data, fresh) {
  const body = data.runs.length
    ? [runsTable(data, fresh), pager(data)]
    : [el('p', { class: 'note' }, data.total ? 'No runs on this page.' : 'No runs match these filters yet. New runs appear here as they arrive.'), pager(data)];
  render(takeFlash(), el('h2', { class: 'sr-only' }, 'Runs'), ...body, el('p', { id: 'live', class: 'note', role: 'status' }));
}

const signature = (data) => `${data.total}:${data.runs.map((r) => r.id).join(',')}`;

async function runsView(signal) {
  const query = runsQuery(state);
  const data = await api('runs', { query, signal });
  shownRuns = { key: query.toString(), ids: new Set(data.runs.map((r) => r.id)), sig: signature(data) };
  drawRuns(data, new Set());
}

// While the runs are shown, the same page is asked for again, and what came in since is marked.
let polling = false;
async function poll() {
  if (polling || loading || document.hidden || state.view !== 'runs' || !shownRuns) return;
  polling = true;
  const query = runsQuery(state);
  try {
    const data = await api('runs', { query });
    if (state.view !== 'runs' || loading || query.toString() !== shownRuns.key) return;
    const live = document.getElementById('live');
    if (live) live.textContent = '';
    if (signature(data) === shownRuns.sig) return;
    const fresh = new Set(data.runs.filter((r) => !shownRuns.ids.has(r.id)).map((r) => r.id));
    shownRuns = { key: shownRuns.key, ids: new Set(data.runs.map((r) => r.id)), sig: signature(data) };
    drawRuns(data, fresh);
  } catch (e) {
    const live = document.getElementById('live');
    if (live) live.textContent = `Live updates paused: ${e.message} Still trying.`;
  } finally {
    polling = false;
  }
}

// ---- One run -----------------------------------------------------------------------------------

const VERDICT = { true: ['right', 'Right'], false: ['wrong', 'Wrong'], null: ['none', 'No verdict'] };

function answerItem(a) {
  const [kind, said] = VERDICT[a.right ?? null];
  const chosen = new Set(a.chosen);
  // The content's answers, and any chosen one it does not list (the bonus question's outcome).
  const offered = [...(a.options ?? [])];
  for (const name of a.chosen) if (!offered.some((o) => o.answer === name)) offered.push({ answer: name });
  const options = offered.map((o) =>
    el(
      'li',
      { class: chosen.has(o.answer) ? `chosen verdict-${kind}` : null },
      chosen.has(o.answer) ? el('span', { class: 'sr-only' }, 'Chosen: ') : null,
      o.label ?? o.answer,
    ),
  );
  return el(
    'li',
    { 'data-question': a.question, 'data-verdict': kind },
    el('h3', {}, `Question ${a.question} `, el('span', { class: `badge verdict-${kind}` }, said)),
    a.text ? el('p', {}, a.text) : null,
    offered.length ? el('ul', { class: 'options' }, options) : el('p', { class: 'note' }, 'Not answered.'),
  );
}

async function runView(signal) {
  const run = await api(`runs/${encodeURIComponent(state.id)}`, { signal });
  const del = el('button', { type: 'button', class: 'danger', id: 'delete', onclick: () => removeRun(run) }, 'Delete this run');
  const facts = el(
    'dl',
    { class: 'facts' },
    [
      ['Initials', run.initials || '(none)'],
      ['Module', moduleName(run.module)],
      ['Score', String(run.score)],
      ['Time', run.time],
      ['Received at', longTime(run.received_at)],
    ].map(([k, v]) => [el('dt', {}, k), el('dd', { 'data-fact': k }, v)]),
  );
  const counts = run.counts
    ? el('table', {}, el('caption', {}, 'Found'), el('tbody', {}, Object.entries(run.counts).map(([k, v]) => el('tr', {}, el('th', { scope: 'row' }, k), el('td', { class: 'num' }, String(v))))))
    : null;
  const trainee = el('a', { href: address({ ...state, view: 'trainee', filters: { ...state.filters, initials: run.initials } }) }, `Every run under ${run.initials || 'these initials'}`);
  // The replay player goes in the panel below the facts when recordings are kept.
  render(
    el('p', {}, el('a', { href: address({ ...state, view: 'runs' }) }, '← Back to the runs')),
    el('section', { class: 'panel', 'aria-labelledby': 'run-title' }, el('h2', { id: 'run-title' }, `Run ${run.id}`), facts, el('p', {}, trainee), del),
    counts ? el('section', { class: 'panel' }, counts) : null,
    run.answers?.length ? el('section', { class: 'panel', 'aria-label': 'Answers' }, el('h2', {}, 'Answers'), el('ol', { class: 'answers' }, run.answers.map(answerItem))) : null,
  );
}

function removeRun(run) {
  document.getElementById('confirm-text').textContent = `Run ${run.id} (${run.initials || 'no initials'}, ${moduleName(run.module)}, score ${run.score}) will be removed for good. The deletion is recorded in the audit log under your name.`;
  confirmDialog.returnValue = '';
  confirmDialog.showModal();
  confirmDialog.addEventListener(
    'close',
    async () => {
      if (confirmDialog.returnValue !== 'delete') return;
      try {
        await api(`runs/${run.id}`, { method: 'DELETE' });
        flash = `Run ${run.id} was deleted.`;
        go({ view: 'runs', id: '' });
      } catch (e) {
        render(problem(e, () => show()));
        main.dataset.state = 'error';
      }
    },
    { once: true },
  );
}

// ---- Questions ---------------------------------------------------------------------------------

// What a chart shows, for a screen reader: [label, count] pairs.
const counted = (pairs) => el('ul', { class: 'sr-only' }, pairs.map(([label, n]) => el('li', {}, `${label}: ${n}`)));

async function questionsView(signal) {
  const data = await api('questions', { query: filterQuery(state.filters), signal });
  const asked = data.questions.filter((q) => q.answers.length || q.answered);
  if (!asked.length) {
    render(el('p', { class: 'note' }, data.questions.length ? 'No answers yet for these filters.' : `${moduleName(data.module)} runs keep no answers per question.`));
    return;
  }
  const width = main.clientWidth < 500 ? 16 : 24;
  const cards = asked.map((q) => {
    const labels = q.answers.map((a) => wrap(a.label ?? a.answer, width));
    const lines = labels.reduce((n, l) => n + Math.max(1.5, l.length), 0);
    const holder = el('div', { class: 'chart', style: `height:${Math.round(60 + 22 * lines)}px` });
    const card = el(
      'section',
      { class: 'panel', 'data-question': q.question },
      el('h3', {}, `Question ${q.question}`),
      q.text ? el('p', {}, q.text) : null,
      el('p', { class: 'note' }, `${percent(q.share_right)} right of ${q.answered} answered`),
      holder,
      counted(q.answers.map((a) => [a.label ?? a.answer, a.chosen])),
    );
    return { card, holder, q, labels };
  });
  render(el('h2', {}, `${moduleName(data.module)}: hardest questions first`), el('div', { class: 'grid' }, cards.map((c) => c.card)));
  for (const { holder, q, labels } of cards) {
    barChart(holder, `Question ${q.question}: how often each answer was chosen`, { labels, values: q.answers.map((a) => a.chosen), horizontal: true, xTitle: 'Times chosen' });
  }
}

// ---- Scores and times --------------------------------------------------------------------------

async function scoresView(signal) {
  const data = await api('spreads', { query: filterQuery(state.filters), signal });
  const modules = data.modules.filter((m) => m.runs > 0);
  if (!modules.length) {
    render(el('p', { class: 'note' }, 'No runs match these filters.'));
    return;
  }
  const drawn = [];
  const sections = modules.map((m) => {
    const scores = el('div', { class: 'chart', 'data-chart': `scores-${m.module}` });
    const times = el('div', { class: 'chart', 'data-chart': `times-${m.module}` });
    const s = bins(m.scores);
    const t = bins(m.seconds);
    const scoreLabels = s.map((b) => (b.to - b.from > 1 ? `${b.from}–${b.to - 1}` : String(b.from)));
    const timeLabels = t.map((b) => `${mmss(b.from)}–${mmss(b.to - 1)}`);
    drawn.push({ m, scores, times, s, t, scoreLabels, timeLabels });
    const counts = (labels, list) => counted(labels.map((label, i) => [label, list[i].count]));
    return el(
      'section',
      { class: 'panel', 'data-module': m.module },
      el('h2', {}, `${moduleName(m.module)} (${m.runs} runs)`),
      el(
        'div',
        { class: 'grid' },
        el('div', {}, el('h3', {}, 'Scores'), scores, counts(scoreLabels, s)),
        el('div', {}, el('h3', {}, 'Times to complete'), times, counts(timeLabels, t)),
      ),
    );
  });
  render(...sections);
  for (const { m, scores, times, s, t, scoreLabels, timeLabels } of drawn) {
    barChart(scores, `${moduleName(m.module)}: how many runs got each score`, {
      labels: scoreLabels,
      values: s.map((b) => b.count),
      xTitle: 'Score',
      yTitle: 'Runs',
    });
    barChart(times, `${moduleName(m.module)}: how many runs took each time`, {
      labels: t.map((b) => mmss(b.from)),
      values: t.map((b) => b.count),
      colour: (c) => c.right,
      xTitle: 'Time (from mm:ss)',
      yTitle: 'Runs',
    });
  }
}

// ---- Trainees ----------------------------------------------------------------------------------

const MOST_RUNS = 1000;

async function traineeView(signal) {
  const initials = state.filters.initials.trim();
  if (!initials) {
    render(el('p', { class: 'note' }, 'Type initials in the Initials filter above to see that trainee’s runs over time.'));
    return;
  }
  const query = filterQuery(state.filters);
  query.set('sort', 'received_at');
  query.set('order', 'asc');
  query.set('per_page', String(MOST_RUNS));
  const data = await api('runs', { query, signal });
  if (!data.runs.length) {
    render(el('p', { class: 'note' }, `No runs under the initials ${initials}.`));
    return;
  }
  const byModule = new Map();
  for (const run of data.runs) {
    if (!byModule.has(run.module)) byModule.set(run.module, []);
    byModule.get(run.module).push(run);
  }
  const charts = [...byModule].map(([module, runs]) => ({ module, runs, holder: el('div', { class: 'chart', 'data-chart': `trainee-${module}` }) }));
  render(
    el('h2', {}, `Runs under the initials ${initials}`),
    el('p', { class: 'note' }, 'Initials are not unique: several trainees may share these.', data.total > MOST_RUNS ? ` Showing the first ${MOST_RUNS} of ${data.total}.` : ''),
    ...charts.map((c) => el('section', { class: 'panel', 'data-module': c.module }, el('h3', {}, `${moduleName(c.module)}: score per run`), c.holder)),
    el(
      'table',
      {},
      el('thead', {}, el('tr', {}, ['When', 'Module', 'Score', 'Time'].map((h) => el('th', { scope: 'col' }, h)))),
      el('tbody', {}, data.runs.map((r) => el('tr', {}, el('td', {}, runLink(r, shortTime(r.received_at))), el('td', {}, moduleName(r.module)), el('td', { class: 'num' }, String(r.score)), el('td', { class: 'num' }, r.time)))),
    ),
  );
  for (const c of charts) {
    timeChart(c.holder, `${moduleName(c.module)}: score of each run over time`, {
      points: c.runs.map((r) => ({ x: Date.parse(r.received_at), y: r.score })),
      yTitle: 'Score',
      format: (ms) => shortTime(new Date(ms).toISOString()),
    });
  }
}

const VIEWS = { runs: runsView, run: runView, questions: questionsView, scores: scoresView, trainee: traineeView };

// ---- Filters -----------------------------------------------------------------------------------

function fillFilters() {
  for (const f of FILTERS) {
    const input = filterForm.elements[f];
    if (input.value !== state.filters[f] && document.activeElement !== input) input.value = state.filters[f];
  }
  exportLink.href = apiUrl('runs.csv', filterQuery(state.filters)).href;
}

function filtersChanged() {
  const filters = {};
  for (const f of FILTERS) filters[f] = filterForm.elements[f].value.trim();
  if (FILTERS.every((f) => filters[f] === state.filters[f])) return;
  // A filter changes what the list holds: one run's page goes back to the list.
  go({ filters, page: 1, view: state.view === 'run' ? 'runs' : state.view });
}

let typing = 0;
filterForm.addEventListener('change', filtersChanged);
filterForm.addEventListener('input', (e) => {
  if (e.target.name !== 'initials') return;
  clearTimeout(typing);
  typing = setTimeout(filtersChanged, 250);
});
filterForm.addEventListener('submit', (e) => {
  e.preventDefault();
  filtersChanged();
});

// The address a headset opens, beside its code; the code itself is the service's own picture.
async function showSite() {
  try {
    const site = await api('site');
    const link = document.getElementById('site-address');
    link.href = site.address;
    link.textContent = site.address;
    if (site.authority) {
      const p = document.getElementById('site-authority');
      p.querySelector('a').href = site.authority;
      p.hidden = false;
    }
  } catch {
    // The code still shows; only the typed address is missing.
  }
}

window.addEventListener('hashchange', show);
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => show());
setInterval(poll, POLL_MS);
document.addEventListener('visibilitychange', poll);

if (!location.hash) history.replaceState(null, '', '#/runs');
show();
showSite();
