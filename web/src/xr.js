// The immersive session: a session started or ended is the headset put on or taken off; the
// tracked controllers are the remotes, and the active one's target ray is the pointer, its
// select press the button; without a controller, the head's gaze with a tap (a transient input
// or a screen touch) is the touchpad.
import * as THREE from 'three';


const tmpPos = new THREE.Vector3();
const tmpQuat = new THREE.Quaternion();
const tmpDir = new THREE.Vector3();
const tmpScale = new THREE.Vector3();
const tmpMatrix = new THREE.Matrix4();

export class XrInput {
  constructor(renderer) {
    this.renderer = renderer;
    this.gl = renderer.gl;
    this.session = null;
    this.sources = new Map(); // XRInputSource -> { handedness, mode, down }
    this.active = null; // the XRInputSource whose ray is the pointer
    this.queue = []; // button and touchpad changes not yet handed to the host
    this.down = false;
    this.askedRate = 0; // the display rate last asked of the session, Hz
    // What next() gives back, filled again each frame.
    const pose = () => ({ position: [0, 0, 0], quaternion: [0, 0, 0, 1] });
    this.poses = { ray: { origin: [0, 0, 0], direction: [0, 0, -1] }, head: pose(), left: pose(), right: pose() };
    this.out = { ray: null, down: false, headsetOn: true, left: false, right: false, active: 'none', touchpadDown: false, touchpadUp: false, head: null, leftPose: null, rightPose: null };
    this.controllers = [0, 1].map((i) => {
      const c = this.gl.xr.getController(i);
      renderer.rig.add(c);
      c.addEventListener('connected', (e) => {
        c.userData.source = e.data;
      });
      c.addEventListener('disconnected', () => {
        c.userData.source = null;
      });
      return c;
    });
    // The page's own ray from the active controller, for scenes that draw no pointer line.
    const g = new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(), new THREE.Vector3(0, 0, -1)]);
    this.ray = new THREE.Line(g, new THREE.LineBasicMaterial({ color: 0x9fd8ff, transparent: true, opacity: 0.8, depthTest: false }));
    this.ray.renderOrder = 300000;
    this.ray.frustumCulled = false;
    this.ray.visible = false;
    renderer.scene.add(this.ray);
  }

  static async supported() {
    try {
      return !!navigator.xr && (await navigator.xr.isSessionSupported('immersive-vr'));
    } catch {
      return false;
    }
  }

  async enter() {
    if (this.session) return;
    const session = await navigator.xr.requestSession('immersive-vr', { optionalFeatures: ['local-floor'] });
    this.gl.xr.setReferenceSpaceType('local');
    await this.gl.xr.setSession(session);
    this.session = session;
    this.askedRate = 0;
    this.sources.clear();
    for (const s of session.inputSources) this.addSource(s);
    session.addEventListener('inputsourceschange', (e) => {
      for (const s of e.removed) {
        this.sources.delete(s);
        if (this.active === s) this.active = null;
      }
      for (const s of e.added) this.addSource(s);
    });
    session.addEventListener('selectstart', (e) => this.onSelect(e.inputSource, true));
    session.addEventListener('selectend', (e) => this.onSelect(e.inputSource, false));
    session.addEventListener('end', () => {
      this.session = null;
      this.sources.clear();
      this.active = null;
      this.down = false;
      this.queue.length = 0;
      this.ray.visible = false;
      this.onEnd?.();
    });
  }

  exit() {
    return this.session?.end();
  }

  // Asks the session for the display rate the scripts want (Hz; 0: none asked for), once per
  // change, where the browser lets a page choose: the rate itself when the display offers it,
  // else the nearest it offers.
  applyRefreshRate(hz) {
    const session = this.session;
    if (!session || !(hz > 0) || this.askedRate === hz || typeof session.updateTargetFrameRate !== 'function') return;
    this.askedRate = hz;
    const offered = session.supportedFrameRates;
    let target = hz;
    if (offered && offered.length && !Array.prototype.includes.call(offered, hz))
      target = Array.prototype.reduce.call(offered, (best, r) => (Math.abs(r - hz) < Math.abs(best - hz) ? r : best));
    session.updateTargetFrameRate(target).catch(() => {});
  }

  addSource(s) {
    const remote = s.targetRayMode === 'tracked-pointer' && (s.handedness === 'left' || s.handedness === 'right');
    this.sources.set(s, { remote, handedness: s.handedness });
    if (remote && (!this.active || !this.sources.get(this.active)?.remote || s.handedness === 'right')) this.active = s;
  }

  onSelect(source, down) {
    const info = this.sources.get(source);
    if (info?.remote) {
      // The remote that is pressed becomes the pointer.
      if (down) this.active = source;
      if (source !== this.active) return;
      this.queue.push({ down, touchpad: false });
    } else {
      // A tap: the touchpad, with the head's gaze as the pointer.
      this.queue.push({ down, touchpad: true });
    }
  }

  // The pointer and headset state for this XR frame.
  next() {
    let left = false;
    let right = false;
    for (const info of this.sources.values()) {
      if (!info.remote) continue;
      if (info.handedness === 'left') left = true;
      if (info.handedness === 'right') right = true;
    }
    const activeInfo = this.active ? this.sources.get(this.active) : null;
    const change = this.queue.shift();
    if (change) this.down = change.down;
    let ray;
    let active;
    const head = this.headPose(this.poses.head);
    if (activeInfo?.remote) {
      active = activeInfo.handedness === 'left' ? 'leftRemote' : 'rightRemote';
      ray = this.controllerRay(this.active, this.poses.ray);
    } else {
      active = 'touchpad';
      ray = this.gazeRay(this.poses.ray);
    }
    this.ray.visible = !!(ray && activeInfo?.remote);
    if (this.ray.visible) {
      const end = this.renderer.view.header.hit ? tmpDir.fromArray(this.renderer.view.header.pointerHit) : tmpDir.fromArray(ray.direction).multiplyScalar(5).add(tmpPos.fromArray(ray.origin));
      this.ray.geometry.attributes.position.setXYZ(0, ray.origin[0], ray.origin[1], ray.origin[2]);
      this.ray.geometry.attributes.position.setXYZ(1, end.x, end.y, end.z);
      this.ray.geometry.attributes.position.needsUpdate = true;
    }
    this.lastActive = active;
    const out = this.out;
    out.ray = ray;
    out.down = this.down;
    out.left = left;
    out.right = right;
    out.active = active;
    out.touchpadDown = !!(change && change.touchpad && change.down);
    out.touchpadUp = !!(change && change.touchpad && !change.down);
    out.head = head;
    out.leftPose = this.handPose('left', this.poses.left);
    out.rightPose = this.handPose('right', this.poses.right);
    return out;
  }

  controllerFor(source) {
    return this.controllers.find((c) => c.userData.source === source);
  }

  controllerRay(source, out) {
    const c = this.controllerFor(source);
    if (!c || !c.visible) return null;
    c.updateMatrixWorld(true);
    c.matrixWorld.decompose(tmpPos, tmpQuat, tmpDir);
    tmpPos.toArray(out.origin);
    tmpDir.set(0, 0, -1).applyQuaternion(tmpQuat).normalize().toArray(out.direction);
    return out;
  }

  // The XR camera stands outside the scene graph: its pose is in the rig, which the world places
  // (off the origin wherever the scene's head is, and by the whole head height once positional
  // tracking is off).
  gazeRay(out) {
    const cam = this.gl.xr.getCamera();
    tmpMatrix.multiplyMatrices(this.renderer.rig.matrixWorld, cam.matrix).decompose(tmpPos, tmpQuat, tmpScale);
    tmpPos.toArray(out.origin);
    tmpDir.set(0, 0, -1).applyQuaternion(tmpQuat).normalize().toArray(out.direction);
    return out;
  }

  // The head's pose in the rig (the camera object's parent).
  headPose(out) {
    const cam = this.gl.xr.getCamera();
    cam.position.toArray(out.position);
    cam.quaternion.toArray(out.quaternion);
    return out;
  }

  handPose(handedness, out) {
    for (const c of this.controllers) {
      const s = c.userData.source;
      if (s && s.handedness === handedness && s.targetRayMode === 'tracked-pointer') {
        c.position.toArray(out.position);
        c.quaternion.toArray(out.quaternion);
        return out;
      }
    }
    return null;
  }
}
