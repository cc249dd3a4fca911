// Charts on Chart.js, registered piece by piece so the bundle carries only what is drawn.
import { BarController, BarElement, CategoryScale, Chart, LinearScale, LineController, LineElement, PointElement, Tooltip } from 'chart.js';

Chart.register(BarController, BarElement, CategoryScale, LinearScale, LineController, LineElement, PointElement, Tooltip);

const live = new Set();

function colours() {
  const s = getComputedStyle(document.documentElement);
  const v = (name) => s.getPropertyValue(name).trim();
  return { text: v('--text'), muted: v('--muted'), line: v('--line'), accent: v('--accent'), right: v('--right'), wrong: v('--wrong') };
}

function base(c, { xTitle, yTitle, horizontal = false } = {}) {
  const axis = (title) => ({
    ticks: { color: c.muted, precision: 0 },
    grid: { color: c.line },
    title: title ? { display: true, text: title, color: c.muted } : undefined,
  });
  const options = {
    animation: false,
    responsive: true,
    maintainAspectRatio: false,
    indexAxis: horizontal ? 'y' : 'x',
    plugins: { legend: { display: false }, tooltip: { enabled: true } },
    scales: { x: { ...axis(xTitle), beginAtZero: horizontal }, y: { ...axis(yTitle), beginAtZero: !horizontal } },
  };
  // Every answer keeps its label: the chart is made tall enough for them all.
  if (horizontal) options.scales.y.ticks.autoSkip = false;
  return options;
}

// A chart in a fresh canvas inside `holder`; `label` is what a screen reader hears of it.
function make(holder, label, config) {
  const canvas = document.createElement('canvas');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', label);
  holder.replaceChildren(canvas);
  const chart = new Chart(canvas, config);
  live.add(chart);
  return chart;
}

export function barChart(holder, label, { labels, values, colour, xTitle, yTitle, horizontal }) {
  const c = colours();
  return make(holder, label, {
    type: 'bar',
    data: { labels, datasets: [{ data: values, backgroundColor: colour?.(c) ?? c.accent }] },
    options: base(c, { xTitle, yTitle, horizontal }),
  });
}

// Points over time: `points` are { x: ms since 1970, y }.
export function timeChart(holder, label, { points, yTitle, format }) {
  const c = colours();
  const options = base(c, { yTitle });
  options.scales.x = { type: 'linear', ticks: { color: c.muted, maxTicksLimit: 6, callback: (v) => format(v) }, grid: { color: c.line } };
  options.plugins.tooltip.callbacks = { title: (items) => format(items[0].parsed.x) };
  return make(holder, label, {
    type: 'line',
    data: { datasets: [{ data: points, borderColor: c.accent, backgroundColor: c.accent, pointRadius: 4, tension: 0 }] },
    options,
  });
}

// Charts whose canvas has left the page are let go.
export function dropDetached() {
  for (const chart of live) {
    if (!chart.canvas?.isConnected) {
      chart.destroy();
      live.delete(chart);
    }
  }
}

export const chartCount = () => live.size;
