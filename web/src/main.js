// The page: starts the host, then runs one host frame per animation frame (the XR frame inside a
// session) with the pointer of the moment, and draws the view the host gives back.
import * as THREE from 'three';
import { loadHost } from './host.js';
import { DesktopInput } from './input.js';
import { LeaveGuard } from './leaving.js';
import { keepForOffline, offlineState, tellServiceWorker } from './offline.js';
import { Renderer } from './renderer.js';
import { Controller, XrInput } from './xr.js';

const MAX_ELAPSED = 0.1; // seconds: a hidden tab must not race the timeline
const params = new URLSearchParams(location.search);
// For tests: host seconds per real second (each frame still at most the host's cap).
let speed = Math.max(0.01, Number(params.get('speed')) || 1);

const logLines = [];
const errors = [];
const statusEl = document.getElementById('status');

function say(text) {
  if (statusEl) {
    statusEl.textContent = text;
    statusEl.hidden = !text;
  }
}

function print(line) {
  logLines.push(line);
  if (logLines.length > 20000) logLines.splice(0, 10000);
}

// A message the trainee reads before anything else, until they press it or enter VR.
function notify(text) {
  const el = document.getElementById('notice');
  if (!el) return;
  el.textContent = text;
  el.hidden = false;
  el.addEventListener('click', () => (el.hidden = true), { once: true });
}

function assetNames() {
  try {
    return JSON.parse(document.body.dataset.assets ?? '{}');
  } catch {
    return {};
  }
}

const leave = new LeaveGuard((inModule) => tellServiceWorker(inModule));

