// The site's service worker: the whole site (page, module, content data, media) kept in a cache of
// its version, so a headset that visited once starts and plays with no network.
//
// A new version is kept in a cache of its own beside the one that runs. Each start of the page
// takes the newest version that is complete, and every request of that page is answered from the
// version it started with, so a run never changes version half-way. Older versions go once this
// worker is replaced by a newer one, which happens when no page of the site is open.
//
// The build fills the list of files and their revisions in place of self.__WB_MANIFEST.
const MANIFEST = self.__WB_MANIFEST;
const PREFIX = 'trainer-site-';
const INDEX = '__index__';

// The version is the list itself: any file that changes changes it.
function hash(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return h.toString(16).padStart(8, '0');
}
const CACHE = PREFIX + hash(JSON.stringify(MANIFEST));
const scope = () => new URL(self.registration.scope);
const urlOf = (entry) => new URL(entry.url, scope()).href;

// Every complete version kept: { name, revisions, kept }, newest first.
async function versions() {
  const out = [];
  for (const name of await caches.keys()) {
    if (!name.startsWith(PREFIX)) continue;
    const index = await (await caches.open(name)).match(INDEX);
    if (index) out.push({ name, ...(await index.json()) });
  }
  return out.sort((a, b) => b.kept - a.kept);
}

// A file whose revision an older version already holds is copied from there, so an update
// downloads only what changed.
async function fromOlder(entry, older) {
  for (const v of older) {
    if (v.name === CACHE || !(entry.url in v.revisions) || v.revisions[entry.url] !== (entry.revision ?? null)) continue;
    const hit = await (await caches.open(v.name)).match(urlOf(entry));
    if (hit) return hit;
  }
  return null;
}

// While a page is in the middle of a module, keeping the site waits (at most a few minutes, since
// the browser ends an install that takes much longer): the run's clips come first.
const LONGEST_PAUSE_MS = 4 * 60 * 1000;
const pagesInModule = new Set();
let resume = null;
self.addEventListener('message', (event) => {
  if (event.data?.type !== 'in-module') return;
  const id = event.source?.id;
  if (event.data.inModule) pagesInModule.add(id);
  else pagesInModule.delete(id);
  if (!pagesInModule.size) resume?.();
});
async function whileNoModuleRuns(since) {
  while (pagesInModule.size && Date.now() - since < LONGEST_PAUSE_MS) {
    await new Promise((resolve) => {
      resume = resolve;
      setTimeout(resolve, 1000);
    });
  }
}

async function install() {
  const cache = await caches.open(CACHE);
  if (await cache.match(INDEX)) return;
  const older = await versions();
  const revisions = {};
  // One at a time and at low priority: the page is playing its first run over the same network.
  const queue = MANIFEST.slice();
  const since = Date.now();
  const worker = async () => {
    for (let entry; (entry = queue.shift());) {
      await whileNoModuleRuns(since);
      revisions[entry.url] = entry.revision ?? null;
      const url = urlOf(entry);
      if (await cache.match(url)) continue;
      let response = await fromOlder(entry, older);
      // An unnamed file is revalidated, never taken from the browser's cache untold: it may have
      // changed on the server since.
      if (!response) response = await fetch(url, { cache: entry.revision ? 'no-cache' : 'default', credentials: 'same-origin', priority: 'low' });
      if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
      await cache.put(url, response);
    }
  };
  await worker();
  // Written last: a version whose index is there is complete.
  const index = JSON.stringify({ revisions, kept: Date.now() });
  await cache.put(INDEX, new Response(index, { headers: { 'Content-Type': 'application/json' } }));
}

self.addEventListener('install', (event) => event.waitUntil(install()));

// Replaced only when no page of the site is open: no page can be using an older version.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
  })());
});

// The version each open page started with, by its client, kept in a cache of its own as well: the
// browser stops an idle worker and starts it again for the next request.
const PAGES = 'trainer-pages';
const PAGES_KEY = '/__pages__';
let started = null;

async function pages() {
  if (started) return started;
  const hit = await (await caches.open(PAGES)).match(PAGES_KEY);
  started = new Map(hit ? Object.entries(await hit.json()) : []);
  return started;
}

async function remember(clientId, version) {
  const map = await pages();
  const open = new Set((await self.clients.matchAll({ type: 'window', includeUncontrolled: true })).map((c) => c.id));
  for (const id of map.keys()) if (!open.has(id)) map.delete(id);
  map.set(clientId, version);
  await (await caches.open(PAGES)).put(PAGES_KEY, new Response(JSON.stringify(Object.fromEntries(map))));
}

// A media element reads its file in ranges; the cache holds the whole file.
async function part(request, response) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(request.headers.get('range') ?? '');
  const blob = await response.blob();
  const size = blob.size;
  let start = m && m[1] !== '' ? Number(m[1]) : NaN;
  let end = m && m[2] !== '' ? Number(m[2]) : size - 1;
  if (m && m[1] === '' && m[2] !== '') {
    start = Math.max(0, size - Number(m[2]));
    end = size - 1;
  }
  if (!m || !(start < size) || start > end) {
    return new Response(null, { status: 416, headers: { 'Content-Range': `bytes */${size}` } });
  }
  end = Math.min(end, size - 1);
  const headers = new Headers(response.headers);
  headers.set('Content-Range', `bytes ${start}-${end}/${size}`);
  headers.set('Content-Length', String(end - start + 1));
  return new Response(blob.slice(start, end + 1), { status: 206, statusText: 'Partial Content', headers });
}

async function answer(event) {
  const request = event.request;
  const url = new URL(request.url);
  url.hash = '';
  const base = scope();
  // The page is one file whatever its query (?scene=, ?speed=).
  const page = request.mode === 'navigate' && (url.pathname === base.pathname || url.pathname === `${base.pathname}index.html`);
  let hit = null;
  if (page) {
    // A start: the newest complete version, which this page then keeps.
    const [newest] = await versions();
    if (newest) {
      hit = await (await caches.open(newest.name)).match(new URL('index.html', base).href);
      if (hit && event.resultingClientId) await remember(event.resultingClientId, newest.name);
    }
  } else {
    const own = (await pages()).get(event.clientId);
    if (own) hit = await (await caches.open(own)).match(url.href);
    if (!hit) {
      for (const v of await versions()) {
        hit = await (await caches.open(v.name)).match(url.href);
        if (hit) break;
      }
    }
  }
  if (!hit) return fetch(request);
  return request.headers.has('range') ? part(request, hit) : hit;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  // The service's own answers (runs, the site's address, the trainers' pages) always come from it.
  const base = scope().pathname;
  if (url.origin !== self.location.origin || url.pathname.startsWith(`${base}api/`) || url.pathname.startsWith(`${base}trainer/`)) return;
  event.respondWith(answer(event));
});
