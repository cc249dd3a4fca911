// The site for offline play: its service worker keeps every file of the site, and each start of
// the page takes the newest version it has kept whole; the page keeps that version to its end.

// Registers the service worker once the page is outside a module: after the first module it
// plays, or after a while without one. Keeping the site (all its media) then never competes with
// a run's clips. Resolves to the registration, or null where there is none.
const QUIET_MS = 30000;
export async function keepForOffline(inModule, quietMs = QUIET_MS) {
  const sw = navigator.serviceWorker;
  if (!sw) return null;
  const start = performance.now();
  for (let seenModule = false; ; await new Promise((resolve) => setTimeout(resolve, 500))) {
    if (inModule()) seenModule = true;
    else if (seenModule || performance.now() - start >= quietMs) break;
  }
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
  const whole = [];
  for (const n of current) if (await (await caches.open(n)).match('__index__')) whole.push(n);
  return {
    version: document.querySelector('meta[name="trainer-version"]')?.content ?? null,
    controlled: Boolean(sw?.controller),
    active: reg?.active?.state ?? null,
    waiting: Boolean(reg?.waiting),
    installing: Boolean(reg?.installing),
    caches: current,
    complete: whole.length > 0,
    whole,
  };
}

// Tells the service worker whether this page is in the middle of a module: keeping the site waits
// meanwhile.
export async function tellServiceWorker(inModule) {
  const reg = await navigator.serviceWorker?.getRegistration().catch(() => null);
  for (const w of [reg?.installing, reg?.waiting, reg?.active]) w?.postMessage({ type: 'in-module', inModule });
}
