// What the drawers share: the unit quad UI elements are drawn on, their material, and the draw
// order that puts the UI over the world.
import * as THREE from 'three';

export const UI_ORDER = 100000;
export const unitQuad = new THREE.PlaneGeometry(1, 1);

export function uiMaterial(extra = {}) {
  return new THREE.MeshBasicMaterial({ transparent: true, depthTest: false, depthWrite: false, side: THREE.DoubleSide, ...extra });
}

// Puts a UI element's quad where its record's matrix says, in scene order over the world.
export function placeUi(o, d) {
  o.matrix.fromArray(d.matrix);
  o.matrixWorldNeedsUpdate = true;
  o.renderOrder = UI_ORDER + d.index;
}

// Adds a drawn object to the scene, placed by the matrices the drawers set.
export function addFixed(r, obj) {
  obj.matrixAutoUpdate = false;
  r.scene.add(obj);
  return obj;
}

// Takes an item's object out of the scene and frees what it alone holds.
export function removeObject(r, obj, ownGeometry = false) {
  if (!obj) return;
  r.scene.remove(obj);
  obj.material.dispose();
  if (ownGeometry) obj.geometry.dispose();
}
