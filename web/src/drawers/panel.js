// A panel group: a quad in its rectangle, in the colour the host gives it.
import * as THREE from 'three';
import { addFixed, placeUi, removeObject, uiMaterial, unitQuad } from './common.js';

// How much faster than its group's alpha a panel fades: it covers what lies behind it before its
// controls and texts show, and until after they have gone, so a clip's picture never shows
// through a question as it forms.
const PANEL_LEAD = 3;

export default {
  kind: 'panel',
  fields: { color: ['f32', 4], width: ['f32', 1], height: ['f32', 1] },
  create(r, item) {
    item.obj = addFixed(r, new THREE.Mesh(unitQuad, uiMaterial()));
  },
  apply(r, item, d) {
    const o = item.obj;
    placeUi(o, d);
    const c = d.color;
    o.material.color.setRGB(c[0], c[1], c[2]);
    o.material.opacity = c[3] * Math.min(1, d.alpha * PANEL_LEAD);
    o.visible = d.shown && o.material.opacity > 0;
  },
  dispose(r, item) {
    removeObject(r, item.obj);
  },
};
