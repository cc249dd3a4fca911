// Text drawn into a canvas, in the label's rectangle, with its font size, alignment and wrapping.

const FONT = 'system-ui, "DejaVu Sans", "Liberation Sans", Arial, sans-serif';

// Splits text into lines that fit `width` pixels: explicit line feeds always, words when wrapping.
export function wrapLines(ctx, text, width, wrap) {
  const out = [];
  for (const para of String(text).split('\n')) {
    if (!wrap) {
      out.push(para);
      continue;
    }
    let line = '';
    for (const word of para.split(' ')) {
      const next = line ? `${line} ${word}` : word;
      if (line && ctx.measureText(next).width > width) {
        out.push(line);
        line = word;
      } else line = next;
    }
    out.push(line);
  }
  return out;
}

function cssColor(c) {
  const b = (v) => Math.round(Math.min(1, Math.max(0, v)) * 255);
  return `rgba(${b(c[0])},${b(c[1])},${b(c[2])},${Math.min(1, Math.max(0, c[3]))})`;
}

// Draws `text` on `canvas`, sized to the rectangle (in canvas units) at `pixelsPerUnit`.
// align: horizontal 'left' | 'center' | 'right', vertical 'top' | 'middle' | 'bottom'.
export function drawText(canvas, { text, width, height, fontSize, hAlign, vAlign, wrap, color }, pixelsPerUnit) {
  const w = Math.max(1, Math.min(2048, Math.ceil(width * pixelsPerUnit)));
  const h = Math.max(1, Math.min(2048, Math.ceil(height * pixelsPerUnit)));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  const px = Math.max(1, fontSize * (w / Math.max(width, 1e-6)));
  ctx.font = `${px}px ${FONT}`;
  ctx.fillStyle = cssColor(color);
  ctx.textBaseline = 'middle';
  ctx.textAlign = hAlign;
  const lines = wrapLines(ctx, text, w, wrap);
  const lineHeight = px * 1.2;
  const total = lineHeight * lines.length;
  let y = vAlign === 'top' ? lineHeight / 2 : vAlign === 'bottom' ? h - total + lineHeight / 2 : (h - total) / 2 + lineHeight / 2;
  const x = hAlign === 'left' ? 0 : hAlign === 'right' ? w : w / 2;
  for (const line of lines) {
    ctx.fillText(line, x, y);
    y += lineHeight;
  }
}

// The stand-in for a clip without a playable video: its name and running time on an
// equirectangular canvas, large at the front (the image centre) and repeated around.
export function drawClipStandIn(canvas, name, seconds, length) {
  const w = 2048;
  const h = 1024;
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext('2d');
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  ctx.fillStyle = `hsl(${hash % 360}, 35%, 28%)`;
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = 'rgba(255,255,255,0.35)';
  ctx.fillRect(0, h / 2 - 1, w, 2);
  const time = `${formatTime(seconds)} / ${formatTime(length)}`;
  ctx.fillStyle = '#fff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const [x, big] of [[w / 2, true], [0, false], [w / 4, false], [(3 * w) / 4, false], [w, false]]) {
    ctx.font = `bold ${big ? 40 : 24}px ${FONT}`;
    ctx.fillText(name, x, h / 2 - (big ? 150 : 40));
    ctx.font = `${big ? 30 : 18}px ${FONT}`;
    ctx.fillText(time, x, h / 2 + (big ? 150 : 40));
  }
}

export function formatTime(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
