// Clips on video elements and sounds on audio elements. The host says what should play; these
// follow it, and tell when a clip's element can play through, which is when the host counts the
// clip as prepared.

const DRIFT = 0.35; // seconds a video may lag or lead the host's clip position before a seek

export class ClipElement {
  constructor(url) {
    this.url = url;
    this.failed = !url;
    this.prepared = false;
    this.wanted = 'stopped';
    this.framed = false;
    this.el = null;
    if (!url) return;
    const v = document.createElement('video');
    v.muted = true; // voice-overs and music are separate sounds
    v.playsInline = true;
    v.preload = 'auto';
    v.crossOrigin = 'anonymous';
    v.addEventListener('canplaythrough', () => {
      this.prepared = true;
    });
    if ('requestVideoFrameCallback' in v) v.requestVideoFrameCallback(() => (this.framed = true));
    // A file that will not load shows the clip's stand-in, and must not hold the clip up.
    v.addEventListener('error', () => {
      this.failed = true;
    });
    v.src = url;
    v.load();
    this.el = v;
  }

  // Whether the host may count the clip as prepared: its element can play through, or it has no
  // element to wait for (no file, or one that failed).
  get ready() {
    return this.prepared || this.failed;
  }

  // Whether the element has had a decoded frame: from then on its texture holds a picture, which
  // stays up while the element seeks, loops or catches up (below HAVE_CURRENT_DATA for a moment)
  // rather than the stand-in flashing in.
  get hasFrame() {
    if (!this.framed && this.el && this.el.readyState >= 2) this.framed = true;
    return this.framed;
  }

  // state: 'stopped' | 'paused' | 'playing'; time: the host's position in the clip (seconds);
  // a play starts over when playCount changes. The host's clip timing is the timeline: the
  // element is sought back to it when it drifts.
  follow(state, time, loop, rate, playCount) {
    const v = this.el;
    if (!v || this.failed) return;
    v.loop = !!loop;
    if (v.playbackRate !== rate) v.playbackRate = Math.min(16, Math.max(0.0625, rate));
    const d = v.duration;
    const target = Number.isFinite(d) && d > 0 ? (loop ? time % d : Math.min(time, d)) : time;
    const restarted = playCount !== this.playCount;
    this.playCount = playCount;
    if (state === 'playing') {
      // A file a little shorter than the clip's declared length waits at its end for the host.
      if (v.paused && (restarted || !(v.ended && !loop))) v.play().catch(() => {});
      if (v.readyState >= 1 && (restarted || Math.abs(v.currentTime - target) > DRIFT * Math.max(1, rate))) v.currentTime = target;
    } else {
      if (!v.paused) v.pause();
      if (v.readyState >= 1 && Math.abs(v.currentTime - target) > 0.05) v.currentTime = target;
    }
    this.wanted = state;
  }

  dispose() {
    if (this.el) {
      this.el.pause();
      this.el.removeAttribute('src');
      this.el.load();
    }
  }
}

// Audio elements may start only after a user gesture on some browsers: plays asked for before
// then are kept and started at the first gesture.
export class SoundBoard {
  constructor() {
    this.sounds = new Map(); // id -> { el, url, playCount }
    this.blocked = new Set();
    const unlock = () => {
      for (const s of this.blocked) s.el.play().catch(() => {});
      this.blocked.clear();
    };
    for (const type of ['pointerdown', 'keydown', 'touchstart']) window.addEventListener(type, unlock, { capture: true });
  }

  // playing: whether the source plays; playCount: rises with each play the host starts.
  follow(id, url, playing, loop, playCount, seen) {
    let s = this.sounds.get(id);
    if (!url) return;
    if (!s || s.url !== url) {
      s?.el.pause();
      const el = new Audio();
      el.preload = 'auto';
      el.src = url;
      s = { el, url, playCount: -1, wasPlaying: false, starts: 0 };
      this.sounds.set(id, s);
    }
    s.seen = seen;
    s.el.loop = !!loop;
    // A sound starts when the host starts it (a new play, or playing after not); one that has
    // come to its end is not started again while the host still counts it as playing.
    const start = playing && (!s.wasPlaying || s.playCount !== playCount);
    s.wasPlaying = playing;
    s.playCount = playCount;
    if (start) {
      s.starts++;
      s.el.currentTime = 0;
      s.el.play().catch(() => this.blocked.add(s));
    } else if (!playing) this.blocked.delete(s);
    if (!playing && !s.el.paused) {
      s.el.pause();
      s.el.currentTime = 0;
    }
  }

  // Stops the sounds whose sources left the view.
  sweep(seen) {
    for (const [id, s] of this.sounds) {
      if (s.seen !== seen) {
        s.el.pause();
        this.blocked.delete(s);
        this.sounds.delete(id);
      }
    }
  }

  playing() {
    const out = [];
    for (const s of this.sounds.values()) if (!s.el.paused) out.push(s.url);
    return out;
  }

  // Each sound's element as it stands: how often it was started from the beginning, and where it is.
  details() {
    const out = [];
    for (const [id, s] of this.sounds) out.push({ id, url: s.url, starts: s.starts, paused: s.el.paused, loop: s.el.loop, time: s.el.currentTime });
    return out;
  }
}