async function main() {
  const canvas = document.getElementById('scene');
  say('Loading…');
  const unfinished = LeaveGuard.leftUnfinished();
  const host = await loadHost({ base: document.body.dataset.base ?? '', assets: assetNames(), print, printErr: (l) => print(l) });
  // mode=author: the controls for trainers and authors checking the content.
  host.start({ contentDir: params.get('content') ?? '/content', scene: params.get('scene') ?? '', author: params.get('mode') === 'author' });
  say('');
  if (unfinished) {
    print(`the last run was not finished: the page was closed during "${unfinished.scene}"`);
    notify(`The last run was not finished: the page was closed during "${unfinished.scene}". Start the module again.`);
  }
  const kept = keepForOffline(() => leave.inModule).then((reg) => {
    // A module may have begun before the service worker was there.
    if (reg && leave.inModule) tellServiceWorker(true);
    return reg;
  });
  // A form that failed while the headset was off the network waits out a pause; it goes now.
  window.addEventListener('online', () => host.networkBack());

  const renderer = new Renderer(canvas, host.view, document.body.dataset.media ?? 'content/');
  renderer.timeScale = speed;
  const input = new DesktopInput(canvas, renderer.camera, { isOverControl: () => host.view.header.hit || host.view.header.hoveredId !== 0 });
  const xr = new XrInput(renderer);
  input.onShortcut = (key) => shortcut(key, host, renderer, input);

  const resize = () => renderer.resize(canvas.clientWidth || window.innerWidth, canvas.clientHeight || window.innerHeight);
  window.addEventListener('resize', resize);
  resize();

  const vrButton = document.getElementById('enter-vr');
  // A session's start and end put the headset on and take it off. At the desktop the person is
  // there, as the host assumes at start; after a session ends, they are back once they use the
  // page again.
  let headsetOn = true;
  let sentHeadset = true;
  xr.onEnd = () => {
    headsetOn = false;
    vrButton.textContent = 'Enter VR';
  };
  for (const type of ['pointerdown', 'keydown']) window.addEventListener(type, () => {
    if (!renderer.gl.xr.isPresenting) headsetOn = true;
  }, { capture: true });
  if (await XrInput.supported()) {
    vrButton.hidden = false;
    vrButton.addEventListener('click', async () => {
      if (xr.session) return xr.exit();
      try {
        await xr.enter();
        document.getElementById('notice')?.setAttribute('hidden', '');
        vrButton.textContent = 'Exit VR';
      } catch (e) {
        errors.push(String(e));
        say(`No immersive session: ${e.message ?? e}`);
      }
    });
  }

  // At the desktop the head only turns (the mouse-look); where it is, the scene says.
  const head = { position: null, quaternion: [0, 0, 0, 1] };
  // The desktop's input for a frame, filled again each frame.
  const desktopInput = { ray: null, down: false, headsetOn: true, left: false, right: false, active: Controller.none, head };
  const rigInverse = new THREE.Matrix4();
  let last = null;
  let frames = 0;
  let storageNote = '';
  const frameTimes = new Float64Array(600);
  const syncPixel = new Uint8Array(4);
  const reads = [];
  const hook = testHook({ host, renderer, input, xr, frameTimes, framesRun: () => frames, headset: () => sentHeadset, reads });
  hook.offline = async () => ({ ...(await offlineState()), registered: Boolean(await kept) });
  hook.notice = () => (document.getElementById('notice')?.hidden === false ? document.getElementById('notice').textContent : null);
  hook.inModule = () => leave.inModule;
  window.trainerPage = hook;
  const frame = (now) => {
    const started = performance.now();
    const elapsed = last === null ? 0 : Math.min(MAX_ELAPSED, (now - last) / 1000);
    last = now;
    const presenting = renderer.gl.xr.isPresenting;
    let frameInput;
    if (presenting) {
      frameInput = xr.next();
    } else {
      input.applyLook();
      const p = input.next();
      renderer.camera.quaternion.toArray(head.quaternion);
      frameInput = desktopInput;
      frameInput.ray = p.ray;
      frameInput.down = p.down;
      frameInput.headsetOn = headsetOn;
    }
    sentHeadset = frameInput.headsetOn;
    const drawables = host.frame(elapsed * speed, frameInput, renderer.readyVideos);
    leave.update(host.inModule(), host.view.header.sceneName);
    // A run the storage could not keep is said so, and stays said.
    if (frames % 36 === 0) {
      const note = host.storageNote();
      if (note && note !== storageNote) say((storageNote = note));
    }
    if (presenting) xr.applyRefreshRate(host.view.header.refreshRate);
    placeRig(renderer, host.view, rigInverse, presenting);
    renderer.update(drawables, elapsed);
    renderer.render();
    // For the transfer benchmark: when the first frame was drawn.
    if (frames === 0) performance.mark('trainer-first-frame');
    // A benchmark may wait for the drawing to finish, so the frame time holds the rasteriser's too.
    if (hook.syncEachFrame) renderer.gl.getContext().readPixels(0, 0, 1, 1, WebGL2RenderingContext.RGBA, WebGL2RenderingContext.UNSIGNED_BYTE, syncPixel);
    frameTimes[frames++ % frameTimes.length] = performance.now() - started;
    if (reads.length) readBack(renderer, reads.splice(0));
  };
  renderer.gl.setAnimationLoop((now) => {
    try {
      frame(now);
    } catch (e) {
      // A host that fails mid-run stops the page once, with its reason, rather than every frame.
      renderer.gl.setAnimationLoop(null);
      errors.push(String(e?.stack ?? e));
      say(`The trainer stopped: ${e?.message ?? e}`);
      console.error(e);
    }
  });
}

// The rig is the camera object's parent: the host's camera matrix with the head pose (which the
// page handed the host) taken off again. Outside a session the head is the mouse-look only. A
// scene without a camera is seen from the centre of its spheres, which sit round the viewer.
const headLocal = new THREE.Matrix4();
const q = new THREE.Quaternion();
const p = new THREE.Vector3();
const one = new THREE.Vector3(1, 1, 1);
function placeRig(renderer, view, inverse, presenting) {
  const rig = renderer.rig;
  const header = view.header;
  if (!header.cameraPresent) {
    const sphere = view.drawables.find((d) => d.kind === 'mesh' && d.shape === 0);
    rig.matrix.identity();
    if (sphere) rig.matrix.setPosition(sphere.matrix[12], sphere.matrix[13], sphere.matrix[14]);
  } else {
    const cam = presenting ? renderer.gl.xr.getCamera() : renderer.camera;
    q.copy(cam.quaternion);
    p.copy(cam.position);
    if (!header.positionalTracking || !presenting) p.set(0, 0, 0);
    headLocal.compose(p, q, one);
    rig.matrix.fromArray(header.camera).multiply(inverse.copy(headLocal).invert());
  }
  rig.matrixWorldNeedsUpdate = true;
  rig.updateMatrixWorld(true);
}

