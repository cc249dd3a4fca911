// The site for offline play: its service worker keeps every file of the site, and each start of
// the page takes the newest version it has kept whole; the page keeps that version to its end.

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
