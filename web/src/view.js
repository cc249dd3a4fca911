// Reads the host's view, flat records of 32-bit words in the module's memory, through offsets the
// module hands over as JSON at start-up; the page assumes no offset of its own. Each frame fills
// the same drawable objects again, so reading allocates nothing once the scene is known.

const decoder = new TextDecoder();

// The host's world is left-handed (z forward); three.js's is right-handed and looks down -z. A
// matrix crosses as M A M and a point as M p, with M the mirror of z.
const MIRRORED = [2, 6, 14, 8, 9, 11]; // column-major entries where exactly one index is z
export function mirrorMatrix(m) {
  for (const i of MIRRORED) m[i] = -m[i];
  return m;
}

// Which numbers each kind's payload carries, as the page names them: [name, layout field, count].
const PAYLOADS = {
  panel: [['color', 'color', 4], ['width', 'width', 1], ['height', 'height', 1]],
  control: [['tint', 'tint', 4], ['width', 'width', 1], ['height', 'height', 1]],
  text: [['text', 'text', 1, 'u32'], ['color', 'color', 4], ['fontSize', 'fontSize', 1], ['alignX', 'alignX', 1, 'u32'], ['alignY', 'alignY', 1, 'u32'], ['width', 'width', 1], ['height', 'height', 1]],
  mesh: [['tint', 'tint', 4], ['color', 'color', 4], ['shape', 'shape', 1, 'u32'], ['size', 'size', 3]],
  video: [['clip', 'clip', 1, 'u32'], ['videoFile', 'videoFile', 1, 'u32'], ['position', 'position', 1], ['length', 'length', 1], ['playCount', 'playCount', 1, 'u32'], ['surface', 'surface', 1, 'u32']],
  line: [['start', 'start', 3, 'point'], ['end', 'end', 3, 'point'], ['startColor', 'startColor', 4], ['endColor', 'endColor', 4], ['width', 'width', 1]],
  reticle: [['sprite', 'sprite', 1, 'u32'], ['color', 'color', 4]],
  particles: [['playCount', 'playCount', 1, 'u32']],
  sound: [['file', 'file', 1, 'u32'], ['playCount', 'playCount', 1, 'u32']],
};

function need(obj, name, where) {
  const v = obj?.[name];
  if (typeof v !== 'number') throw new Error(`the view layout has no ${where}.${name}`);
  return v;
}

export class View {
  // memory: () => ArrayBuffer of the module's memory now; layout: the parsed layout JSON.
  constructor(layout, memory) {
    this.memory = memory;
    this.h = {};
    for (const name of ['version', 'frame', 'time', 'recordCount', 'records', 'recordWords', 'stringCount', 'strings', 'stringWords', 'sceneRevision', 'sceneName', 'pointerFlags', 'pointerOrigin', 'pointerHit', 'hoveredId', 'cameraFlags', 'camera', 'refreshRate'])
      this.h[name] = need(layout.header, name, 'header');
    this.r = {};
    for (const name of ['kind', 'flags', 'id', 'alpha', 'path', 'matrix']) this.r[name] = need(layout.record, name, 'record');
    this.s = { pointer: need(layout.stringEntry, 'pointer', 'stringEntry'), length: need(layout.stringEntry, 'length', 'stringEntry'), revision: need(layout.stringEntry, 'revision', 'stringEntry') };
    this.kinds = [];
    for (const [name, value] of Object.entries(layout.kinds ?? {})) this.kinds[value] = name;
    this.payloads = {};
    for (const [kind, fields] of Object.entries(PAYLOADS))
      this.payloads[kind] = fields.map(([name, field, count, type]) => ({ name, at: need(layout[kind], field, kind), count, int: type === 'u32', point: type === 'point' }));
    const flag = (group, name) => need(layout[group], name, group);
    this.flag = {};
    for (const name of ['shown', 'interactable', 'hovered', 'pressed', 'toggle', 'isOn', 'wrap', 'hasTint', 'hasColor', 'prepared', 'playing', 'looping', 'followsHead'])
      this.flag[name] = flag('recordFlags', name);
    this.pointerFlag = { given: flag('pointerFlags', 'given'), down: flag('pointerFlags', 'down'), hit: flag('pointerFlags', 'hit') };
    this.cameraFlag = { present: flag('cameraFlags', 'present'), positionalTracking: flag('cameraFlags', 'positionalTracking') };
    this.cache = new Map(); // string id -> { revision, text }
    this.pool = [];
    this.drawables = [];
    this.buffer = null;
    this.header = { frame: 0, time: 0, sceneRevision: 0, sceneName: '', pointerHit: new Float64Array(3), pointerOrigin: new Float64Array(3), hit: false, hoveredId: 0, cameraPresent: false, positionalTracking: true, camera: new Float64Array(16), refreshRate: 0 };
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
    if (!id) return '';
    const { u32 } = this;
    if (id >= this.stringCount) return '';
    const at = this.stringBase + id * this.stringWords;
    const revision = u32[at + this.s.revision];
    const hit = this.cache.get(id);
    if (hit && hit.revision === revision) return hit.text;
    const p = u32[at + this.s.pointer];
    const text = decoder.decode(this.u8.subarray(p, p + u32[at + this.s.length]));
    this.cache.set(id, { revision, text });
    return text;
  }

