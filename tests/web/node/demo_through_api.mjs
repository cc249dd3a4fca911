// A whole demo run through the module's C entry points, as the page drives them: the site's own
// trainer.js and trainer.wasm in node, the page's storage from a shim, and every click a pointer
// ray at the centre of the control's rectangle as the view gives it, pressed in one frame and
// released in the next. Then a second module, as a reloaded page, finds the run in the storage.
//
//   node --no-experimental-fetch --require node_storage.cjs demo_through_api.mjs SITE_DIR TRAINEE
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [siteDir, traineeFile] = process.argv.slice(2);
if (!siteDir || !traineeFile) {
  console.error('usage: demo_through_api.mjs SITE_DIR TRAINEE');
  process.exit(2);
}
const createTrainer = createRequire(import.meta.url)(path.resolve(siteDir, 'trainer.js'));

const FRAME = 1 / 72;
const WAIT_LIMIT = 120; // scene seconds a control or a scene is waited for
const decoder = new TextDecoder();

// The module and what the page keeps of it: the layout and readers of the view.
async function load() {
  const lines = [];
  const m = await createTrainer({
    locateFile: (file) => path.resolve(siteDir, file),
    print: (line) => lines.push(line),
    printErr: (line) => lines.push(line),
  });
  const layout = JSON.parse(m.UTF8ToString(m._trainer_view_layout()));
  // Word offsets by field name, and enum values by name, as the page takes them from the layout.
  const at = (fields) => Object.fromEntries(Object.entries(fields).map(([name, f]) => [name, f.at]));
  layout.offsets = { header: at(layout.header.fields), record: at(layout.record.fields), input: at(layout.input.fields), stringEntry: at(layout.stringEntry.fields), text: at(layout.kinds.text.fields) };
  const cstr = (text) => {
    const size = m.lengthBytesUTF8(text) + 1;
    const ptr = m._malloc(size);
    m.stringToUTF8(text, ptr, size);
    return ptr;
  };
  return {
    m,
    layout,
    lines,
    start(scene = '') {
      const args = ['/content', '', scene].map(cstr);
      const rc = m._trainer_start(...args);
      args.forEach((p) => m._free(p));
      assert.equal(rc, 0, `trainer_start: ${m.UTF8ToString(m._trainer_last_error())}\n${lines.join('\n')}`);
    },
    // The typed arrays are taken afresh each time: a grown memory has a new buffer.
    u32: () => m.HEAPU32,
    f32: () => m.HEAPF32,
  };
}

// The view as plain objects, read through the typed arrays the way the page reads it.
function readView(t) {
  const { layout } = t;
  const u32 = t.u32();
  const f32 = t.f32();
  const h = t.m._trainer_view() >> 2;
  const O = layout.offsets;
  const H = O.header;
  const stringsAt = u32[h + H.strings] >> 2;
  const string = (id) => {
    const e = stringsAt + id * layout.stringEntry.words;
    const ptr = u32[e + O.stringEntry.pointer];
    return decoder.decode(t.m.HEAPU8.subarray(ptr, ptr + u32[e + O.stringEntry.length]));
  };
  const kinds = Object.fromEntries(Object.entries(layout.kinds).map(([k, v]) => [v.value, k]));
  const R = O.record;
  const records = [];
  const first = u32[h + H.records] >> 2;
  for (let i = 0; i < u32[h + H.recordCount]; ++i) {
    const r = first + i * u32[h + H.recordWords];
    const kind = kinds[u32[r + R.kind]];
    const flags = u32[r + R.flags];
    const d = {
      kind,
      id: u32[r + R.id],
      path: string(u32[r + R.path]),
      has: (name) => (flags & layout.enums.RecordFlags.values[name]) !== 0,
      centre: [0, 1, 2].map((k) => f32[r + R.matrix + 12 + k]),
    };
    if (kind === 'text') d.text = string(u32[r + O.text.text]);
    records.push(d);
  }
  const camera = u32[h + H.cameraFlags] & layout.enums.CameraFlags.values.present;
  return {
    time: f32[h + H.time],
    scene: string(u32[h + H.sceneName]),
    hoveredId: u32[h + H.hoveredId],
    head: camera ? [0, 1, 2].map((k) => f32[h + H.camera + 12 + k]) : null,
    records,
  };
}

