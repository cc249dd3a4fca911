// A sprite renderer: the scene's reticle, a ring, drawn in a session only (at the desktop the
// mouse points).
import * as THREE from 'three';
import { UI_ORDER, addFixed, removeObject, uiMaterial } from './common.js';

export default {
  kind: 'reticle',
  fields: { sprite: ['str', 1], color: ['f32', 4] },
  create(r, item) {
    item.obj = addFixed(r, new THREE.Mesh(new THREE.RingGeometry(0.35, 0.5, 32), uiMaterial()));
  },
  apply(r, item, d) {
    const o = item.obj;
    o.matrix.fromArray(d.matrix);
    o.matrixWorldNeedsUpdate = true;
    o.material.color.setRGB(d.color[0], d.color[1], d.color[2]);
    o.material.opacity = d.color[3] * d.alpha;
    o.visible = d.shown && r.immersive && o.material.opacity > 0;
    o.renderOrder = UI_ORDER * 2 + 1;
    if (o.visible) r.reticleShown = true;
  },
  dispose(r, item) {
    removeObject(r, item.obj, true);
  },
};
