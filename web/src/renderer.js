// Draws the host's view with three.js: spheres seen from inside (clips, tints, fades), panels,
// controls and texts as quads in the world, the pointer line and reticle, confetti; and plays the
// clips and sounds the view names.
import * as THREE from 'three';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';

THREE.ColorManagement.enabled = false;
import { ClipElement, SoundBoard } from './media.js';
import { drawClipStandIn, drawText } from './text.js';

const TEXT_PIXELS_PER_METRE = 640;
// The desktop view's height, and the least width it keeps on a narrow screen: enough for a canvas
// 2 m wide seen from 2 m, with a margin.
const VIEW_HEIGHT_DEGREES = 70;
const MIN_VIEW_WIDTH_DEGREES = 58;
const UI_ORDER = 100000;
const hAligns = ['left', 'center', 'right'];
const vAligns = ['top', 'middle', 'bottom'];

const unitQuad = new THREE.PlaneGeometry(1, 1);
const unitBox = new THREE.BoxGeometry(1, 1, 1);
// Seen from inside, with the image centre (u = 0.5) at the front (-Z) and not mirrored.
const insideSphere = new THREE.SphereGeometry(1, 64, 32).scale(-1, 1, 1).rotateY(-Math.PI / 2);
const SPHERE = 0;
const BOX = 1;
const SIDES_MASK = 2;

// A sides mask: the inside sphere with a window open at the front, 100 degrees wide and 60 high,
// built from the sphere's parts round the window so that the window's edges are straight.
function sidesMaskGeometry() {
  const deg = Math.PI / 180;
  const front = 1.5 * Math.PI; // the longitude at which three's sphere lies on -Z
  const halfWidth = 50 * deg;
  const halfHeight = 30 * deg;
  const cap = Math.PI / 2 - halfHeight;
  const parts = [
    new THREE.SphereGeometry(1, 48, 32, front + halfWidth, 2 * Math.PI - 2 * halfWidth),
    new THREE.SphereGeometry(1, 16, 10, front - halfWidth, 2 * halfWidth, 0, cap),
    new THREE.SphereGeometry(1, 16, 10, front - halfWidth, 2 * halfWidth, Math.PI - cap, cap),
  ];
  const g = mergeGeometries(parts);
  for (const part of parts) part.dispose();
  return g.scale(-1, 1, 1);
}
const sidesMask = sidesMaskGeometry();

const corner = new THREE.Vector3();
const scratch = new THREE.Matrix4();
const shownColour = [1, 1, 1, 1];
const bySize = (a, b) => b.obj.renderOrder - a.obj.renderOrder; // smallest sphere first
const boxTurn = new THREE.Quaternion();
const boxScale = new THREE.Vector3();

// The two faces of a toggle's box, drawn once.
const checkBoxes = [];
function checkBox(on) {
  if (!checkBoxes[+on]) {
    const c = document.createElement('canvas');
    c.width = c.height = 64;
    const g = c.getContext('2d');
    g.fillStyle = '#ffffff';
    g.fillRect(4, 4, 56, 56);
    g.lineWidth = 6;
    g.strokeStyle = '#28323c';
    g.strokeRect(5, 5, 54, 54);
    if (on) {
      g.beginPath();
      g.moveTo(15, 33);
      g.lineTo(27, 46);
      g.lineTo(50, 18);
      g.lineWidth = 9;
      g.strokeStyle = '#1d6fd6';
      g.stroke();
    }
    const t = new THREE.CanvasTexture(c);
    checkBoxes[+on] = t;
  }
  return checkBoxes[+on];
}

