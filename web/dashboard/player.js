// A run's recording played again in the trainee page's renderer, by the same module that ran it:
// play, pause, speed, and a seek that replays from the start at full speed in the module and then
// draws. The pointer's ray and what it hit are drawn over the scene; the time line marks the
// moments the trainee answered. Loaded only when a run view has a recording to show.
import * as THREE from 'three';
import { loadHost } from '../src/host.js';
import { Renderer } from '../src/renderer.js';

export const SPEEDS = [0.5, 1, 2, 4, 8];
const MAX_STEP = 0.1; // seconds of wall time a frame may cover: a hidden tab does not race ahead

// One module for every run the dashboard plays: it is large, and only one replay runs at a time.
let hostPromise = null;
const theHost = (base, assets) => (hostPromise ??= loadHost({ base, assets, print: () => {}, printErr: () => {} }));

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === null || v === undefined || v === false) continue;
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  e.append(...children.flat().filter((c) => c !== null && c !== undefined));
  return e;
}

const clock = (s) => {
  const whole = Math.max(0, s);
  return `${Math.floor(whole / 60)}:${(whole % 60).toFixed(1).padStart(4, '0')}`;
};

// Plays `bytes` (the recording) inside `container`; `base` is the site's root as seen from the page.
// `assets` names the module's files as the site names them (see loadHost).
export async function mountPlayer(container, bytes, { base = '../', media = '../content/', assets = {} } = {}) {
  const host = await theHost(base, assets);
  const m = host.mod;
  const at = m._malloc(bytes.length);
  m.HEAPU8.set(bytes, at);
  const opened = host.withStrings(['/content'], (dir) => m._trainer_replay_open(at, bytes.length, dir));
  m._free(at);
  if (opened !== 0) throw new Error(`This recording cannot be played: ${m.UTF8ToString(m._trainer_last_error())}`);
  const json = (ptr) => JSON.parse(m.UTF8ToString(ptr));
  let state = json(m._trainer_replay_state());
  const duration = state.duration;
  const marks = json(m._trainer_replay_marks());

  const canvas = el('canvas', { class: 'replay-canvas', 'aria-label': 'The run as the trainee saw it' });
  const play = el('button', { type: 'button', id: 'replay-play' }, 'Play');
  const speed = el('select', { id: 'replay-speed', 'aria-label': 'Speed' }, SPEEDS.map((s) => el('option', { value: String(s), selected: s === 1 }, `${s}x`)));
  const seek = el('input', { type: 'range', id: 'replay-seek', min: '0', max: String(duration), step: 'any', value: '0', 'aria-label': 'Time in the run' });
  const time = el('span', { id: 'replay-time', class: 'num' });
  const behind = el('input', { type: 'checkbox', id: 'replay-behind' });
  const status = el('p', { id: 'replay-status', class: 'note', 'aria-live': 'polite' });
  const pointing = el('p', { id: 'replay-pointing', class: 'note' });
  const line = el(
    'div',
    { class: 'replay-marks', role: 'list', 'aria-label': 'Answers on the time line' },
    marks.map((k) =>
      el(
        'button',
        {
          type: 'button',
          role: 'listitem',
          class: k.answer ? 'mark answer' : 'mark',
          style: `left: ${(100 * k.time) / Math.max(duration, 1e-9)}%`,
          title: `${clock(k.time)} ${k.control}`,
          'aria-label': `${k.answer ? 'Answer' : 'Click'} at ${clock(k.time)}: ${k.control}`,
          'data-time': String(k.time),
          onclick: () => goTo(k.time),
        },
      ),
    ),
  );
  container.replaceChildren(
    el('div', { class: 'replay-stage' }, canvas),
    el('div', { class: 'replay-controls' }, play, speed, el('div', { class: 'replay-line' }, seek, line), time),
    el('p', {}, el('label', {}, behind, ' Watch from behind the trainee (the ray shows)')),
    pointing,
    status,
  );

  const renderer = new Renderer(canvas, host.view, media);
  renderer.gl.xr.enabled = false;
  // The ray as the host saw it, from its origin to what it hit (or on, into the distance).
  const rayGeometry = new THREE.BufferGeometry().setAttribute('position', new THREE.Float32BufferAttribute(6, 3));
  const ray = new THREE.Line(rayGeometry, new THREE.LineBasicMaterial({ color: 0xffd23c, depthTest: false, transparent: true }));
  ray.renderOrder = 1e7;
  ray.frustumCulled = false;
  renderer.scene.add(ray);
  const resize = () => {
    const w = canvas.clientWidth || 640;
    renderer.resize(w, Math.round((w * 9) / 16));
  };
  resize();
  window.addEventListener('resize', resize);

  let playing = false;
  let shown = 0; // the run's time drawn now
  let last = null;
  let ended = false;
  const draw = (dt = 0) => {
    const drawables = host.view.read(m._trainer_view());
    state = json(m._trainer_replay_state());
    const h = host.view.header;
    // Where the trainee's head was (or the host's viewpoint of a scene without a camera).
    renderer.rig.matrix.fromArray(h.camera);
    renderer.rig.matrixWorldNeedsUpdate = true;
    renderer.camera.position.set(0, behind.checked ? 0.25 : 0, behind.checked ? 0.9 : 0);
    renderer.camera.quaternion.identity();
    renderer.rig.updateMatrixWorld(true);
    renderer.update(drawables, dt);
    const p = state.pointer;
    ray.visible = !!p;
    if (p) {
      const to = h.hit ? Array.from(h.pointerHit) : [p.origin[0] + 4 * p.direction[0], p.origin[1] + 4 * p.direction[1], -(p.origin[2] + 4 * p.direction[2])];
      rayGeometry.attributes.position.array.set([h.pointerOrigin[0], h.pointerOrigin[1], h.pointerOrigin[2], ...to]);
      rayGeometry.attributes.position.needsUpdate = true;
      ray.material.color.set(p.down ? 0xff5a3c : 0xffd23c);
    }
    renderer.render();
    seek.value = String(shown);
    time.textContent = `${clock(shown)} / ${clock(duration)}`;
    pointing.textContent = state.hit?.control ? `Pointing at ${state.hit.control}` : 'Pointing at nothing';
    container.dataset.time = String(state.time);
    container.dataset.played = String(state.played);
    container.dataset.verdict = state.verdict;
    container.dataset.ray = ray.visible ? 'shown' : 'none';
    container.dataset.hit = state.hit?.control ?? '';
    if (state.verdict === 'matched') status.textContent = 'Played to its end, with the outcome that was recorded.';
    else if (state.verdict !== 'playing') status.textContent = `The replay departs from the recording: ${state.message}`;
    else status.textContent = '';
  };
  const to = (t) => {
    shown = Math.min(duration, Math.max(0, t));
    ended = m._trainer_replay_to(shown) !== 0;
  };
  function goTo(t) {
    to(t);
    draw();
  }
  const setPlaying = (on) => {
    playing = on;
    play.textContent = on ? 'Pause' : 'Play';
    container.dataset.playing = String(on);
  };
  play.addEventListener('click', () => {
    if (!playing && (ended || shown >= duration)) to(0);
    setPlaying(!playing);
  });
  seek.addEventListener('input', () => goTo(Number(seek.value)));
  behind.addEventListener('change', () => draw());

  const frame = (now) => {
    if (!container.isConnected) {
      // The view was left: let go of what it drew and of its sounds.
      renderer.update([], 0);
      renderer.gl.dispose();
      window.removeEventListener('resize', resize);
      return;
    }
    const dt = last === null ? 0 : Math.min(MAX_STEP, (now - last) / 1000);
    last = now;
    if (playing) {
      const x = Number(speed.value);
      renderer.timeScale = x;
      to(shown + dt * x);
      if (ended || shown >= duration) setPlaying(false);
      draw(dt * x);
    }
    requestAnimationFrame(frame);
  };
  to(0);
  draw();
  setPlaying(false);
  container.dataset.ready = 'true';
  container.dataset.duration = String(duration);
  requestAnimationFrame(frame);
}