// The pointer and a frame: a ray from the head, its button, the headset on, no remote tracked.
function makeDriver(t) {
  const I = t.layout.offsets.input;
  const F = t.layout.enums.InputFlags.values;
  let origin = [0, 1.2, 0];
  let target = [0, 1.2, 1];
  let view = readView(t);
  const frame = (down = false, seconds = FRAME) => {
    if (view.head) origin = view.head;
    const inp = t.m._trainer_input() >> 2;
    t.u32()[inp + I.flags] = F.headsetOn | F.pointer | (down ? F.pointerDown : 0);
    const f32 = t.f32();
    for (let k = 0; k < 3; ++k) {
      f32[inp + I.pointerOrigin + k] = origin[k];
      f32[inp + I.pointerDirection + k] = target[k] - origin[k];
    }
    assert.equal(t.m._trainer_frame(seconds), 0, `trainer_frame: ${t.m.UTF8ToString(t.m._trainer_last_error())}`);
    view = readView(t);
    return view;
  };
  const runUntil = (done, what, limit = WAIT_LIMIT) => {
    const until = view.time + limit;
    for (;;) {
      const found = done(view);
      if (found) return found;
      if (view.time > until) throw new Error(`${what}: not within ${limit} s of scene time (scene "${view.scene}")`);
      frame();
    }
  };
  const control = (v, p) => v.records.find((d) => d.kind === 'control' && d.path === p);
  // A person's click: aim at the centre, see the control under the pointer, press, release.
  const press = (p) => {
    runUntil((v) => {
      const c = control(v, p);
      if (!c || !c.has('shown') || !c.has('interactable') || !c.has('onCanvas')) return null;
      target = c.centre;
      const aimed = frame();
      return aimed.hoveredId === c.id ? c : null;
    }, `the control "${p}" under the pointer`);
    assert.ok(control(frame(true), p).has('pressed'), `"${p}" is pressed while the button is down`);
    frame(false);
  };
  const keyLabelled = (ch) =>
    runUntil((v) => {
      const label = v.records.find((d) => d.kind === 'text' && d.text === ch && d.has('shown'));
      if (!label) return null;
      const key = v.records.filter((d) => d.kind === 'control' && (label.path === d.path || label.path.startsWith(`${d.path}/`)));
      return key.length ? key[key.length - 1].path : null;
    }, `a key labelled "${ch}"`);
  return { frame, runUntil, press, keyLabelled, view: () => view };
}

function storeValue(key) {
  const v = localStorage.getItem(`trainer/pref/${key}`);
  return v === null ? null : v[0] === 'i' ? String(Number(v.slice(1))) : v.slice(1);
}

function play(driver, file) {
  const lines = readFileSync(file, 'utf8').split('\n');
  for (let n = 0; n < lines.length; ++n) {
    const line = lines[n].trim();
    if (!line || line.startsWith('#')) continue;
    const sp = line.indexOf(' ');
    const command = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp + 1);
    try {
      switch (command) {
        case 'scene':
          driver.runUntil((v) => v.scene === rest, `the scene "${rest}"`, 600);
          break;
        case 'click':
        case 'toggle':
          driver.press(rest);
          break;
        case 'type':
          for (const ch of rest) driver.press(driver.keyLabelled(ch));
          break;
        case 'wait': {
          const until = driver.view().time + Number(rest);
          driver.runUntil((v) => v.time >= until, `${rest} s`);
          break;
        }
        case 'expect-pref': {
          const [key, ...value] = rest.split(' ');
          assert.equal(storeValue(key), value.join(' '), `the store under ${key}`);
          break;
        }
        case 'end':
          return;
        default:
          throw new Error(`no such command here: ${command}`);
      }
    } catch (e) {
      e.message = `${file}:${n + 1}: ${line}: ${e.message}`;
      throw e;
    }
  }
}

// The module rethrows what escapes, with its own one-line source: a failure is printed plainly.
try {
  const page = await load();
  page.start();
  const driver = makeDriver(page);

  // A hidden tab that wakes up gets a tenth of a second, not the time it slept.
  const before = driver.view().time;
  assert.ok(Math.abs(driver.frame(false, 30).time - before - 0.1) < 1e-4, 'a frame is capped at 0.1 s');

  play(driver, traineeFile);
  assert.equal(storeValue('TamwickScore'), '100');
  const results = localStorage.getItem('trainer/file//data/Saved_Information_TamwickModule.csv');
  assert.ok(results && results.trimEnd().endsWith('ABC,100'), `the results file ends with the run's row: ${results}`);
  const board = (v) => v.records.some((d) => d.kind === 'text' && d.has('shown') && /ABC/.test(d.text));
  assert.ok(board(driver.view()), 'the board shows the run');
  page.m._trainer_stop();

  // A reloaded page: a new module on the same storage starts at the board and shows the run.
  const reloaded = await load();
  reloaded.start('6. Tamwick Scoreboard');
  makeDriver(reloaded).runUntil(board, 'the run on the board after a reload', 5);
  assert.equal(storeValue('TamwickInitials'), 'ABC');

  // The controls for trainers and authors show only when the page asks for author mode.
  const shortcut = (t) => readView(t).records.some((d) => d.kind === 'control' && d.path === 'Canvas/Shortcut' && d.has('shown'));
  reloaded.start('2. Module Select');
  assert.ok(!shortcut(reloaded), 'a trainee meets no shortcut');
  reloaded.m._trainer_set_author_mode(1);
  reloaded.start('2. Module Select');
  assert.ok(shortcut(reloaded), 'author mode shows the shortcut');
  console.log(`demo through the C API: TamwickScore 100 at ${driver.view().time.toFixed(1)} s of scene time`);
} catch (e) {
  console.error(`demo through the C API failed: ${e.message}`);
  process.exit(1);
}
