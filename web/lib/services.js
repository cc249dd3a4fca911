// The browser side of the page's services (src/web/WebServices.cpp): its storage on the page's
// local storage, and its web requests by fetch. Linked into the module with --js-library; every
// pointer is a byte offset into the module's memory.
mergeInto(LibraryManager.library, {
  js_storage_available: function () {
    try {
      const probe = "trainer/probe";
      localStorage.setItem(probe, "1");
      localStorage.removeItem(probe);
      return 1;
    } catch (e) {
      return 0;
    }
  },
  js_storage_set: function (key, value, length) {
    try {
      localStorage.setItem(UTF8ToString(key), UTF8ToString(value, length));
      return 1;
    } catch (e) {
      return 0;
    }
  },
  js_storage_remove: function (key) {
    try { localStorage.removeItem(UTF8ToString(key)); } catch (e) {}
  },
  // Every key that starts with `prefix`, without it, and its value, as a JSON object text in memory
  // the caller frees; 0 when the storage cannot be read.
  js_storage_dump: function (prefix) {
    try {
      const p = UTF8ToString(prefix);
      const out = {};
      for (let i = 0; i < localStorage.length; ++i) {
        const key = localStorage.key(i);
        if (key !== null && key.startsWith(p)) out[key.substring(p.length)] = localStorage.getItem(key);
      }
      const text = JSON.stringify(out);
      const size = lengthBytesUTF8(text) + 1;
      const ptr = _malloc(size);
      stringToUTF8(text, ptr, size);
      return ptr;
    } catch (e) {
      return 0;
    }
  },
  // The mark that a run could not be kept: in the page's storage when a few bytes still fit there,
  // else in the tab's session storage, which a reload keeps.
  js_unkept_mark: function () {
    const key = "trainer/unkept";
    try { localStorage.setItem(key, "1"); return; } catch (e) {}
    try { sessionStorage.setItem(key, "1"); } catch (e) {}
  },
  // 1 when a mark was there; it is taken away.
  js_unkept_take: function () {
    const key = "trainer/unkept";
    let found = 0;
    for (const store of [globalThis.localStorage, globalThis.sessionStorage]) {
      try {
        if (store && store.getItem(key) !== null) { found = 1; store.removeItem(key); }
      } catch (e) {}
    }
    return found;
  },
  js_fetch_start: function (url, body) {
    const fetches = Module.trainerFetches || (Module.trainerFetches = { next: 1, entries: new Map() });
    const id = fetches.next++;
    const entry = { done: false, status: 0, error: "" };
    fetches.entries.set(id, entry);
    const fail = (e) => { entry.error = String((e && e.message) || e); entry.done = true; };
    try {
      const init = {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: UTF8ToString(body),
      };
      if (typeof AbortSignal !== "undefined" && AbortSignal.timeout) init.signal = AbortSignal.timeout(30000);
      fetch(UTF8ToString(url), init).then((r) => { entry.status = r.status; entry.done = true; }, fail);
    } catch (e) {
      fail(e);
    }
    return id;
  },
  // 0 while running; 1 when done, with the status (0 when it failed) at `status` and the error text
  // in memory the caller frees at `error` (0 when none). A finished entry is forgotten.
  js_fetch_poll: function (id, status, error) {
    const fetches = Module.trainerFetches;
    const entry = fetches && fetches.entries.get(id);
    if (!entry) { HEAP32[status >> 2] = 0; HEAP32[error >> 2] = 0; return 1; }
    if (!entry.done) return 0;
    fetches.entries.delete(id);
    HEAP32[status >> 2] = entry.status;
    let ptr = 0;
    if (entry.error) {
      const size = lengthBytesUTF8(entry.error) + 1;
      ptr = _malloc(size);
      stringToUTF8(entry.error, ptr, size);
    }
    HEAP32[error >> 2] = ptr;
    return 1;
  },
  // "https://host:port" of a page served over http or https; 0 elsewhere (node, a file).
  js_page_origin: function () {
    try {
      if (typeof location === "undefined" || (location.protocol !== "http:" && location.protocol !== "https:")) return 0;
      const text = location.origin;
      const size = lengthBytesUTF8(text) + 1;
      const ptr = _malloc(size);
      stringToUTF8(text, ptr, size);
      return ptr;
    } catch (e) {
      return 0;
    }
  },
  js_fetch_forget: function (id) {
    if (Module.trainerFetches) Module.trainerFetches.entries.delete(id);
  },
});
