// A picture in its rectangle: the content's image file, or, while it loads or when it will not, a
// card with the file's name.
import * as THREE from 'three';
import { addFixed, placeUi, removeObject, uiMaterial, unitQuad } from './common.js';

const loader = new THREE.TextureLoader();

function standIn(file) {
  const c = document.createElement('canvas');
  c.width = c.height = 128;
  const g = c.getContext('2d');
  g.fillStyle = '#e8ecf0';
  g.fillRect(0, 0, 128, 128);
  g.strokeStyle = '#5a6470';
  g.lineWidth = 4;
  g.strokeRect(2, 2, 124, 124);
  g.fillStyle = '#28323c';
  g.font = '16px sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(file.split('/').pop().replace(/\.[^.]*$/, ''), 64, 64, 120);
  return new THREE.CanvasTexture(c);
}

export default {
  kind: 'image',
  fields: { image: ['str', 1], color: ['f32', 4], width: ['f32', 1], height: ['f32', 1] },
  create(r, item) {
    item.obj = addFixed(r, new THREE.Mesh(unitQuad, uiMaterial()));
  },
  apply(r, item, d) {
    const o = item.obj;
    placeUi(o, d);
    const url = r.mediaUrl(item, d.image);
    if (url !== item.loading) {
      item.loading = url;
      item.texture?.dispose();
      item.texture = standIn(d.image);
      item.state = 'stand-in';
      o.material.map = item.texture;
      o.material.needsUpdate = true;
      if (url)
        loader.load(url, (texture) => {
          if (item.loading !== url || !item.obj) return texture.dispose();
          item.texture.dispose();
          item.texture = texture;
          item.state = 'image';
          o.material.map = texture;
          o.material.needsUpdate = true;
        }, undefined, () => {});
    }
    const c = d.color;
    o.material.color.setRGB(c[0], c[1], c[2]);
    o.material.opacity = c[3] * d.alpha;
    o.visible = d.shown && o.material.opacity > 0;
  },
  dispose(r, item) {
    item.texture?.dispose();
    removeObject(r, item.obj);
    item.obj = null;
  },
};