  // Reads the header at byte `base` and every record; returns the drawables of this frame.
  read(base) {
    this.arrays();
    const { u32, f32, h, r } = this;
    const w = base >>> 2;
    this.stringCount = u32[w + h.stringCount];
    this.stringBase = u32[w + h.strings] >>> 2;
    this.stringWords = u32[w + h.stringWords];
    const hd = this.header;
    hd.frame = u32[w + h.frame];
    hd.time = f32[w + h.time];
    hd.sceneRevision = u32[w + h.sceneRevision];
    hd.sceneName = this.string(u32[w + h.sceneName]);
    const pf = u32[w + h.pointerFlags];
    hd.hit = (pf & this.pointerFlag.hit) !== 0;
    for (let i = 0; i < 3; i++) {
      hd.pointerHit[i] = f32[w + h.pointerHit + i];
      hd.pointerOrigin[i] = f32[w + h.pointerOrigin + i];
    }
    hd.pointerHit[2] = -hd.pointerHit[2];
    hd.pointerOrigin[2] = -hd.pointerOrigin[2];
    hd.hoveredId = u32[w + h.hoveredId];
    const cf = u32[w + h.cameraFlags];
    hd.cameraPresent = (cf & this.cameraFlag.present) !== 0;
    hd.positionalTracking = (cf & this.cameraFlag.positionalTracking) !== 0;
    for (let i = 0; i < 16; i++) hd.camera[i] = f32[w + h.camera + i];
    mirrorMatrix(hd.camera);
    hd.refreshRate = f32[w + h.refreshRate];

    const count = u32[w + h.recordCount];
    const first = u32[w + h.records] >>> 2;
    const words = u32[w + h.recordWords];
    while (this.pool.length < count) this.pool.push({ matrix: new Float64Array(16), values: {} });
    this.drawables.length = count;
    for (let i = 0; i < count; i++) {
      const at = first + i * words;
      const d = this.pool[i];
      d.index = i;
      d.kind = this.kinds[u32[at + r.kind]] ?? 'unknown';
      d.flags = u32[at + r.flags];
      d.id = u32[at + r.id];
      d.alpha = f32[at + r.alpha];
      d.path = this.string(u32[at + r.path]);
      d.shown = (d.flags & this.flag.shown) !== 0;
      for (let k = 0; k < 16; k++) d.matrix[k] = f32[at + r.matrix + k];
      mirrorMatrix(d.matrix);
      const fields = this.payloads[d.kind];
      if (fields) {
        for (const f of fields) {
          if (f.count === 1) d[f.name] = f.int ? u32[at + f.at] : f32[at + f.at];
          else {
            let arr = d[f.name];
            if (!arr || arr.length !== f.count) arr = d[f.name] = new Float64Array(f.count);
            for (let k = 0; k < f.count; k++) arr[k] = f32[at + f.at + k];
            if (f.point) arr[2] = -arr[2];
          }
        }
      }
      this.drawables[i] = d;
    }
    return this.drawables;
  }

  has(d, name) {
    return (d.flags & this.flag[name]) !== 0;
  }
}
