// A button or toggle: a quad in the tint of its state; a toggle shows its state in a box at its
// left end, ticked when on.
import * as THREE from 'three';
import { addFixed, placeUi, removeObject, uiMaterial, unitQuad } from './common.js';

const corner = new THREE.Vector3();
const scratch = new THREE.Matrix4();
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
    checkBoxes[+on] = new THREE.CanvasTexture(c);
  }
  return checkBoxes[+on];
}

function placeCheckBox(r, item, d) {
  const box = item.box;
  box.visible = item.obj.visible && r.view.has(d, 'toggle');
  if (!box.visible) return;
  const w = d.width || 1;
  const h = d.height || 1;
  const side = 0.6 * Math.min(w, h);
  box.matrix.fromArray(d.matrix).multiply(scratch.compose(corner.set(-0.5 + (0.5 * Math.min(w, h)) / w, 0, 0), boxTurn, boxScale.set(side / w, side / h, 1)));
  box.matrixWorldNeedsUpdate = true;
  const on = r.view.has(d, 'isOn');
  if (box.material.map !== checkBox(on)) {
    box.material.map = checkBox(on);
    box.material.needsUpdate = true;
  }
  box.material.opacity = d.alpha;
  box.renderOrder = item.obj.renderOrder + 0.5;
}

export default {
  kind: 'control',
  fields: { tint: ['f32', 4], width: ['f32', 1], height: ['f32', 1] },
  create(r, item) {
    item.obj = addFixed(r, new THREE.Mesh(unitQuad, uiMaterial()));
    item.box = addFixed(r, new THREE.Mesh(unitQuad, uiMaterial({ map: checkBox(false) })));
    item.box.visible = false;
  },
  apply(r, item, d) {
    const o = item.obj;
    placeUi(o, d);
    const c = d.tint;
    o.material.color.setRGB(c[0], c[1], c[2]);
    o.material.opacity = c[3] * d.alpha;
    o.visible = d.shown && o.material.opacity > 0;
    placeCheckBox(r, item, d);
  },
  dispose(r, item) {
    removeObject(r, item.obj);
    removeObject(r, item.box);
  },
};
