// What a test may ask the page, as window.trainerPage: where a control is drawn, what the host
// logged and shows, the colours on screen. Nothing of the trainee's page depends on it.
import * as THREE from 'three';

export function testHook({ host, renderer, input, xr, frameTimes, framesRun, headset, reads, errors, log, setSpeed }) {
  const view = host.view;
  const find = (path, kind) => view.drawables.find((d) => d.path === path && (!kind || d.kind === kind));
  return {
    ready: true,
    syncEachFrame: false,
    errors,
    log,
    state: () => ({
      frame: view.header.frame,
      time: view.header.time,
      scene: view.header.sceneName,
      sceneRevision: view.header.sceneRevision,
      hoveredId: view.header.hoveredId,
      hit: view.header.hit ? Array.from(view.header.pointerHit) : null,
      presenting: renderer.gl.xr.isPresenting,
      framesRun: framesRun(),
      // Presses and releases the page holds for the host's next frames.
      inputQueued: input.queue.length + xr.queue.length,
      headsetOn: headset(),
      pointer: renderer.gl.xr.isPresenting ? { leftRemote: 'left', rightRemote: 'right', touchpad: 'touchpad' }[xr.lastActive] ?? 'none' : 'mouse',
      sounds: renderer.sounds.playing(),
      // The immersive session's display rate, and the rate the scripts asked for.
      frameRate: xr.session?.frameRate ?? null,
      refreshRate: view.header.refreshRate,
      confetti: [...renderer.items.values()].some((i) => i.kind === 'particles' && i.obj.visible),
    }),
    // The rectangle on screen (CSS pixels of the page) of the control, panel or text at `path`.
    controlScreenRect(path, kind = 'control') {
      const d = find(path, kind);
      if (!d || !d.shown) return null;
      const r = renderer.screenRect(d);
      if (!r) return null;
      const box = renderer.gl.domElement.getBoundingClientRect();
      return { x: r.x + box.left, y: r.y + box.top, width: r.width, height: r.height, alpha: d.alpha, interactable: view.has(d, 'interactable') };
    },
    control(path) {
      const d = find(path, 'control');
      if (!d) return null;
      return { shown: d.shown, interactable: view.has(d, 'interactable'), hovered: view.has(d, 'hovered'), pressed: view.has(d, 'pressed'), isOn: view.has(d, 'isOn'), tint: Array.from(d.tint), alpha: d.alpha, id: d.id };
    },
    // Every shown text: [{ path, text }].
    texts() {
      return view.drawables.filter((d) => d.kind === 'text' && d.shown && d.alpha > 0).map((d) => ({ path: d.path, text: d.text }));
    },
    records() {
      return view.drawables.map((d) => ({ id: d.id, kind: d.kind, path: d.path, shown: d.shown, alpha: d.alpha }));
    },
    videos() {
      const out = [];
      for (const [id, item] of renderer.items) {
        if (item.kind !== 'video' || !item.d) continue;
        const quality = item.clip?.el?.getVideoPlaybackQuality?.();
        // Frames the element decoded and put on screen.
        const framesShown = quality ? quality.totalVideoFrames - quality.droppedVideoFrames : 0;
        out.push({ id, path: item.d.path, framesShown, clip: item.d.clip, showing: item.showing ?? null, playing: view.has(item.d, 'playing'), prepared: view.has(item.d, 'prepared'), ready: item.clip?.ready ?? false, failed: item.clip?.failed ?? false, elementTime: item.clip?.el?.currentTime ?? null, position: item.d.position });
      }
      return out;
    },
    // Each sound's element: [{ id, url, starts, paused, loop, time }].
    audio: () => renderer.sounds.details(),
    // The centre of the element at `path` in the immersive session's reference space (the rig).
    centreInRig(path, kind = 'control') {
      const d = find(path, kind);
      if (!d) return null;
      const v = new THREE.Vector3(d.matrix[12], d.matrix[13], d.matrix[14]);
      renderer.rig.updateMatrixWorld(true);
      return v.applyMatrix4(new THREE.Matrix4().copy(renderer.rig.matrixWorld).invert()).toArray();
    },
    // Where the head is in the reference space (inside a session).
    headInRig: () => renderer.gl.xr.getCamera().position.toArray(),
    // Where a tracked controller is in the reference space, and which one is the pointer.
    controllers: () => xr.controllers.filter((c) => c.userData.source).map((c) => ({ handedness: c.userData.source.handedness, position: c.position.toArray(), active: c.userData.source === xr.active })),
    // The path of the clickable key whose label reads `label`, as the keyboard shortcuts find it.
    controlWithLabel(label) {
      const id = host.keyWithLabel(label);
      return id ? (view.drawables.find((d) => d.id === id)?.path ?? null) : null;
    },
    frameTimes: () => Array.from(frameTimes),
    // The mean colour (0-255 RGB) inside each rectangle (CSS pixels of the canvas) as drawn in the
    // next frame, read straight after drawing it.
    meanColours: (rects) => new Promise((resolve) => reads.push({ rects, resolve })),
    // Host seconds per real second from now on, as the `speed` parameter sets them at the start.
    setSpeed,
    enterVr: () => xr.enter(),
    exitVr: () => xr.exit(),
  };
}


// Answers the pending colour reads from the frame just drawn.
export function readBack(renderer, pending) {
  const gl = renderer.gl.getContext();
  const el = renderer.gl.domElement;
  const sx = el.width / (el.clientWidth || el.width);
  const sy = el.height / (el.clientHeight || el.height);
  for (const { rects, resolve } of pending) {
    resolve(rects.map((r) => {
      const x = Math.max(0, Math.round(r.x * sx));
      const w = Math.max(1, Math.min(el.width - x, Math.round(r.width * sx)));
      const h = Math.max(1, Math.round(r.height * sy));
      const y = Math.max(0, el.height - Math.round(r.y * sy) - h);
      const data = new Uint8Array(w * h * 4);
      gl.readPixels(x, y, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
      const sum = [0, 0, 0];
      for (let i = 0; i < data.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += data[i + k];
      return sum.map((v) => v / (w * h));
    }));
  }
}
