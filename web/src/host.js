// The host in the browser: the core's WebAssembly module, reached through its small C API. The
// page writes the input record, runs one frame, and reads the view; nothing else crosses.
import { requireFields, View } from './view.js';

// Loads trainer.js (the module's factory, `createTrainer`) unless it is already on the page.
async function factory(base, assets) {
  if (typeof window.createTrainer === 'function') return window.createTrainer;
  await new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = `${base}${assets['trainer.js'] ?? 'trainer.js'}`;
    s.onload = resolve;
    s.onerror = () => reject(new Error(`${s.src} did not load`));
    document.head.appendChild(s);
  });
  if (typeof window.createTrainer !== 'function') throw new Error('trainer.js has no createTrainer');
  return window.createTrainer;
}

// `assets` maps the module's files to the names the site gives them ("trainer.wasm" ->
// "trainer.3f9a0c1b2d4e5f60.wasm"); a file it does not name keeps its own.
export async function loadHost({ base = '', assets = {}, print = () => {}, printErr = () => {} } = {}) {
  const create = await factory(base, assets);
  const mod = await create({ print, printErr, locateFile: (file) => base + (assets[file] ?? file) });
  return new WasmHost(mod);
}

export class WasmHost {
  constructor(mod) {
    this.mod = mod;
    this.layout = JSON.parse(mod.UTF8ToString(mod._trainer_view_layout()));
    const memory = () => (mod.HEAPU8 ?? mod.wasmMemory).buffer;
    this.memory = memory;
    this.view = new View(this.layout, memory);
    const input = this.layout.input.fields;
    requireFields('input', input, {
      flags: ['bits', 1], activeController: ['enum', 1], pointerOrigin: ['point', 3], pointerDirection: ['point', 3], headPosition: ['point', 3], headRotation: ['quat', 4],
      leftPosition: ['point', 3], leftRotation: ['quat', 4], rightPosition: ['point', 3], rightRotation: ['quat', 4], readyVideoCount: ['u32', 1],
    });
    this.in = Object.fromEntries(Object.entries(input).map(([name, f]) => [name, f.at]));
    this.readySlots = input.readyVideos?.type === 'u32' ? input.readyVideos.words : 0;
    this.inFlag = this.layout.enums[input.flags.of].values;
    // input.active names a controller: 'none', 'leftRemote', ...
    this.controllers = this.layout.enums[input.activeController.of].values;
    this.buffer = null;
    this.running = false;
  }

  // Typed arrays over the module's memory, made again only when the memory has grown.
  arrays() {
    const buf = this.memory();
    if (buf !== this.buffer) {
      this.buffer = buf;
      this.u32 = new Uint32Array(buf);
      this.f32 = new Float32Array(buf);
    }
  }

  // Into the host's left-handed world: z mirrored, rotations' x and y turned round.
  point(at, v) {
    const f32 = this.f32;
    f32[at] = v[0];
    f32[at + 1] = v[1];
    f32[at + 2] = -v[2];
  }

  rotation(at, q) {
    const f32 = this.f32;
    f32[at] = -q[0];
    f32[at + 1] = -q[1];
    f32[at + 2] = q[2];
    f32[at + 3] = q[3];
  }

  // A pose without a position (a desktop head) only turns.
  pose(base, pose, position, rotation) {
    if (!pose) return false;
    if (pose.position) this.point(base + position, pose.position);
    this.rotation(base + rotation, pose.quaternion);
    return true;
  }

  withStrings(texts, fn) {
    const m = this.mod;
    const ptrs = texts.map((t) => {
      const n = m.lengthBytesUTF8(t) + 1;
      const p = m._malloc(n);
      m.stringToUTF8(t, p, n);
      return p;
    });
    try {
      return fn(...ptrs);
    } finally {
      for (const p of ptrs) m._free(p);
    }
  }