function readBack(renderer, pending) {
  const gl = renderer.gl.getContext();
  const el = renderer.gl.domElement;
  const sx = el.width / (el.clientWidth || el.width);
  const sy = el.height / (el.clientHeight || el.height);
  for (const { rects, resolve } of pending) {
    resolve(rects.map((r) => {
      const x = Math.max(0, Math.round(r.x * sx));
      const w = Math.max(1, Math.min(el.width - x, Math.round(r.width * sx)));
      const h = Math.max(1, Math.round(r.height * sy));
      const y = Math.max(0, el.height - Math.round(r.y * sy) - h);
      const data = new Uint8Array(w * h * 4);
      gl.readPixels(x, y, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
      const sum = [0, 0, 0];
      for (let i = 0; i < data.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += data[i + k];
      return sum.map((v) => v / (w * h));
    }));
  }
}

// Keyboard shortcuts: a letter presses the on-screen key labelled with it; Backspace and Enter
// press the keys labelled "Delete" and "Submit".
function shortcut(key, host, renderer, input) {
  const label = key.length === 1 ? key.toUpperCase() : { Backspace: 'Delete', Enter: 'Submit' }[key];
  if (!label) return false;
  const control = findControlByLabel(host.view, label);
  if (!control) return false;
  const cam = renderer.camera;
  cam.updateMatrixWorld();
  const origin = new THREE.Vector3().setFromMatrixPosition(cam.matrixWorld);
  const target = new THREE.Vector3(control.matrix[12], control.matrix[13], control.matrix[14]);
  input.clickAlong({ origin: origin.toArray(), direction: target.sub(origin).normalize().toArray() });
  return true;
}

function findControlByLabel(view, label) {
  const controls = view.drawables.filter((d) => d.kind === 'control' && d.shown && view.has(d, 'interactable'));
  for (const d of view.drawables) {
    if (d.kind !== 'text' || !d.shown || view.string(d.text).trim() !== label) continue;
    const owner = controls.find((c) => d.path === c.path || d.path.startsWith(`${c.path}/`));
    if (owner) return owner;
  }
  return null;
}

// What a test may ask the page: where a control is drawn, what the host logged and shows.
function testHook({ host, renderer, input, xr, frameTimes, framesRun, headset, reads }) {
  const view = host.view;
  const find = (path, kind) => view.drawables.find((d) => d.path === path && (!kind || d.kind === kind));
  return {
    ready: true,
    syncEachFrame: false,
    errors,
    log: () => logLines.slice(),
    state: () => ({
      frame: view.header.frame,
      time: view.header.time,
      scene: view.header.sceneName,
      sceneRevision: view.header.sceneRevision,
      hoveredId: view.header.hoveredId,
      hit: view.header.hit ? Array.from(view.header.pointerHit) : null,
      presenting: renderer.gl.xr.isPresenting,
      framesRun: framesRun(),
      headsetOn: headset(),
      pointer: renderer.gl.xr.isPresenting ? ['none', 'left', 'right', 'touchpad'][xr.lastActive] ?? 'none' : 'mouse',
      sounds: renderer.sounds.playing(),
      // The immersive session's display rate, and the rate the scripts asked for.
      frameRate: xr.session?.frameRate ?? null,
      refreshRate: view.header.refreshRate,
      confetti: [...renderer.items.values()].some((i) => i.kind === 'particles' && i.obj.visible),
    }),
    // The rectangle on screen (CSS pixels of the page) of the control, panel or text at `path`.
    controlScreenRect(path, kind = 'control') {
      const d = find(path, kind);
      if (!d || !d.shown) return null;
      const r = renderer.screenRect(d);
      if (!r) return null;
      const box = renderer.gl.domElement.getBoundingClientRect();
      return { x: r.x + box.left, y: r.y + box.top, width: r.width, height: r.height, alpha: d.alpha, interactable: view.has(d, 'interactable') };
    },
    control(path) {
      const d = find(path, 'control');
      if (!d) return null;
      return { shown: d.shown, interactable: view.has(d, 'interactable'), hovered: view.has(d, 'hovered'), pressed: view.has(d, 'pressed'), isOn: view.has(d, 'isOn'), tint: Array.from(d.tint), alpha: d.alpha, id: d.id };
    },
    // Every shown text: [{ path, text }].
    texts() {
      return view.drawables.filter((d) => d.kind === 'text' && d.shown && d.alpha > 0).map((d) => ({ path: d.path, text: view.string(d.text) }));
    },
    records() {
      return view.drawables.map((d) => ({ id: d.id, kind: d.kind, path: d.path, shown: d.shown, alpha: d.alpha }));
    },
    videos() {
      const out = [];
      for (const [id, item] of renderer.items) {
        if (item.kind !== 'video' || !item.d) continue;
        const quality = item.clip?.el?.getVideoPlaybackQuality?.();
        // Frames the element decoded and put on screen.
        const framesShown = quality ? quality.totalVideoFrames - quality.droppedVideoFrames : 0;
        out.push({ id, path: item.d.path, framesShown, clip: view.string(item.d.clip), showing: item.showing ?? null, playing: view.has(item.d, 'playing'), prepared: view.has(item.d, 'prepared'), ready: item.clip?.ready ?? false, failed: item.clip?.failed ?? false, elementTime: item.clip?.el?.currentTime ?? null, position: item.d.position });
      }
      return out;
    },
    // Each sound's element: [{ id, url, starts, paused, loop, time }].
    audio: () => renderer.sounds.details(),
    // The centre of the element at `path` in the immersive session's reference space (the rig).
    centreInRig(path, kind = 'control') {
      const d = find(path, kind);
      if (!d) return null;
      const v = new THREE.Vector3(d.matrix[12], d.matrix[13], d.matrix[14]);
      renderer.rig.updateMatrixWorld(true);
      return v.applyMatrix4(new THREE.Matrix4().copy(renderer.rig.matrixWorld).invert()).toArray();
    },
    // Where the head is in the reference space (inside a session).
    headInRig: () => renderer.gl.xr.getCamera().position.toArray(),
    // Where a tracked controller is in the reference space, and which one is the pointer.
    controllers: () => xr.controllers.filter((c) => c.userData.source).map((c) => ({ handedness: c.userData.source.handedness, position: c.position.toArray(), active: c.userData.source === xr.active })),
    // The path of the clickable control whose label reads `label`, as the keyboard shortcuts find it.
    controlWithLabel: (label) => findControlByLabel(view, label)?.path ?? null,
    frameTimes: () => Array.from(frameTimes),
    // The mean colour (0-255 RGB) inside each rectangle (CSS pixels of the canvas) as drawn in the
    // next frame, read straight after drawing it.
    meanColours: (rects) => new Promise((resolve) => reads.push({ rects, resolve })),
    // Host seconds per real second from now on, as the `speed` parameter sets them at the start.
    setSpeed(x) {
      speed = Math.max(0.01, Number(x) || 1);
      renderer.timeScale = speed;
    },
    enterVr: () => xr.enter(),
    exitVr: () => xr.exit(),
  };
}

main().catch((e) => {
  errors.push(String(e?.stack ?? e));
  say(`The trainer could not start: ${e?.message ?? e}`);
  console.error(e);
});
