// Reads the host's view, flat records of 32-bit words in the module's memory, through the layout
// the module hands over as JSON at start-up: every field's offset, word count and type, and every
// enum's values. The page holds no list of fields of its own; it checks the layout before it reads
// a word, and each drawer names the fields it uses, so a field that moved, shrank or changed type
// stops the page at start-up instead of drawing garbage. Each frame fills the same drawable
// objects again, so reading allocates nothing once the scene is known.

export const LAYOUT_VERSION = 2;

const decoder = new TextDecoder();

// The host's world is left-handed (z forward); three.js's is right-handed and looks down -z. A
// matrix crosses as M A M, a point as M p, and a rotation's x and y turn round.
const MIRRORED = [2, 6, 14, 8, 9, 11]; // column-major entries where exactly one index is z
export function mirrorMatrix(m) {
  for (const i of MIRRORED) m[i] = -m[i];
  return m;
}

// The word count each type fixes (0: any).
const TYPE_WORDS = { u32: 0, f32: 0, str: 1, mat: 16, point: 3, quat: 4, enum: 1, bits: 1, payload: 0 };

function fail(what) {
  throw new Error(`the view layout ${what}`);
}

// Checks that the fields of `group` are well formed, lie inside [from, to) and do not overlap.
function checkFields(where, fields, from, to, enums) {
  if (!fields || typeof fields !== 'object') fail(`has no fields for ${where}`);
  const spans = [];
  for (const [name, f] of Object.entries(fields)) {
    if (!Number.isInteger(f?.at) || !Number.isInteger(f.words) || f.words < 1) fail(`gives ${where}.${name} no offset or word count`);
    if (!(f.type in TYPE_WORDS)) fail(`gives ${where}.${name} an unknown type "${f.type}"`);
    if (TYPE_WORDS[f.type] && f.words !== TYPE_WORDS[f.type]) fail(`gives ${where}.${name} (${f.type}) ${f.words} words`);
    if ((f.type === 'enum' || f.type === 'bits') && enums[f.of]?.type !== f.type) fail(`gives ${where}.${name} no ${f.type} "${f.of}"`);
    if (f.at < from || f.at + f.words > to) fail(`puts ${where}.${name} outside its record`);
    spans.push([f.at, f.at + f.words, name]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  for (let i = 1; i < spans.length; i++) if (spans[i][0] < spans[i - 1][1]) fail(`overlaps ${where}.${spans[i - 1][2]} and ${where}.${spans[i][2]}`);
}

// Throws unless `layout` is one this page can read.
export function checkLayout(layout) {
  if (layout?.version !== LAYOUT_VERSION) fail(`is version ${layout?.version}, the page reads ${LAYOUT_VERSION}`);
  const enums = layout.enums ?? fail('has no enums');
  for (const [name, e] of Object.entries(enums)) {
    if (e.type !== 'enum' && e.type !== 'bits') fail(`gives enum ${name} no type`);
    for (const [value, v] of Object.entries(e.values ?? fail(`gives enum ${name} no values`)))
      if (!Number.isInteger(v) || v < 0 || (e.type === 'bits' && (v & (v - 1)) !== 0)) fail(`gives ${name}.${value} the value ${v}`);
  }
  for (const group of ['header', 'record', 'input', 'stringEntry']) {
    const g = layout[group] ?? fail(`has no ${group}`);
    if (!Number.isInteger(g.words)) fail(`gives ${group} no word count`);
    checkFields(group, g.fields, 0, g.words, enums);
  }
  const payload = layout.record.fields.payload ?? fail('gives records no payload');
  const kindValues = enums.DrawKind?.values ?? fail('has no enum DrawKind');
  for (const [kind, k] of Object.entries(layout.kinds ?? fail('has no kinds'))) {
    if (kindValues[kind] !== k.value) fail(`gives kind ${kind} the value ${k.value}, DrawKind ${kindValues[kind]}`);
    checkFields(kind, k.fields, payload.at, payload.at + payload.words, enums);
  }
}

// A reader of one field: copies its words into `out[name]`, converted by its type.
function reader(name, f, layout) {
  const { at, words, type } = f;
  switch (type) {
    case 'str':
      return (v, base, out) => (out[name] = v.string(v.u32[base + at]));
    case 'enum': {
      const names = [];
      for (const [n, value] of Object.entries(layout.enums[f.of].values)) names[value] = n;
      return (v, base, out) => (out[name] = names[v.u32[base + at]] ?? 'unknown');
    }
    case 'bits':
      return (v, base, out) => (out[name] = v.u32[base + at]);
    case 'payload':
      return null;
  }
  const int = type === 'u32';
  if (words === 1) return int ? (v, base, out) => (out[name] = v.u32[base + at]) : (v, base, out) => (out[name] = v.f32[base + at]);
  const mirror = type === 'mat' ? mirrorMatrix : type === 'point' ? (a) => (a[2] = -a[2]) : type === 'quat' ? (a) => ((a[0] = -a[0]), (a[1] = -a[1])) : null;
  return (v, base, out) => {
    let a = out[name];
    if (!a || a.length !== words) a = out[name] = int ? new Uint32Array(words) : new Float64Array(words);
    const src = int ? v.u32 : v.f32;
    for (let k = 0; k < words; k++) a[k] = src[base + at + k];
    if (mirror) mirror(a);
  };
}

function readers(fields, layout) {
  return Object.entries(fields).map(([name, f]) => reader(name, f, layout)).filter(Boolean);
}

export class View {
  // memory: () => ArrayBuffer of the module's memory now; layout: the parsed layout JSON.
  constructor(layout, memory) {
    checkLayout(layout);
    requireFields('header', layout.header.fields, {
      version: ['u32', 1], recordCount: ['u32', 1], records: ['u32', 1], recordWords: ['u32', 1], stringCount: ['u32', 1], strings: ['u32', 1], stringWords: ['u32', 1],
      frame: ['u32', 1], time: ['f32', 1], sceneRevision: ['u32', 1], sceneName: ['str', 1], pointerFlags: ['bits', 1], pointerOrigin: ['point', 3], pointerHit: ['point', 3],
      hoveredId: ['u32', 1], cameraFlags: ['bits', 1], camera: ['mat', 16], refreshRate: ['f32', 1], background: ['f32', 4],
    });
    requireFields('record', layout.record.fields, { kind: ['enum', 1], flags: ['bits', 1], id: ['u32', 1], alpha: ['f32', 1], path: ['str', 1], matrix: ['mat', 16] });
    requireFields('stringEntry', layout.stringEntry.fields, { pointer: ['u32', 1], length: ['u32', 1], revision: ['u32', 1] });
    this.layout = layout;
    this.memory = memory;
    this.h = Object.fromEntries(Object.entries(layout.header.fields).map(([n, f]) => [n, f.at]));
    this.s = Object.fromEntries(Object.entries(layout.stringEntry.fields).map(([n, f]) => [n, f.at]));
    this.headerReaders = readers(layout.header.fields, layout);
    this.recordReaders = readers(layout.record.fields, layout);
    this.kindReaders = {};
    for (const [kind, k] of Object.entries(layout.kinds)) this.kindReaders[kind] = readers(k.fields, layout);
    this.enums = {};
    for (const [name, e] of Object.entries(layout.enums)) this.enums[name] = e.values;
    this.flag = this.enums.RecordFlags;
    this.cache = new Map(); // string id -> { revision, text }
    this.pool = [];
    this.drawables = [];
    this.buffer = null;
    this.header = { hit: false, cameraPresent: false, positionalTracking: true };
  }

  // Throws unless kind `kind` carries `fields` ({ name: [type, words] }), as a drawer reads them.
  require(kind, fields) {
    requireFields(kind, (this.layout.kinds[kind] ?? fail(`has no kind ${kind}`)).fields, fields);
  }

  arrays() {
    const buf = this.memory();
    if (buf !== this.buffer) {
      this.buffer = buf;
      this.u32 = new Uint32Array(buf);
      this.f32 = new Float32Array(buf);
      this.u8 = new Uint8Array(buf);
    }
  }

  // The string with table id `id`, decoded again only when its revision changed.
  string(id) {
    if (!id || id >= this.stringCount) return '';
    const { u32 } = this;
    const at = this.stringBase + id * this.stringWords;
    const revision = u32[at + this.s.revision];
    const hit = this.cache.get(id);
    if (hit && hit.revision === revision) return hit.text;
    const p = u32[at + this.s.pointer];
    const text = decoder.decode(this.u8.subarray(p, p + u32[at + this.s.length]));
    if (hit) {
      hit.revision = revision;
      hit.text = text;
    } else this.cache.set(id, { revision, text });
    return text;
  }

  // Reads the header at byte `base` and every record; returns the drawables of this frame.
  read(base) {
    this.arrays();
    const { u32, h } = this;
    const w = base >>> 2;
    if (u32[w + h.version] !== LAYOUT_VERSION) fail(`is read over a view of version ${u32[w + h.version]}`);
    const words = u32[w + h.recordWords];
    if (words !== this.layout.record.words) fail(`gives records ${this.layout.record.words} words, the view ${words}`);
    if (u32[w + h.stringWords] !== this.layout.stringEntry.words) fail('gives string entries another size than the view');
    this.stringCount = u32[w + h.stringCount];
    this.stringBase = u32[w + h.strings] >>> 2;
    this.stringWords = this.layout.stringEntry.words;
    const hd = this.header;
    for (const r of this.headerReaders) r(this, w, hd);
    const pointer = this.enums.PointerFlags;
    const camera = this.enums.CameraFlags;
    hd.hit = (hd.pointerFlags & pointer.hit) !== 0;
    hd.cameraPresent = (hd.cameraFlags & camera.present) !== 0;
    hd.positionalTracking = (hd.cameraFlags & camera.positionalTracking) !== 0;

    const count = u32[w + h.recordCount];
    const first = u32[w + h.records] >>> 2;
    while (this.pool.length < count) this.pool.push({});
    this.drawables.length = count;
    for (let i = 0; i < count; i++) {
      const at = first + i * words;
      const d = this.pool[i];
      d.index = i;
      for (const r of this.recordReaders) r(this, at, d);
      d.shown = (d.flags & this.flag.shown) !== 0;
      const payload = this.kindReaders[d.kind];
      if (payload) for (const r of payload) r(this, at, d);
      this.drawables[i] = d;
    }
    return this.drawables;
  }

  has(d, name) {
    return (d.flags & this.flag[name]) !== 0;
  }
}

// Throws unless `fields` (a group's or a kind's) carry `wanted` ({ name: [type, words] }) as the
// page reads or writes them.
export function requireFields(where, fields, wanted) {
  for (const [name, [type, words]] of Object.entries(wanted)) {
    const f = fields[name];
    if (!f || f.type !== type || f.words !== words) fail(`gives ${where}.${name} as ${f ? `${f.words} ${f.type}` : 'nothing'}, the page takes ${words} ${type}`);
  }
}
