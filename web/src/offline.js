// The site for offline play: its service worker keeps every file of the site, and a version that
// arrived while an older one ran is taken as the page starts, before the host runs, so a run
// never changes version half-way.
const TAKE_UPDATE_MS = 4000;

// Answers the service worker's question whether this page is in the middle of a module, which a
// new version waits for. `inModule` is asked each time.
export function answerServiceWorker(inModule) {
  const sw = navigator.serviceWorker;
  if (!sw) return;
  sw.addEventListener('message', (e) => {
    if (e.data?.type === 'in-module?') e.ports[0]?.postMessage({ inModule: inModule() });
  });
  sw.startMessages();
}

// Before the host starts: when a newer version waits, lets it take over and reloads the page into
// it (true: a reload is under way and the page must not start). The service worker takes over
// unless another page of the site is in the middle of a module.
export async function takeWaitingVersion(onWait = () => {}) {
  const sw = navigator.serviceWorker;
  if (!sw || !sw.controller) return false;
  const reg = await sw.getRegistration().catch(() => null);
  const waiting = reg?.waiting;
  if (!waiting) return false;
  onWait();
  const changed = new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), TAKE_UPDATE_MS);
    sw.addEventListener('controllerchange', () => {
      clearTimeout(timer);
      resolve(true);
    }, { once: true });
    // Another page is in the middle of a module: this one starts on the version it has.
    sw.addEventListener('message', (e) => {
      if (e.data?.type !== 'update-waits') return;
      clearTimeout(timer);
      resolve(false);
    });
  });
  waiting.postMessage({ type: 'take-update' });
  if (!(await changed)) return false;
  location.reload();
  return true;
}

// Registers the service worker once the page has started, so keeping the site for later never
// competes with the first start. Resolves to the registration, or null where there is none.
export async function keepForOffline() {
  const sw = navigator.serviceWorker;
  if (!sw) return null;
  try {
    return await sw.register('sw.js');
  } catch (e) {
    // Plain http on another machine has no service workers: the site then needs the network.
    console.warn(`the site is not kept for offline play: ${e.message ?? e}`);
    return null;
  }
}

// What a test asks: the version the page runs, whether a service worker controls it, and what it
// has kept.
export async function offlineState() {
  const sw = navigator.serviceWorker;
  const reg = sw ? await sw.getRegistration().catch(() => null) : null;
  const names = typeof caches === 'undefined' ? [] : await caches.keys();
  const current = names.filter((n) => n.startsWith('trainer-site-'));
  let complete = false;
  for (const n of current) if (await (await caches.open(n)).match('__index__')) complete = true;
  return {
    version: document.querySelector('meta[name="trainer-version"]')?.content ?? null,
    controlled: Boolean(sw?.controller),
    active: reg?.active?.state ?? null,
    waiting: Boolean(reg?.waiting),
    installing: Boolean(reg?.installing),
    caches: current,
    complete,
  };
}
