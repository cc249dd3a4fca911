// The recordings of the runs that ended on this device. The module hands each one over once its
// run is back at the first scene; it is kept in IndexedDB (the newest KEEP) before the module lets
// go of it, then posted to the results service once for each form its run sent, again after a
// failure and at the next start, until the service has answered. The service keeps a copy sent
// twice once, so two tabs sending the same recording do no harm.
export const KEEP = 20;
const DB_NAME = 'trainer-recordings';
const STORE = 'recordings';
const RETRY_FIRST_MS = 5000;
const RETRY_MOST_MS = 5 * 60 * 1000;

const promised = (r) => new Promise((resolve, reject) => {
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
const committed = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve();
  tx.onerror = tx.onabort = () => reject(tx.error ?? new Error('the transaction was aborted'));
});

export function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// An answer that sending again cannot change: kept, or refused for what the request is.
const settled = (status) => (status >= 200 && status < 300) || (status >= 400 && status < 500 && ![408, 425, 429].includes(status));

export class Recordings {
  constructor({ print = () => {}, fetch = (...a) => globalThis.fetch(...a), indexedDB = globalThis.indexedDB, keep = KEEP } = {}) {
    this.print = print;
    this.fetch = fetch;
    this.idb = indexedDB;
    this.keep = keep;
    this.db = null;
    this.memory = []; // where the browser keeps no database: until the page closes
    this.taking = false;
    this.sending = null;
    this.again = false;
    this.retryMs = RETRY_FIRST_MS;
    this.timer = null;
  }

  async open() {
    try {
      if (!this.idb) throw new Error('this browser has no IndexedDB');
      const r = this.idb.open(DB_NAME, 1);
      r.onupgradeneeded = () => r.result.createObjectStore(STORE, { keyPath: 'n', autoIncrement: true });
      this.db = await promised(r);
    } catch (e) {
      this.print(`Recordings of runs are kept only until the page closes: ${e?.message ?? e}`);
    }
    return this.send();
  }

  async all() {
    if (!this.db) return this.memory.slice();
    return promised(this.db.transaction(STORE).objectStore(STORE).getAll());
  }

  async put(entry) {
    if (!this.db) {
      if (entry.n === undefined) entry.n = (this.memory.at(-1)?.n ?? 0) + 1;
      this.memory = this.memory.filter((e) => e.n !== entry.n).concat(entry).sort((a, b) => a.n - b.n);
      return;
    }
    const tx = this.db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).put(entry);
    await committed(tx);
  }

  // The newest `keep` stay; older ones go, sent or not.
  async prune() {
    const entries = await this.all();
    const gone = entries.slice(0, Math.max(0, entries.length - this.keep));
    if (!gone.length) return;
    for (const e of gone) if (e.due.length) this.print(`recording of run ${e.due.map((d) => d.id).join(', ')} dropped unsent: only the newest ${this.keep} are kept`);
    if (!this.db) {
      this.memory = this.memory.slice(gone.length);
      return;
    }
    const tx = this.db.transaction(STORE, 'readwrite');
    for (const e of gone) tx.objectStore(STORE).delete(e.n);
    await committed(tx);
  }

  // After each frame: the module's next ended run, if any. The module keeps it until it is stored.
  take(mod) {
    if (this.taking || !mod._trainer_recordings()) return;
    const at = mod._trainer_recording();
    const bytes = mod.HEAPU8.slice(at, at + mod._trainer_recording_size());
    const runs = mod.UTF8ToString(mod._trainer_recording_runs()).split(',').filter(Boolean);
    const due = [];
    for (const id of runs) {
      const n = mod.lengthBytesUTF8(id) + 1;
      const p = mod._malloc(n);
      mod.stringToUTF8(id, p, n);
      const url = mod.UTF8ToString(mod._trainer_recording_address(p));
      mod._free(p);
      if (url) due.push({ id, url });
    }
    this.taking = true;
    this.put({ at: Date.now(), runs, bytes, due, done: [] })
      .catch((e) => {
        this.print(`a run's recording could not be stored (${e?.message ?? e}); it is kept until the page closes`);
        this.db = null;
        return this.put({ at: Date.now(), runs, bytes, due, done: [] });
      })
      .then(() => mod._trainer_recording_taken())
      .then(() => this.prune())
      .finally(() => {
        this.taking = false;
        this.send();
      });
  }

  // Posts every recording still due, one request at a time; resolves when this round is over.
  send() {
    if (this.sending) {
      this.again = true;
      return this.sending;
    }
    this.sending = (async () => {
      do {
        this.again = false;
        await this.round();
      } while (this.again);
    })().finally(() => {
      this.sending = null;
    });
    return this.sending;
  }

  async round() {
    for (const entry of await this.all()) {
      while (entry.due.length) {
        const { id, url } = entry.due[0];
        let status = 0;
        let why = '';
        try {
          const r = await this.fetch(url, { method: 'POST', body: new URLSearchParams({ recording: base64(entry.bytes) }), credentials: 'omit' });
          status = r.status;
          if (!r.ok) why = (await r.json().catch(() => ({}))).error ?? '';
        } catch (e) {
          why = e?.message ?? String(e);
        }
        if (!settled(status)) {
          this.print(`recording of run ${id} failed (${status ? `status ${status}` : why}); sent again later`);
          clearTimeout(this.timer);
          this.timer = setTimeout(() => this.send(), this.retryMs);
          this.retryMs = Math.min(RETRY_MOST_MS, this.retryMs * 2);
          return;
        }
        this.retryMs = RETRY_FIRST_MS;
        this.print(status < 300 ? `recording of run ${id} delivered (status ${status})` : `recording of run ${id} refused (status ${status}${why ? `: ${why}` : ''})`);
        entry.due.shift();
        entry.done.push({ id, status });
        await this.put(entry);
      }
    }
  }
}
