// A particle effect: a burst of paper squares that fly up, fall and fade, each time it plays.
import * as THREE from 'three';
import { UI_ORDER, removeObject } from './common.js';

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

export default {
  kind: 'particles',
  fields: { playCount: ['u32', 1] },
  create(r, item) {
    item.obj = new Confetti();
    r.scene.add(item.obj);
  },
  apply(r, item, d, dt) {
    const o = item.obj;
    o.position.set(d.matrix[12], d.matrix[13], d.matrix[14]);
    // Seen first with plays counted: it played as its scene began.
    if (d.playCount !== (item.playCount ?? 0) && d.shown) o.burst();
    item.playCount = d.playCount;
    o.step(dt);
  },
  dispose(r, item) {
    removeObject(r, item.obj, true);
  },
};
