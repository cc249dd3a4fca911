// A sound source: played on an audio element of the page's sound board.
export default {
  kind: 'sound',
  fields: { file: ['str', 1], playCount: ['u32', 1] },
  create() {},
  apply(r, item, d) {
    r.sounds.follow(d.id, r.mediaUrl(item, d.file), d.shown && r.view.has(d, 'playing'), r.view.has(d, 'looping'), d.playCount, r.frame);
  },
  dispose() {},
};
