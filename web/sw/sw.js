// The site's service worker: the whole site (page, module, content data, media) kept in a cache of
// its own version, so a headset that visited once starts and plays with no network. A new
// version installs beside the running one and waits; the page lets it take over only as it starts
// (never in the middle of a run), and it then drops the older caches.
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
const VERSION = hash(JSON.stringify(MANIFEST));
const CACHE = PREFIX + VERSION;
const scope = () => new URL(self.registration.scope);
const urlOf = (entry) => new URL(entry.url, scope()).href;

// A file whose revision an older version's cache already holds is copied from there, so an
// update downloads only what changed.
async function fromOlder(entry) {
  for (const name of await caches.keys()) {
    if (!name.startsWith(PREFIX) || name === CACHE) continue;
    const old = await caches.open(name);
    const index = await old.match(INDEX);
    if (!index) continue;
    const revisions = await index.json();
    if (revisions[entry.url] !== (entry.revision ?? null)) continue;
    const hit = await old.match(urlOf(entry));
    if (hit) return hit;
  }
  return null;
}

async function install() {
  const cache = await caches.open(CACHE);
  const revisions = {};
  // A few at a time: the headset is also loading the page over the same network.
  const queue = MANIFEST.slice();
  const worker = async () => {
    for (let entry; (entry = queue.shift());) {
      revisions[entry.url] = entry.revision ?? null;
      const url = urlOf(entry);
      if (await cache.match(url)) continue;
      let response = await fromOlder(entry);
      // Revalidated, never taken from the browser's cache untold: an unnamed file may have
      // changed on the server since.
      if (!response) response = await fetch(url, { cache: entry.revision ? 'no-cache' : 'default', credentials: 'same-origin' });
      if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
      await cache.put(url, response);
    }
  };
  await Promise.all([worker(), worker(), worker(), worker()]);
  // Written last: a version whose index is there is complete.
  await cache.put(INDEX, new Response(JSON.stringify(revisions), { headers: { 'Content-Type': 'application/json' } }));
}

self.addEventListener('install', (event) => event.waitUntil(install()));

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
  })());
});

// The page asks for a waiting version as it starts. It takes over unless another page of the site
// is in the middle of a module: that page's files would change under it.
const ANSWER_MS = 500;
function inModule(client) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    // A page that does not answer (one that is going away) is not in a module.
    const timer = setTimeout(() => resolve(false), ANSWER_MS);
    channel.port1.onmessage = (e) => {
      clearTimeout(timer);
      resolve(Boolean(e.data?.inModule));
    };
    client.postMessage({ type: 'in-module?' }, [channel.port2]);
  });
}

self.addEventListener('message', (event) => {
  if (event.data?.type !== 'take-update') return;
  event.waitUntil((async () => {
    const others = (await self.clients.matchAll({ type: 'window' })).filter((c) => c.id !== event.source?.id);
    const busy = await Promise.all(others.map(inModule));
    if (busy.some(Boolean)) event.source?.postMessage({ type: 'update-waits' });
    else await self.skipWaiting();
  })());
});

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

async function answer(request) {
  const cache = await caches.open(CACHE);
  const url = new URL(request.url);
  url.hash = '';
  // The page is one file whatever its query (?scene=, ?speed=).
  const base = scope();
  const page = request.mode === 'navigate' && (url.pathname === base.pathname || url.pathname === `${base.pathname}index.html`);
  const hit = page ? await cache.match(new URL('index.html', base).href) : await cache.match(url.href);
  if (!hit) return fetch(request);
  return request.headers.has('range') ? part(request, hit) : hit;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  // The service's own answers (runs, the site's address, the trainers' pages) always come from it.
  if (url.origin !== self.location.origin || url.pathname.startsWith(`${scope().pathname}api/`)) return;
  event.respondWith(answer(request));
});