function uiMaterial(extra = {}) {
  return new THREE.MeshBasicMaterial({ transparent: true, depthTest: false, depthWrite: false, side: THREE.DoubleSide, ...extra });
}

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
    // Where no sphere surrounds the viewer: light enough for the dark text labels use by default.
    this.scene.background = new THREE.Color(0xb4bcc4);
    this.rig = new THREE.Group(); // the camera object's parent in the host's world; the head moves in it
    this.rig.matrixAutoUpdate = false;
    this.camera = new THREE.PerspectiveCamera(VIEW_HEIGHT_DEGREES, 1, 0.05, 1000);
    this.rig.add(this.camera);
    this.scene.add(this.rig);
    this.items = new Map(); // record id -> item
    this.videos = [];
    this.spheres = [];
    // Ids of the video records whose clip the page can play and the host does not yet count as
    // prepared: the host's next frame hears of them.
    this.readyVideos = [];
    this.sounds = new SoundBoard();
    this.frame = 0;
    this.timeScale = 1;
    this.lastLineEnd = [0, 0, 0];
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
    const videos = this.videos;
    videos.length = 0;
    this.readyVideos.length = 0;
    let reticleShown = false;
    this.immersive = this.gl.xr.isPresenting;
    for (const d of drawables) {
      let item = this.items.get(d.id);
      if (item && item.kind !== d.kind) {
        this.remove(d.id, item);
        item = null;
      }
      if (!item) {
        item = this.create(d);
        this.items.set(d.id, item);
      }
      item.seen = seen;
      item.d = d;
      if (d.kind === 'video') videos.push(item);
      else this.apply(item, d, dt);
      if (d.kind === 'reticle' && item.obj.visible) reticleShown = true;
    }
    for (const item of videos) this.applyVideo(item, item.d);
    this.cullHiddenSpheres();
    for (const item of this.items.values()) if (item.seen !== seen) this.remove(item.id, item);
    this.sounds.sweep(seen);
    this.placeHitDot(this.immersive && !reticleShown);
  }

  create(d) {
    const item = { id: d.id, kind: d.kind, seen: 0, d: null, obj: null };
    switch (d.kind) {
      case 'panel':
        item.obj = new THREE.Mesh(unitQuad, uiMaterial());
        break;
      case 'control':
        item.obj = new THREE.Mesh(unitQuad, uiMaterial());
        // A toggle shows its state in a box at its left end, ticked when on.
        item.box = new THREE.Mesh(unitQuad, uiMaterial({ map: checkBox(false) }));
        item.box.matrixAutoUpdate = false;
        item.box.visible = false;
        this.scene.add(item.box);
        break;
      case 'text':
        item.canvas = document.createElement('canvas');
        item.texture = new THREE.CanvasTexture(item.canvas);
        item.obj = new THREE.Mesh(unitQuad, uiMaterial({ map: item.texture }));
        item.drawn = { text: null, width: 0, height: 0, fontSize: 0, alignX: 0, alignY: 0, wrap: false, color: [0, 0, 0, 0] };
        break;
      case 'mesh':
        item.obj = new THREE.Mesh(insideSphere, new THREE.MeshBasicMaterial({ transparent: true, depthWrite: false, depthTest: false }));
        break;
      case 'line': {
        const g = new THREE.BufferGeometry();
        g.setAttribute('position', new THREE.Float32BufferAttribute(new Float32Array(6), 3));
        g.setAttribute('color', new THREE.Float32BufferAttribute(new Float32Array(6), 3));
        item.obj = new THREE.Line(g, new THREE.LineBasicMaterial({ vertexColors: true, transparent: true, depthTest: false }));
        item.obj.frustumCulled = false;
        break;
      }
      case 'reticle':
        item.obj = new THREE.Mesh(new THREE.RingGeometry(0.35, 0.5, 32), uiMaterial());
        break;
      case 'particles':
        item.obj = new Confetti();
        break;
      default:
        return item; // video and sound draw nothing of their own
    }
    if (d.kind !== 'particles') item.obj.matrixAutoUpdate = false;
    this.scene.add(item.obj);
    return item;
  }

  placeCheckBox(item, d) {
    const box = item.box;
    box.visible = item.obj.visible && this.view.has(d, 'toggle');
    if (!box.visible) return;
    const w = d.width || 1;
    const h = d.height || 1;
    const side = 0.6 * Math.min(w, h);
    box.matrix.fromArray(d.matrix).multiply(scratch.compose(corner.set(-0.5 + (0.5 * Math.min(w, h)) / w, 0, 0), boxTurn, boxScale.set(side / w, side / h, 1)));
    box.matrixWorldNeedsUpdate = true;
    const on = this.view.has(d, 'isOn');
    if (box.material.map !== checkBox(on)) {
      box.material.map = checkBox(on);
      box.material.needsUpdate = true;
    }
    box.material.opacity = d.alpha;
    box.renderOrder = UI_ORDER + d.index + 0.5;
  }

  remove(id, item) {
    if (item.box) {
      this.scene.remove(item.box);
      item.box.material.dispose();
    }
    if (item.obj) {
      this.scene.remove(item.obj);
      item.texture?.dispose();
      item.obj.material.dispose();
      if (item.kind === 'line' || item.kind === 'reticle' || item.kind === 'particles') item.obj.geometry.dispose();
    }
    if (item.clip) disposeClip(item);
    this.items.delete(id);
  }

  apply(item, d, dt) {
    const o = item.obj;
    switch (d.kind) {
      case 'panel':
      case 'control': {
        o.matrix.fromArray(d.matrix);
        o.matrixWorldNeedsUpdate = true;
        const c = d.kind === 'panel' ? panelColour(d.color) : d.tint;
        o.material.color.setRGB(c[0], c[1], c[2]);
        // A fading panel covers what lies behind it before its controls and texts show, and until
        // after they have gone, so a clip's picture never shows through a question as it forms.
        o.material.opacity = c[3] * (d.kind === 'panel' ? Math.min(1, d.alpha * PANEL_LEAD) : d.alpha);
        o.visible = d.shown && o.material.opacity > 0;
        o.renderOrder = UI_ORDER + d.index;
        if (item.box) this.placeCheckBox(item, d);
        break;
      }
      case 'text': {
        o.matrix.fromArray(d.matrix);
        o.matrixWorldNeedsUpdate = true;
        const text = this.view.string(d.text);
        const wrap = this.view.has(d, 'wrap');
        const c = d.color;
        // Drawn again, and uploaded again, only when something it shows has changed.
        const was = item.drawn;
        if (text !== was.text || d.width !== was.width || d.height !== was.height || d.fontSize !== was.fontSize || d.alignX !== was.alignX || d.alignY !== was.alignY || wrap !== was.wrap || c[0] !== was.color[0] || c[1] !== was.color[1] || c[2] !== was.color[2] || c[3] !== was.color[3]) {
          Object.assign(was, { text, width: d.width, height: d.height, fontSize: d.fontSize, alignX: d.alignX, alignY: d.alignY, wrap });
          for (let i = 0; i < 4; i++) was.color[i] = c[i];
          drawText(item.canvas, { text, width: d.width, height: d.height, fontSize: d.fontSize, hAlign: hAligns[d.alignX] ?? 'center', vAlign: vAligns[d.alignY] ?? 'middle', wrap, color: c }, TEXT_PIXELS_PER_METRE);
          item.texture.needsUpdate = true;
        }
        o.material.opacity = d.alpha;
        o.visible = d.shown && d.alpha > 0 && text !== '';
        o.renderOrder = UI_ORDER + d.index;
        break;
      }
      case 'mesh': {
        o.matrix.fromArray(d.matrix);
        const box = d.shape === BOX;
        if (box) o.matrix.multiply(scratch.makeScale(d.size[0] || 1, d.size[1] || 1, d.size[2] || 1));
        o.matrixWorldNeedsUpdate = true;
        o.geometry = box ? unitBox : d.shape === SIDES_MASK ? sidesMask : insideSphere;
        o.material.depthTest = box;
        this.colourMesh(item, d, false);
        // Spheres nest round the viewer: the larger lies behind, so it is drawn first.
        o.renderOrder = box ? UI_ORDER / 2 + d.index : -Math.round(Math.hypot(d.matrix[0], d.matrix[1], d.matrix[2]) * 1000);
        // A surface's clip, if any, is put on in applyVideo.
        if (o.material.map && !item.surfaceOf) {
          o.material.map = null;
          o.material.needsUpdate = true;
        }
        item.surfaceOf = null;
        break;
      }
      case 'line': {
        const pos = o.geometry.attributes.position.array;
        const col = o.geometry.attributes.color.array;
        for (let i = 0; i < 3; i++) {
          pos[i] = d.start[i];
          pos[3 + i] = d.end[i];
          col[i] = d.startColor[i];
          col[3 + i] = d.endColor[i];
        }
        // The line ends where the UI ray meets a control.
        const h = this.view.header;
        if (h.hit) for (let i = 0; i < 3; i++) pos[3 + i] = h.pointerHit[i];
        o.geometry.attributes.position.needsUpdate = true;
        o.geometry.attributes.color.needsUpdate = true;
        o.material.opacity = Math.max(d.startColor[3], d.endColor[3]) * d.alpha;
        // The scene's pointer leaves the head or a hand: outside a session the head's ray runs from
        // the middle of the view, where a line or ring would only hide what the mouse points at.
        o.visible = d.shown && this.immersive;
        o.renderOrder = UI_ORDER * 2;
        for (let i = 0; i < 3; i++) this.lastLineEnd[i] = pos[3 + i];
        break;
      }
      case 'reticle': {
        o.matrix.fromArray(d.matrix);
        o.matrixWorldNeedsUpdate = true;
        o.material.color.setRGB(d.color[0], d.color[1], d.color[2]);
        o.material.opacity = d.color[3] * d.alpha;
        o.visible = d.shown && this.immersive && o.material.opacity > 0;
        o.renderOrder = UI_ORDER * 2 + 1;
        break;
      }
      case 'particles': {
        o.position.set(d.matrix[12], d.matrix[13], d.matrix[14]);
        // Seen first with plays counted: it played as its scene began.
        if (d.playCount !== (item.playCount ?? 0) && d.shown) o.burst();
        item.playCount = d.playCount;
        o.step(dt);
        break;
      }
      case 'sound':
        this.sounds.follow(d.id, this.mediaUrl(item, d.file), d.shown && this.view.has(d, 'playing'), this.view.has(d, 'looping'), d.playCount, this.frame);
        break;
    }
  }

  colourMesh(item, d, pictured) {
    const o = item.obj;
    const c = meshColor(this.view, d, pictured, shownColour);
    o.material.color.setRGB(c[0], c[1], c[2]);
    o.material.opacity = c[3] * d.alpha;
    o.visible = d.shown && o.material.opacity > 0;
  }

  // The URL of a media file the record names (a string id), worked out again only when it changes.
  mediaUrl(item, id) {
    const file = this.view.string(id);
    if (file !== item.file) {
      item.file = file;
      item.url = file ? this.mediaBase + file : '';
    }
    return item.url;
  }

  applyVideo(item, d) {
    const name = this.view.string(d.clip);
    const url = this.mediaUrl(item, d.videoFile);
    if (!item.clip || item.clip.url !== url) {
      // The picture on the surface stays up until the next clip has a frame of its own.
      dropOutgoing(item);
      if (item.clip?.hasFrame) {
        item.clip.el.pause();
        item.outgoing = { clip: item.clip, texture: item.videoTexture };
      } else if (item.clip) disposeVideo(item.clip, item.videoTexture);
      item.clip = new ClipElement(url);
      item.videoTexture = item.clip.el ? new THREE.VideoTexture(item.clip.el) : null;
      // Uploaded into an unsized RGBA texture: a browser converts a video frame into it on a faster
      // path than into the sized RGBA8 that three picks by default (on a software GL, 8 ms instead
      // of 17 for a 2048x1024 frame). Only new frames are uploaded: VideoTexture waits for the
      // element's video frame callback.
      if (item.videoTexture) item.videoTexture.internalFormat = 'RGBA';
      if (!item.standIn) {
        item.standIn = document.createElement('canvas');
        item.standInTexture = new THREE.CanvasTexture(item.standIn);
        // Redrawn every second and seen at about its own resolution: no mipmaps to make or sample.
        item.standInTexture.generateMipmaps = false;
        item.standInTexture.minFilter = THREE.LinearFilter;
      }
      item.standInDrawn = null;
    }
    if (!this.view.has(d, 'prepared') && item.clip.ready) this.readyVideos.push(d.id);
    const playing = this.view.has(d, 'playing');
    const looping = this.view.has(d, 'looping');
    item.clip.follow(playing ? 'playing' : d.position > 0 ? 'paused' : 'stopped', d.position, looping, this.timeScale, d.playCount);
    const surface = this.items.get(d.surface);
    if (!surface || surface.kind !== 'mesh' || !name) return;
    let map;
    if (item.videoTexture && !item.clip.failed && item.clip.hasFrame) {
      map = item.videoTexture;
      // A paused element may have its frame before any frame callback: upload that one.
      if (map.version === 0) map.needsUpdate = true;
      item.showing = 'video';
      dropOutgoing(item);
    } else if (item.outgoing && !item.clip.failed) {
      map = item.outgoing.texture;
      item.showing = 'previous';
    } else {
      dropOutgoing(item);
      // Its clock shows whole seconds: drawn again when the second, the clip or its length changes.
      const second = Math.floor(d.position);
      const drawn = item.standInDrawn;
      if (!drawn || drawn.name !== name || drawn.second !== second || drawn.length !== d.length) {
        item.standInDrawn = { name, second, length: d.length };
        drawClipStandIn(item.standIn, name, d.position, d.length);
        item.standInTexture.needsUpdate = true;
      }
      map = item.standInTexture;
      item.showing = 'stand-in';
    }
    const m = surface.obj.material;
    if (m.map !== map) {
      m.map = map;
      m.needsUpdate = true;
    }
    this.colourMesh(surface, surface.d, true);
    surface.surfaceOf = d.id;
  }

  // Spheres nest round the viewer, so an opaque one hides every larger one: those are not drawn at
  // all, which on a software rasteriser is most of a frame's cost.
  cullHiddenSpheres() {
    const spheres = this.spheres;
    spheres.length = 0;
    for (const item of this.items.values()) if (item.kind === 'mesh' && item.obj.visible && item.d.shape !== BOX) spheres.push(item);
    spheres.sort(bySize);
    let hidden = false;
    for (const item of spheres) {
      const m = item.obj.material;
      if (hidden) {
        item.obj.visible = false;
        continue;
      }
      const opaque = m.opacity >= 0.999;
      if (m.transparent === opaque) {
        m.transparent = !opaque;
        m.needsUpdate = true;
      }
      // A sides mask leaves its window open: what lies behind still shows through it.
      if (opaque && item.d.shape === SPHERE) hidden = true;
    }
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

// A panel whose content gives it no colour gets a light backdrop, so the labels' dark text (their
// default colour) reads over any clip; opaque, so the clip's own lettering does not show through.
const BACKDROP = [0.8, 0.83, 0.87, 1];
// How much faster than its group's alpha a panel's backdrop fades.
const PANEL_LEAD = 3;
// The pointer's ring: radians of the view from its centre to its outer edge.
const HIT_DOT_RADIUS = 0.008;

function hitRing(inner, outer, color) {
  const ring = new THREE.Mesh(new THREE.RingGeometry(inner, outer, 32), uiMaterial({ color, opacity: 0.95 }));
  ring.renderOrder = UI_ORDER * 3;
  return ring;
}
function panelColour(c) {
  return c[0] === 0 && c[1] === 0 && c[2] === 0 && c[3] === 0 ? BACKDROP : c;
}

function disposeClip(item) {
  dropOutgoing(item);
  disposeVideo(item.clip, item.videoTexture);
  item.standInTexture?.dispose();
  item.clip = null;
  item.standIn = null;
}

function disposeVideo(clip, texture) {
  clip.dispose();
  texture?.dispose();
}

function dropOutgoing(item) {
  if (!item.outgoing) return;
  disposeVideo(item.outgoing.clip, item.outgoing.texture);
  item.outgoing = null;
}

// A mesh's shown colour: "_Color" times "_Tint", where a tint of 0.5 grey leaves it unchanged.
// A sphere that shows a clip (`pictured`) takes its colour from the picture: "_Tint" tints it and
// gives its alpha, and "_Color", the colour of a plain surface, plays no part (the fades write
// both, a fade-in a black "_Color", which must not darken the clip). Each alpha is held to 0..1
// first: a fade may overshoot either end, and two overshoots below 0 must not multiply into a
// visible sphere.
const unit = (v) => Math.min(1, Math.max(0, v));
export function meshColor(view, d, pictured = false, out = [1, 1, 1, 1]) {
  out[0] = out[1] = out[2] = out[3] = 1;
  const tinted = view.has(d, 'hasTint');
  if (view.has(d, 'hasColor') && !(pictured && tinted)) {
    for (let i = 0; i < 3; i++) out[i] = d.color[i];
    out[3] = unit(d.color[3]);
  }
  if (tinted) {
    for (let i = 0; i < 3; i++) out[i] = Math.min(1, out[i] * d.tint[i] * 2);
    out[3] *= unit(d.tint[3]);
  }
  return out;
}

// A burst of paper squares that fly up, fall and fade.
class Confetti extends THREE.Points {
  constructor(count = 300) {
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(new Float32Array(count * 3), 3));
    const col = new Float32Array(count * 3);
    g.setAttribute('color', new THREE.BufferAttribute(col, 3));
    super(g, new THREE.PointsMaterial({ size: 0.04, vertexColors: true, transparent: true, depthTest: false }));
    this.vel = new Float32Array(count * 3);
    this.count = count;
    this.age = Infinity;
    this.visible = false;
    this.frustumCulled = false;
    this.renderOrder = UI_ORDER * 2 + 2;
    const palette = [[1, 0.3, 0.3], [0.3, 0.8, 1], [1, 0.85, 0.2], [0.4, 1, 0.4], [1, 0.5, 1]];
    for (let i = 0; i < count; i++) col.set(palette[i % palette.length], i * 3);
  }

  burst() {
    const p = this.geometry.attributes.position.array;
    for (let i = 0; i < this.count; i++) {
      p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = 0;
      const a = Math.random() * Math.PI * 2;
      const s = 0.3 + Math.random() * 1.5;
      this.vel[i * 3] = Math.cos(a) * s;
      this.vel[i * 3 + 1] = 1.5 + Math.random() * 2.5;
      this.vel[i * 3 + 2] = Math.sin(a) * s;
    }
    this.age = 0;
    this.visible = true;
  }

  step(dt) {
    if (!this.visible) return;
    this.age += dt;
    const p = this.geometry.attributes.position.array;
    for (let i = 0; i < this.count; i++) {
      this.vel[i * 3 + 1] -= 3 * dt;
      p[i * 3] += this.vel[i * 3] * dt;
      p[i * 3 + 1] += this.vel[i * 3 + 1] * dt;
      p[i * 3 + 2] += this.vel[i * 3 + 2] * dt;
    }
    this.geometry.attributes.position.needsUpdate = true;
    this.material.opacity = Math.max(0, 1 - this.age / 3);
    if (this.age > 3) this.visible = false;
  }
}
