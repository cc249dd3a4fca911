// A mesh renderer: a sphere round the viewer seen from inside (a clip's surface, a tint, a fade),
// a sides mask, or a prop's box.
import * as THREE from 'three';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { UI_ORDER, addFixed, removeObject } from './common.js';

const unitBox = new THREE.BoxGeometry(1, 1, 1);
// Seen from inside, with the image centre (u = 0.5) at the front (-Z) and not mirrored.
const insideSphere = new THREE.SphereGeometry(1, 64, 32).scale(-1, 1, 1).rotateY(-Math.PI / 2);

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
const GEOMETRY = { sphere: insideSphere, box: unitBox, sidesMask };

const scratch = new THREE.Matrix4();
const shownColour = [1, 1, 1, 1];
const bySize = (a, b) => b.obj.renderOrder - a.obj.renderOrder; // smallest sphere first
const spheres = [];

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

// Colours the mesh `item` draws; a clip's surface (`pictured`) as its picture shows.
export function colourMesh(r, item, d, pictured) {
  const o = item.obj;
  const c = meshColor(r.view, d, pictured, shownColour);
  o.material.color.setRGB(c[0], c[1], c[2]);
  o.material.opacity = c[3] * d.alpha;
  o.visible = d.shown && o.material.opacity > 0;
}

export default {
  kind: 'mesh',
  fields: { tint: ['f32', 4], color: ['f32', 4], shape: ['enum', 1], size: ['f32', 3] },
  create(r, item) {
    item.obj = addFixed(r, new THREE.Mesh(insideSphere, new THREE.MeshBasicMaterial({ transparent: true, depthWrite: false, depthTest: false })));
  },
  apply(r, item, d) {
    const o = item.obj;
    o.matrix.fromArray(d.matrix);
    const box = d.shape === 'box';
    if (box) o.matrix.multiply(scratch.makeScale(d.size[0] || 1, d.size[1] || 1, d.size[2] || 1));
    o.matrixWorldNeedsUpdate = true;
    o.geometry = GEOMETRY[d.shape] ?? insideSphere;
    o.material.depthTest = box;
    colourMesh(r, item, d, false);
    // Spheres nest round the viewer: the larger lies behind, so it is drawn first.
    o.renderOrder = box ? UI_ORDER / 2 + d.index : -Math.round(Math.hypot(d.matrix[0], d.matrix[1], d.matrix[2]) * 1000);
    // A surface's clip, if any, is put on by the clip's drawer, after this.
    if (o.material.map && !item.surfaceOf) {
      o.material.map = null;
      o.material.needsUpdate = true;
    }
    item.surfaceOf = null;
  },
  // Spheres nest round the viewer, so an opaque one hides every larger one: those are not drawn at
  // all, which on a software rasteriser is most of a frame's cost.
  finish(r, items) {
    spheres.length = 0;
    for (const item of items) if (item.kind === 'mesh' && item.obj.visible && item.d.shape !== 'box') spheres.push(item);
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
      if (opaque && item.d.shape === 'sphere') hidden = true;
    }
    spheres.length = 0;
  },
  dispose(r, item) {
    removeObject(r, item.obj);
  },
};