  // Starts the host on `contentDir` of the module's file system; throws with the host's reason.
  start({ contentDir = '/content', uploadUrl = '', scene = '', author = false } = {}) {
    this.mod._trainer_set_author_mode?.(author ? 1 : 0);
    const rc = this.withStrings([contentDir, uploadUrl, scene], (c, u, s) => this.mod._trainer_start(c, u, s));
    if (rc !== 0) throw new Error(this.mod.UTF8ToString(this.mod._trainer_last_error()) || `the host did not start (${rc})`);
    this.running = true;
  }

  // input: { ray: {origin, direction} | null, down, headsetOn, left, right, active (a Controller name),
  //   touchpadDown, touchpadUp, head: {position | null, quaternion} | null, leftPose, rightPose }
  // readyVideos: the ids of the video records whose clip the page can play (the page plays the
  //   clips, so the host waits for this word before a clip counts as prepared).
  // more: further frames of `elapsed` each to run before the view is read, with the same pointer
  //   and states (the touchpad's events and the ready clips go with the first).
  frame(elapsed, input, readyVideos, more = 0) {
    this.arrays();
    const { u32, in: at } = this;
    const base = this.mod._trainer_input() >>> 2;
    const F = this.inFlag;
    let flags = F.clipsByPage;
    if (input.ray) {
      flags |= F.pointer;
      this.point(base + at.pointerOrigin, input.ray.origin);
      this.point(base + at.pointerDirection, input.ray.direction);
    }
    if (input.down) flags |= F.pointerDown;
    if (input.headsetOn) flags |= F.headsetOn;
    if (input.left) flags |= F.leftConnected;
    if (input.right) flags |= F.rightConnected;
    if (input.touchpadDown) flags |= F.touchpadDown;
    if (input.touchpadUp) flags |= F.touchpadUp;
    if (this.pose(base, input.head, at.headPosition, at.headRotation)) flags |= F.headPose | (input.head.position ? F.headTracked : 0);
    if (this.pose(base, input.leftPose, at.leftPosition, at.leftRotation)) flags |= F.leftPose;
    if (this.pose(base, input.rightPose, at.rightPosition, at.rightRotation)) flags |= F.rightPose;
    u32[base + at.flags] = flags;
    u32[base + at.activeController] = this.controllers[input.active ?? 'none'] ?? 0;
    // More than fit wait for a later frame: the page lists a clip until the host counts it prepared.
    const ready = Math.min(readyVideos?.length ?? 0, this.readySlots);
    for (let i = 0; i < ready; i++) u32[base + at.readyVideos + i] = readyVideos[i];
    u32[base + at.readyVideoCount] = ready;
    for (let i = 0; i <= more; i++) if (this.mod._trainer_frame(elapsed) !== 0) throw new Error('no host is running');
    return this.view.read(this.mod._trainer_view());
  }

  // The active scene is part of a module: leaving now leaves the run unfinished.
  inModule() {
    return this.mod._trainer_in_module?.() === 1;
  }

  // The network is back: waiting forms go now.
  networkBack() {
    this.mod._trainer_network_back?.();
  }

  // The record id of the front-most clickable control on `ray` ({ origin, direction }) now; 0 for none.
  controlAt(ray) {
    const [o, d] = [ray.origin, ray.direction];
    return this.mod._trainer_control_at(o[0], o[1], -o[2], d[0], d[1], -d[2]);
  }

  // Presses the on-screen key labelled `label` in the next frame, as the trainee's `type` does;
  // the key's record id, 0 when no clickable key has that label.
  pressKey(label) {
    return this.withStrings([label], (l) => this.mod._trainer_press_key(l));
  }

  // The record id of the clickable key labelled `label` now, by the same rule; 0 for none.
  keyWithLabel(label) {
    return this.withStrings([label], (l) => this.mod._trainer_key_with_label(l));
  }

  // What the trainee must be told about the page's storage ('' when all is well).
  storageNote() {
    return this.mod.UTF8ToString(this.mod._trainer_storage_note());
  }

  stop() {
    this.mod._trainer_stop();
    this.running = false;
  }
}
