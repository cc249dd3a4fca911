// Draws the host's view with three.js, one drawer per kind of drawable (drawers/): spheres seen
// from inside (clips, tints, fades), panels, controls and texts as quads in the world, the pointer
// line and reticle, confetti; and plays the clips and sounds the view names.
import * as THREE from 'three';

THREE.ColorManagement.enabled = false;
import { DRAWERS } from './drawers/index.js';
import { UI_ORDER, uiMaterial } from './drawers/common.js';
import { SoundBoard } from './media.js';

export { meshColor } from './drawers/mesh.js';

// The desktop view's height, and the least width it keeps on a narrow screen: enough for a canvas
// 2 m wide seen from 2 m, with a margin.
const VIEW_HEIGHT_DEGREES = 70;
const MIN_VIEW_WIDTH_DEGREES = 58;
// The pointer's ring: radians of the view from its centre to its outer edge.
const HIT_DOT_RADIUS = 0.008;

const corner = new THREE.Vector3();
const scratch = new THREE.Matrix4();

export class Renderer {
  // view: the View whose drawables are drawn; mediaBase: URL prefix of the content's media files.
  constructor(canvas, view, mediaBase) {
    this.view = view;
    this.mediaBase = mediaBase;
    this.gl = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: false });
    // Colours, textures and the screen all in one space, blended as they come: unlit surfaces look
    // the same, and a software rasteriser is spared a conversion per pixel.
    this.gl.outputColorSpace = THREE.LinearSRGBColorSpace;
    this.gl.setPixelRatio(1);
    this.gl.xr.enabled = true;
    this.scene = new THREE.Scene();
    // Where nothing is drawn: the host's colour, from the view's header.
    this.scene.background = new THREE.Color(0, 0, 0);
    this.rig = new THREE.Group(); // the camera object's parent in the host's world; the head moves in it
    this.rig.matrixAutoUpdate = false;
    this.camera = new THREE.PerspectiveCamera(VIEW_HEIGHT_DEGREES, 1, 0.05, 1000);
    this.rig.add(this.camera);
    this.scene.add(this.rig);
    this.items = new Map(); // record id -> item
    // The drawers by kind; each names the fields it reads, and the layout must carry them.
    this.drawers = {};
    for (const drawer of DRAWERS) {
      view.require(drawer.kind, drawer.fields);
      this.drawers[drawer.kind] = drawer;
    }
    this.late = [];
    // Ids of the video records whose clip the page can play and the host does not yet count as
    // prepared: the host's next frame hears of them.
    this.readyVideos = [];
    this.sounds = new SoundBoard();
    this.frame = 0;
    this.timeScale = 1;
    // Where the UI ray meets a control in a session, when no reticle of the scene shows it: a dark
    // ring edged in white, open in the middle so the letters under it still read. At the desktop
    // and on a touch screen the mouse or the finger is there already.
    this.hitDot = new THREE.Group();
    this.hitDot.add(hitRing(0.5, 0.8, 0x14324e), hitRing(0.8, 1, 0xffffff));
    this.hitDot.visible = false;
    this.scene.add(this.hitDot);
  }

  resize(width, height) {
    this.gl.setSize(width, height, false);
    const aspect = width / Math.max(1, height);
    this.camera.aspect = aspect;
    // A narrow screen (a phone upright) widens the view until it is as wide as a canvas in front.
    const halfWidth = Math.max(Math.tan((VIEW_HEIGHT_DEGREES * Math.PI) / 360) * aspect, Math.tan((MIN_VIEW_WIDTH_DEGREES * Math.PI) / 360));
    this.camera.fov = (360 / Math.PI) * Math.atan(halfWidth / aspect);
    this.camera.updateProjectionMatrix();
  }

  // Brings the scene in line with this frame's drawables.
  update(drawables, dt) {
    const seen = ++this.frame;
    const late = this.late;
    late.length = 0;
    this.readyVideos.length = 0;
    this.reticleShown = false;
    this.immersive = this.gl.xr.isPresenting;
    const bg = this.view.header.background;
    this.scene.background.setRGB(bg[0], bg[1], bg[2]);
    for (const d of drawables) {
      const drawer = this.drawers[d.kind];
      if (!drawer) continue; // a kind this page cannot draw
      let item = this.items.get(d.id);
      if (item && item.kind !== d.kind) {
        this.remove(item);
        item = null;
      }
      if (!item) {
        item = { id: d.id, kind: d.kind, drawer, seen: 0, d: null, obj: null };
        drawer.create(this, item, d);
        this.items.set(d.id, item);
      }
      item.seen = seen;
      item.d = d;
      if (drawer.late) late.push(item);
      else drawer.apply(this, item, d, dt);
    }
    for (const item of late) item.drawer.apply(this, item, item.d, dt);
    for (const drawer of DRAWERS) drawer.finish?.(this, this.items.values());
    for (const item of this.items.values()) if (item.seen !== seen) this.remove(item);
    this.sounds.sweep(seen);
    this.placeHitDot(this.immersive && !this.reticleShown);
  }

  remove(item) {
    item.drawer.dispose(this, item);
    this.items.delete(item.id);
  }

  // The URL of a media file the record names, worked out again only when it changes.
  mediaUrl(item, file) {
    if (file !== item.file) {
      item.file = file;
      item.url = file ? this.mediaBase + file : '';
    }
    return item.url;
  }

  placeHitDot(wanted) {
    const h = this.view.header;
    this.hitDot.visible = wanted && h.hit;
    if (!this.hitDot.visible) return;
    const eye = this.gl.xr.getCamera().getWorldPosition(corner);
    this.hitDot.position.fromArray(h.pointerHit);
    // The same size in the view however far the control is.
    this.hitDot.scale.setScalar(HIT_DOT_RADIUS * this.hitDot.position.distanceTo(eye));
    this.hitDot.lookAt(eye);
  }

  render() {
    this.gl.render(this.scene, this.camera);
  }

  // The bounding box, in CSS pixels of the canvas, of a UI record's rectangle as drawn now.
  screenRect(d) {
    const cam = this.gl.xr.isPresenting ? this.gl.xr.getCamera() : this.camera;
    cam.updateMatrixWorld();
    const el = this.gl.domElement;
    const w = el.clientWidth || el.width;
    const h = el.clientHeight || el.height;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    scratch.fromArray(d.matrix);
    for (const [cx, cy] of [[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5], [-0.5, 0.5]]) {
      corner.set(cx, cy, 0).applyMatrix4(scratch).project(cam);
      if (corner.z > 1 || corner.z < -1) return null; // behind the viewer or clipped
      const sx = ((corner.x + 1) / 2) * w;
      const sy = ((1 - corner.y) / 2) * h;
      x0 = Math.min(x0, sx);
      y0 = Math.min(y0, sy);
      x1 = Math.max(x1, sx);
      y1 = Math.max(y1, sy);
    }
    return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  }
}

function hitRing(inner, outer, color) {
  const ring = new THREE.Mesh(new THREE.RingGeometry(inner, outer, 32), uiMaterial({ color, opacity: 0.95 }));
  ring.renderOrder = UI_ORDER * 3;
  return ring;
}
