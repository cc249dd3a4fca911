// The site's icons, drawn here rather than brought in: a headset's visor, white on the page's
// colour, kept inside the middle of the square so a launcher that crops it to a circle keeps it.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// How much of the pixel centred at (x, y) (in units of the icon's side) the visor covers: a
// rounded band with two round lenses cut out.
function cover(x, y) {
  const inRoundRect = (cx, cy, w, h, r) => {
    const dx = Math.max(Math.abs(x - cx) - (w / 2 - r), 0);
    const dy = Math.max(Math.abs(y - cy) - (h / 2 - r), 0);
    return dx * dx + dy * dy <= r * r;
  };
  const inCircle = (cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  if (!inRoundRect(0.5, 0.5, 0.62, 0.3, 0.1)) return inRoundRect(0.5, 0.5, 0.7, 0.08, 0.04) ? 1 : 0; // the strap
  if (inCircle(0.38, 0.5, 0.085) || inCircle(0.62, 0.5, 0.085)) return 0;
  if (inRoundRect(0.5, 0.62, 0.1, 0.12, 0.05)) return 0; // the nose
  return 1;
}

export function iconPng(size, background) {
  const bg = [1, 3, 5].map((i) => parseInt(background.slice(i, i + 2), 16));
  const fg = [240, 244, 248];
  const raw = Buffer.alloc((size * 3 + 1) * size);
  const samples = 4; // per axis, for smooth edges
  for (let py = 0; py < size; py++) {
    const row = py * (size * 3 + 1);
    raw[row] = 0; // no filter
    for (let px = 0; px < size; px++) {
      let covered = 0;
      for (let sy = 0; sy < samples; sy++)
        for (let sx = 0; sx < samples; sx++) covered += cover((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
      const a = covered / (samples * samples);
      for (let k = 0; k < 3; k++) raw[row + 1 + px * 3 + k] = Math.round(bg[k] + (fg[k] - bg[k]) * a);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
