// The page's keeping and sending of run recordings, in node with a stand-in for the module and for
// fetch (no IndexedDB here, so the keeper holds them in memory as a browser without one does):
// each run's recording goes once to its address, again after a failure, never after an answer
// that sending again cannot change, and only the newest are kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { base64, Recordings } from '../src/recordings.js';

// The module's side: recordings waiting to be taken, each with the runs whose forms it sent.
function fakeModule(queue) {
  const heap = new Uint8Array(1 << 20);
  const strings = new Map();
  let next = 1024;
  const text = (s) => {
    const at = next;
    next += s.length + 1;
    heap.set(new TextEncoder().encode(s), at);
    heap[at + s.length] = 0;
    strings.set(at, s);
    return at;
  };
  const front = () => queue[0];
  return {
    HEAPU8: heap,
    _trainer_recordings: () => queue.length,
    _trainer_recording: () => (heap.set(front().bytes, 1 << 19), 1 << 19),
    _trainer_recording_size: () => front().bytes.length,
    _trainer_recording_runs: () => text(front().runs.join(',')),
    _trainer_recording_address: (p) => text(`https://results.test/api/recordings?run=${strings.get(p)}`),
    _trainer_recording_taken: () => queue.shift(),
    UTF8ToString: (p) => strings.get(p),
    lengthBytesUTF8: (s) => s.length,
    _malloc: () => next,
    stringToUTF8: (s) => text(s),
    _free: () => {},
  };
}

// Answers each request with the next status of `statuses` (0: the network fails).
function fakeFetch(statuses) {
  const sent = [];
  const fetch = async (url, init) => {
    const status = statuses.length ? statuses.shift() : 201;
    sent.push({ url, body: init.body.get('recording'), status });
    if (status === 0) throw new TypeError('Failed to fetch');
    return { status, ok: status >= 200 && status < 300, json: async () => ({ error: 'said so' }) };
  };
  return { fetch, sent };
}

const settle = async (keeper) => {
  while (keeper.taking || keeper.sending) await (keeper.sending ?? new Promise((r) => setTimeout(r, 1)));
};

test('each run of a recording is sent once, and the bytes arrive whole', async () => {
  const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 31) % 256);
  const queue = [{ bytes, runs: ['run-a', 'run-b'] }];
  const { fetch, sent } = fakeFetch([201, 200]);
  const lines = [];
  const keeper = new Recordings({ fetch, indexedDB: null, print: (l) => lines.push(l) });
  await keeper.open();
  const mod = fakeModule(queue);
  keeper.take(mod);
  keeper.take(mod); // a frame while it is being kept takes nothing twice
  await settle(keeper);
  assert.equal(queue.length, 0, 'the module lets go of it once kept');
  assert.deepEqual(sent.map((s) => s.url), ['https://results.test/api/recordings?run=run-a', 'https://results.test/api/recordings?run=run-b']);
  assert.equal(sent[0].body, base64(bytes));
  assert.deepEqual(Buffer.from(sent[0].body, 'base64'), Buffer.from(bytes));
  await keeper.send();
  assert.equal(sent.length, 2, 'nothing more once answered');
  const [kept] = await keeper.all();
  assert.deepEqual(kept.done, [{ id: 'run-a', status: 201 }, { id: 'run-b', status: 200 }]);
});

test('a failure is sent again; a refusal is not', async () => {
  const cases = [
    { statuses: [0], again: true },
    { statuses: [503], again: true },
    { statuses: [429], again: true },
    { statuses: [409], again: false },
    { statuses: [422], again: false },
    { statuses: [403], again: false },
  ];
  for (const { statuses, again } of cases) {
    const { fetch, sent } = fakeFetch([...statuses]);
    const keeper = new Recordings({ fetch, indexedDB: null });
    await keeper.open();
    keeper.take(fakeModule([{ bytes: Uint8Array.of(1, 2, 3), runs: ['r'] }]));
    await settle(keeper);
    clearTimeout(keeper.timer);
    await keeper.send();
    assert.equal(sent.length, again ? 2 : 1, `after ${statuses[0]}`);
    const [kept] = await keeper.all();
    assert.equal(kept.due.length, 0, `after ${statuses[0]}, then ${again ? 201 : 'nothing'}`);
  }
});

test('only the newest recordings are kept', async () => {
  const { fetch } = fakeFetch(Array(10).fill(0));
  const keeper = new Recordings({ fetch, indexedDB: null, keep: 3 });
  await keeper.open();
  const queue = [1, 2, 3, 4, 5].map((n) => ({ bytes: Uint8Array.of(n), runs: [`r${n}`] }));
  const mod = fakeModule(queue);
  while (queue.length) {
    keeper.take(mod);
    await settle(keeper);
  }
  clearTimeout(keeper.timer);
  assert.deepEqual((await keeper.all()).map((e) => e.runs[0]), ['r3', 'r4', 'r5']);
});
