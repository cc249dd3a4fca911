// A clip player: its clip on a video element of the page, shown on the mesh record it names as its
// surface, or a stand-in with the clip's name and position when there is no picture. Drawn after
// the meshes, so the surface's own colours are known.
import * as THREE from 'three';
import { ClipElement } from '../media.js';
import { drawClipStandIn } from '../text.js';
import { colourMesh } from './mesh.js';

function disposeVideo(clip, texture) {
  clip.dispose();
  texture?.dispose();
}

function dropOutgoing(item) {
  if (!item.outgoing) return;
  disposeVideo(item.outgoing.clip, item.outgoing.texture);
  item.outgoing = null;
}

export default {
  kind: 'video',
  late: true,
  fields: { clip: ['str', 1], videoFile: ['str', 1], position: ['f32', 1], length: ['f32', 1], playCount: ['u32', 1], surface: ['u32', 1] },
  create() {},
  apply(r, item, d) {
    const name = d.clip;
    const url = r.mediaUrl(item, d.videoFile);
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
    if (!r.view.has(d, 'prepared') && item.clip.ready) r.readyVideos.push(d.id);
    const playing = r.view.has(d, 'playing');
    const looping = r.view.has(d, 'looping');
    item.clip.follow(playing ? 'playing' : d.position > 0 ? 'paused' : 'stopped', d.position, looping, r.timeScale, d.playCount);
    const surface = r.items.get(d.surface);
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
    colourMesh(r, surface, surface.d, true);
    surface.surfaceOf = d.id;
  },
  dispose(r, item) {
    if (!item.clip) return;
    dropOutgoing(item);
    disposeVideo(item.clip, item.videoTexture);
    item.standInTexture?.dispose();
    item.clip = null;
    item.standIn = null;
  },
};
