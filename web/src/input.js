// Desktop and touch input: the mouse (or a finger while it touches) is the pointer. A press that
// lands on a control is the pointer's button; a drag that starts off the controls (or with the
// right button) turns the view instead. With no mouse over the page, and once a finger lifts, the
// pointer points nowhere, so nothing stays highlighted.
import * as THREE from 'three';

const LOOK_SPEED = 0.003; // radians per pixel; a drag pulls the world along with the mouse
const ndc = new THREE.Vector2();
const raycaster = new THREE.Raycaster();
const lookFrom = new THREE.Vector3();

export class DesktopInput {
  constructor(canvas, camera, { isOverControl }) {
    this.canvas = canvas;
    this.camera = camera;
    this.isOverControl = isOverControl; // (ray) -> whether the ray meets a clickable control now
    this.yaw = 0;
    this.pitch = 0;
    this.mouse = null; // last pointer position in CSS pixels of the canvas
    this.down = false;
    this.queue = []; // button changes not yet handed to the host, each with its ray
    this.drag = null;
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    canvas.addEventListener('pointerdown', (e) => this.onDown(e));
    window.addEventListener('pointermove', (e) => this.onMove(e));
    window.addEventListener('pointerup', (e) => this.onUp(e));
    window.addEventListener('pointercancel', (e) => this.onUp(e));
    canvas.addEventListener('pointerleave', (e) => {
      if (!this.down && !this.drag && e.pointerType === 'mouse') this.mouse = null;
    });
    window.addEventListener('keydown', (e) => this.onKey(e));
    this.keysHeld = new Set();
    // What next() gives back, filled again each frame.
    this.ray = { origin: [0, 0, 0], direction: [0, 0, 1] };
    this.out = { ray: this.ray, down: false };
    window.addEventListener('keyup', (e) => this.keysHeld.delete(e.key));
    this.onShortcut = null; // (key) -> handled
    this.onControlPress = null; // () -> nothing: a press went to a control
  }

  position(e) {
    const r = this.canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  onDown(e) {
    this.mouse = this.position(e);
    // Where the press lands, not where the last frame's pointer was: a tap, or a click after the
    // keyboard typed, has no hover of its own before it.
    if (e.button === 0 && this.isOverControl(this.rayAt(this.mouse))) {
      this.onControlPress?.();
      this.setButton(true);
      this.canvas.setPointerCapture?.(e.pointerId);
    } else this.drag = { x: e.clientX, y: e.clientY, button: e.button };
  }

  onMove(e) {
    // A finger that only hovers (a pen, some touch screens) is not the pointer.
    if (e.pointerType !== 'mouse' && !this.down && !this.drag) return;
    this.mouse = this.position(e);
    if (this.drag) {
      this.yaw += (e.clientX - this.drag.x) * LOOK_SPEED;
      this.pitch = clampPitch(this.pitch + (e.clientY - this.drag.y) * LOOK_SPEED);
      this.drag.x = e.clientX;
      this.drag.y = e.clientY;
    }
  }

  onUp(e) {
    this.mouse = this.position(e);
    if (this.drag && this.drag.button === e.button) this.drag = null;
    else if (e.button === 0 && this.down) this.setButton(false);
    if (e.pointerType !== 'mouse') this.mouse = null;
  }

  onKey(e) {
    const turn = { ArrowLeft: [0.1, 0], ArrowRight: [-0.1, 0], ArrowUp: [0, 0.1], ArrowDown: [0, -0.1] }[e.key];
    if (turn) {
      this.yaw += turn[0];
      this.pitch = clampPitch(this.pitch + turn[1]);
      e.preventDefault();
      return;
    }
    if (!e.repeat && !e.ctrlKey && !e.metaKey && !e.altKey && this.onShortcut?.(e.key)) e.preventDefault();
  }

  setButton(down, ray = null) {
    if (this.down === down) return;
    this.down = down;
    this.queue.push({ down, ray: ray ?? this.pointerRay({ origin: [0, 0, 0], direction: [0, 0, 1] }) });
  }

  // The mouse's ray, or one that meets nothing while no mouse is over the page.
  pointerRay(out) {
    if (this.mouse) return this.rayAt(this.mouse, out);
    this.camera.getWorldPosition(lookFrom).toArray(out.origin);
    out.direction[0] = out.direction[1] = out.direction[2] = 0;
    return out;
  }

  applyLook() {
    this.camera.rotation.set(this.pitch, this.yaw, 0, 'YXZ');
    this.camera.updateMatrixWorld();
  }

  // The ray through `p` (CSS pixels of the canvas), into `out` or a new one.
  rayAt(p, out = { origin: [0, 0, 0], direction: [0, 0, 1] }) {
    const w = this.canvas.clientWidth || 1;
    const h = this.canvas.clientHeight || 1;
    ndc.set((p.x / w) * 2 - 1, 1 - (p.y / h) * 2);
    this.camera.updateMatrixWorld();
    raycaster.setFromCamera(ndc, this.camera);
    raycaster.ray.origin.toArray(out.origin);
    raycaster.ray.direction.toArray(out.direction);
    return out;
  }

  // The pointer for the next host frame: at most one button change per frame, so a press and
  // release that come between two frames still reach the host as two frames.
  next() {
    const out = this.out;
    const change = this.queue.shift();
    if (change) {
      out.ray = change.ray;
      out.down = change.down;
      return out;
    }
    out.ray = this.pointerRay(this.ray);
    out.down = this.down;
    return out;
  }
}

function clampPitch(p) {
  return Math.max(-1.5, Math.min(1.5, p));
}
