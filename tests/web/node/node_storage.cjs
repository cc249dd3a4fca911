// The page's storage for programs of the browser build run in node, which has none of its own:
// localStorage's calls over a Map, for the life of the process.
"use strict";
const items = new Map();
globalThis.localStorage = {
  get length() {
    return items.size;
  },
  key(i) {
    return i >= 0 && i < items.size ? [...items.keys()][i] : null;
  },
  getItem(key) {
    return items.has(String(key)) ? items.get(String(key)) : null;
  },
  setItem(key, value) {
    items.set(String(key), String(value));
  },
  removeItem(key) {
    items.delete(String(key));
  },
  clear() {
    items.clear();
  },
};
