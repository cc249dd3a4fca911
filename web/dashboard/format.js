// Pure helpers of the dashboard: the filters as the read API takes them, times as a trainer reads
// them, and histogram bins.

export const MODULES = { tamwick: 'Restaurant', interview: 'Interview', itemselection: 'Item selection' };
export const moduleName = (m) => MODULES[m] ?? m;

// A local calendar day ("2026-03-01") as the UTC instant its midnight is, in the API's form.
// `nextDay` gives the midnight that ends it, since the API's "to" is exclusive for an instant.
export function localMidnight(day, nextDay = false) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day ?? '');
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + (nextDay ? 1 : 0));
  return d.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// The API's query of a set of filters ({ module, from, to, initials }); empty ones are left out.
export function filterQuery(filters) {
  const q = new URLSearchParams();
  if (filters.module) q.set('module', filters.module);
  const from = localMidnight(filters.from);
  const to = localMidnight(filters.to, true);
  if (from) q.set('from', from);
  if (to) q.set('to', to);
  if (filters.initials?.trim()) q.set('initials', filters.initials.trim());
  return q;
}

const pad = (n) => String(n).padStart(2, '0');

export function shortTime(iso) {
  const d = new Date(iso);
  return `${pad(d.getDate())}/${pad(d.getMonth() + 1)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function longTime(iso) {
  const d = new Date(iso);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export const mmss = (seconds) => `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;

export const percent = (share) => (share == null ? '–' : `${Math.round(share * 100)}%`);

// Bins [value, count] pairs into at most `most` bins of a whole width, covering every value.
// Each bin is { from, to (exclusive), count }.
export function bins(pairs, most = 20) {
  if (!pairs.length) return [];
  let low = Infinity;
  let high = -Infinity;
  for (const [v] of pairs) {
    low = Math.min(low, v);
    high = Math.max(high, v);
  }
  const width = Math.max(1, Math.ceil((high - low + 1) / most));
  const out = [];
  for (let from = low; from <= high; from += width) out.push({ from, to: from + width, count: 0 });
  for (const [v, n] of pairs) out[Math.floor((v - low) / width)].count += n;
  return out;
}

// A chart label in lines of about `width` characters, broken between words.
export function wrap(text, width = 22) {
  const lines = [];
  let line = '';
  for (const word of String(text).split(/\s+/).filter(Boolean)) {
    if (line && line.length + 1 + word.length > width) {
      lines.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  if (line || !lines.length) lines.push(line);
  return lines;
}
