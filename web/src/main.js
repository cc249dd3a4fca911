// The page: starts the host, then runs one host frame per animation frame (the XR frame inside a
// session) with the pointer of the moment, and draws the view the host gives back.
import * as THREE from 'three';
import { loadHost } from './host.js';
import { DesktopInput } from './input.js';
import { LeaveGuard } from './leaving.js';
import { keepForOffline, offlineState, tellServiceWorker } from './offline.js';
import { Recordings } from './recordings.js';
import { Renderer } from './renderer.js';
import { readBack, testHook } from './testhook.js';
import { XrInput } from './xr.js';

const MAX_ELAPSED = 0.1; // seconds: a hidden tab must not race the timeline
// Host frames between two drawings at most: a page that draws slowly still shows each second or
// so of the host's timeline, so a test that polls it sees what passes. A test's speed above 8
// allows more, so a page drawing at 10 frames a second keeps it.
const MAX_STEPS = 4;
const params = new URLSearchParams(location.search);
// For tests: host seconds per real second (each frame still at most the host's cap).
let speed = Math.max(0.01, Number(params.get('speed')) || 1);
const maxSteps = () => Math.max(MAX_STEPS, Math.ceil(speed / 2));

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
  const recordings = new Recordings({ print });
  recordings.open();
  if (unfinished) {
    print(`the last run was not finished: the page was closed during "${unfinished.scene}"`);
    notify(`The last run was not finished: the page was closed during "${unfinished.scene}". Start the module again.`);
  }
  // For tests: seconds without a module before the site is kept (keepAfter=0: at once).
  const keepAfter = params.has('keepAfter') ? Math.max(0, Number(params.get('keepAfter')) || 0) * 1000 : undefined;
  const kept = keepForOffline(() => leave.inModule, keepAfter).then((reg) => {
    // A module may have begun before the service worker was there.
    if (reg && leave.inModule) tellServiceWorker(true);
    return reg;
  });
  // A form that failed while the headset was off the network waits out a pause; it goes now.
  window.addEventListener('online', () => host.networkBack());

  const renderer = new Renderer(canvas, host.view, document.body.dataset.media ?? 'content/');
  renderer.timeScale = speed;
  const input = new DesktopInput(canvas, renderer.camera, { isOverControl: (ray) => host.controlAt(ray) !== 0 });
  const xr = new XrInput(renderer);
  input.onShortcut = (key) => shortcut(key, host, input);
  const help = new Help(document.getElementById('help'));
  input.onControlPress = () => help.hide();
  window.addEventListener('pointerdown', (e) => help.inputSeen(e.pointerType), { capture: true });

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
  const desktopInput = { ray: null, down: false, headsetOn: true, left: false, right: false, active: 'none', head };
  const rigInverse = new THREE.Matrix4();
  let last = null;
  let frames = 0;
  let storageNote = '';
  const frameTimes = new Float64Array(600);
  const syncPixel = new Uint8Array(4);
  const reads = [];
  const setSpeed = (x) => {
    speed = Math.max(0.01, Number(x) || 1);
    renderer.timeScale = speed;
  };
  const hook = testHook({ host, renderer, input, xr, frameTimes, framesRun: () => frames, headset: () => sentHeadset, reads, errors, log: () => logLines.slice(), setSpeed, recordings });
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
    // A test's speed runs the host faster than the page draws: as many host frames, each within
    // the host's cap, as the time needs.
    const hostSeconds = elapsed * speed;
    const steps = Math.min(maxSteps(), Math.max(1, Math.ceil(hostSeconds / MAX_ELAPSED - 1e-6)));
    const drawables = host.frame(hostSeconds / steps, frameInput, renderer.readyVideos, steps - 1);
    recordings.take(host.mod);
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

// The help line: what the trainee can do with what they have (a mouse and keyboard, or a touch
// screen), shown until they first press a control.
const HELP = {
  mouse: 'Drag to look around · click a button to press it · arrow keys turn · letters type on the keyboard',
  touch: 'Drag to look around · tap a button to press it',
};
class Help {
  constructor(el) {
    this.el = el;
    this.show(matchMedia('(pointer: coarse)').matches ? 'touch' : 'mouse');
  }

  show(kind) {
    if (this.el && !this.el.hidden) this.el.textContent = HELP[kind];
  }

  inputSeen(pointerType) {
    this.show(pointerType === 'mouse' ? 'mouse' : 'touch');
  }

  hide() {
    if (this.el) this.el.hidden = true;
  }
}

// The rig is the camera object's parent: the host's camera matrix with the head pose (which the
// page handed the host) taken off again. Outside a session the head is the mouse-look only. A
// scene without a camera is seen from where the host says.
const headLocal = new THREE.Matrix4();
const q = new THREE.Quaternion();
const p = new THREE.Vector3();
const one = new THREE.Vector3(1, 1, 1);
function placeRig(renderer, view, inverse, presenting) {
  const rig = renderer.rig;
  const header = view.header;
  if (!header.cameraPresent) {
    // The host's viewpoint for a scene without a camera.
    rig.matrix.fromArray(header.camera);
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

// Keyboard shortcuts: a letter presses the on-screen key labelled with it; Backspace and Enter
// press the keys labelled "Delete" and "Submit". The host finds the key, as for the trainee's `type`.
function shortcut(key, host, input) {
  const label = key.length === 1 ? key.toUpperCase() : { Backspace: 'Delete', Enter: 'Submit' }[key];
  if (!label || host.pressKey(label) === 0) return false;
  input.onControlPress?.();
  return true;
}

main().catch((e) => {
  errors.push(String(e?.stack ?? e));
  say(`The trainer could not start: ${e?.message ?? e}`);
  console.error(e);
});
