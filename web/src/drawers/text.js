// A text label: its letters drawn on a canvas the size of its rectangle.
import * as THREE from 'three';
import { drawText } from '../text.js';
import { addFixed, placeUi, removeObject, uiMaterial, unitQuad } from './common.js';

const TEXT_PIXELS_PER_METRE = 640;
const H_ALIGN = { left: 'left', centre: 'center', right: 'right' };

export default {
  kind: 'text',
  fields: { text: ['str', 1], color: ['f32', 4], fontSize: ['f32', 1], alignX: ['enum', 1], alignY: ['enum', 1], width: ['f32', 1], height: ['f32', 1] },
  create(r, item) {
    item.canvas = document.createElement('canvas');
    item.texture = new THREE.CanvasTexture(item.canvas);
    item.obj = addFixed(r, new THREE.Mesh(unitQuad, uiMaterial({ map: item.texture })));
    item.drawn = { text: null, width: 0, height: 0, fontSize: 0, alignX: '', alignY: '', wrap: false, color: [0, 0, 0, 0] };
  },
  apply(r, item, d) {
    const o = item.obj;
    placeUi(o, d);
    const { text } = d;
    const wrap = r.view.has(d, 'wrap');
    const c = d.color;
    // Drawn again, and uploaded again, only when something it shows has changed.
    const was = item.drawn;
    if (text !== was.text || d.width !== was.width || d.height !== was.height || d.fontSize !== was.fontSize || d.alignX !== was.alignX || d.alignY !== was.alignY || wrap !== was.wrap || c[0] !== was.color[0] || c[1] !== was.color[1] || c[2] !== was.color[2] || c[3] !== was.color[3]) {
      Object.assign(was, { text, width: d.width, height: d.height, fontSize: d.fontSize, alignX: d.alignX, alignY: d.alignY, wrap });
      for (let i = 0; i < 4; i++) was.color[i] = c[i];
      drawText(item.canvas, { text, width: d.width, height: d.height, fontSize: d.fontSize, hAlign: H_ALIGN[d.alignX] ?? 'center', vAlign: d.alignY, wrap, color: c }, TEXT_PIXELS_PER_METRE);
      item.texture.needsUpdate = true;
    }
    o.material.opacity = d.alpha;
    o.visible = d.shown && d.alpha > 0 && text !== '';
  },
  dispose(r, item) {
    item.texture.dispose();
    removeObject(r, item.obj);
  },
};
