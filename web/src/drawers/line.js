// A line renderer: the scene's pointer, ending where the UI ray meets a control.
import * as THREE from 'three';
import { UI_ORDER, removeObject } from './common.js';

export default {
  kind: 'line',
  fields: { start: ['point', 3], end: ['point', 3], startColor: ['f32', 4], endColor: ['f32', 4], width: ['f32', 1] },
  create(r, item) {
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.Float32BufferAttribute(new Float32Array(6), 3));
    g.setAttribute('color', new THREE.Float32BufferAttribute(new Float32Array(6), 3));
    item.obj = new THREE.Line(g, new THREE.LineBasicMaterial({ vertexColors: true, transparent: true, depthTest: false }));
    item.obj.frustumCulled = false;
    item.obj.matrixAutoUpdate = false;
    r.scene.add(item.obj);
  },
  apply(r, item, d) {
    const o = item.obj;
    const pos = o.geometry.attributes.position.array;
    const col = o.geometry.attributes.color.array;
    for (let i = 0; i < 3; i++) {
      pos[i] = d.start[i];
      pos[3 + i] = d.end[i];
      col[i] = d.startColor[i];
      col[3 + i] = d.endColor[i];
    }
    const h = r.view.header;
    if (h.hit) for (let i = 0; i < 3; i++) pos[3 + i] = h.pointerHit[i];
    o.geometry.attributes.position.needsUpdate = true;
    o.geometry.attributes.color.needsUpdate = true;
    o.material.opacity = Math.max(d.startColor[3], d.endColor[3]) * d.alpha;
    // The scene's pointer leaves the head or a hand: outside a session the head's ray runs from
    // the middle of the view, where a line or ring would only hide what the mouse points at.
    o.visible = d.shown && r.immersive;
    o.renderOrder = UI_ORDER * 2;
  },
  dispose(r, item) {
    removeObject(r, item.obj, true);
  },
};
