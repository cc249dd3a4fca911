// Makes the site folder from the built pieces: each file the page loads named after its contents
// (so a browser keeps it for good), gzip and brotli copies beside the files that gain from them,
// the icons and web manifest that make the site installable, and the service worker that keeps
// the whole site for offline play. The source map goes to a folder of its own, beside the site.
//
//   node finish-site.mjs PARTS SITE MAPS
//
// PARTS holds index.html, page.css, page.js (with page.js.map), trainer.js, trainer.wasm,
// trainer.data, content/media/ and the dashboard in trainer/ (index.html, dashboard.css,
// dashboard.js with its map). SITE is made to hold the finished site and nothing else.
import { createHash } from 'node:crypto';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, unlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { build } from 'esbuild';
import { injectManifest } from 'workbox-build';
import { iconPng } from './icons.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [parts, site, maps] = process.argv.slice(2);
if (!parts || !site || !maps) {
  console.error('usage: node finish-site.mjs PARTS SITE MAPS');
  process.exit(2);
}

// What the site's files are called: "page.3f9a0c1b2d4e5f60.js". The server keeps any name of this
// form in browsers for a year.
const HASH_LENGTH = 16;
const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
const named = (name, bytes) => {
  const dot = name.lastIndexOf('.');
  return `${name.slice(0, dot)}.${digest(bytes).slice(0, HASH_LENGTH)}${name.slice(dot)}`;
};
const THEME = '#101418';

mkdirSync(site, { recursive: true });
mkdirSync(maps, { recursive: true });
const keep = new Set(); // every file of the finished site, relative to it

function put(rel, bytes) {
  const to = join(site, rel);
  keep.add(rel);
  // Named after their contents, files already there are already right.
  if (existsSync(to) && statSync(to).size === bytes.length && readFileSync(to).equals(bytes)) return;
  mkdirSync(dirname(to), { recursive: true });
  writeFileSync(to, bytes);
}

const read = (rel) => readFileSync(join(parts, rel));
const assets = {};
function hashed(rel, bytes = read(rel)) {
  const name = named(rel, bytes);
  put(name, bytes);
  assets[rel] = name;
  return name;
}

// A bundle under its new name. Its map is for developers: it stays out of the site, named after
// the bundle as built (the bundle's own name also covers the comment that points at the map).
function bundle(rel) {
  const mapped = new RegExp(`//# sourceMappingURL=${basename(rel).replaceAll('.', '\\.')}\\.map\\s*$`);
  const built = read(rel).toString('utf8');
  const mapName = `${named(rel, Buffer.from(built))}.map`;
  hashed(rel, Buffer.from(built.replace(mapped, `//# sourceMappingURL=${basename(mapName)}\n`)));
  mkdirSync(dirname(join(maps, mapName)), { recursive: true });
  writeFileSync(join(maps, mapName), read(`${rel}.map`));
  if (existsSync(join(parts, `${rel}.LEGAL.txt`))) put(`${rel}.LEGAL.txt`, read(`${rel}.LEGAL.txt`));
}

// ---- the module and the page
for (const f of ['trainer.wasm', 'trainer.data', 'trainer.js', 'page.css']) hashed(f);
bundle('page.js');

// ---- media, as the content names it
const media = [];
function copyTree(rel) {
  const from = join(parts, rel);
  if (!existsSync(from)) return;
  for (const entry of readdirSync(from, { withFileTypes: true })) {
    const sub = join(rel, entry.name);
    if (entry.isDirectory()) copyTree(sub);
    else if (entry.isFile()) {
      const to = join(site, sub);
      const s = statSync(join(parts, sub));
      keep.add(sub);
      media.push(sub);
      if (existsSync(to) && statSync(to).size === s.size && statSync(to).mtimeMs >= s.mtimeMs) continue;
      mkdirSync(dirname(to), { recursive: true });
      copyFileSync(join(parts, sub), to);
    }
  }
}
copyTree(join('content', 'media'));

// ---- installing: icons drawn here, and the manifest
const icons = [192, 512].map((size) => ({ size, name: hashed(`icons/icon-${size}.png`, iconPng(size, THEME)) }));
const manifest = {
  id: './',
  name: 'Trainer',
  short_name: 'Trainer',
  description: 'Job training in 360-degree video',
  start_url: './',
  scope: './',
  display: 'fullscreen',
  orientation: 'any',
  background_color: THEME,
  theme_color: THEME,
  icons: icons.flatMap(({ size, name }) => [
    { src: name, sizes: `${size}x${size}`, type: 'image/png', purpose: 'any' },
    { src: name, sizes: `${size}x${size}`, type: 'image/png', purpose: 'maskable' },
  ]),
};
put('manifest.webmanifest', Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`));

// ---- the page: its files by their new names, fetched early, and the site's version
const version = digest(Object.values(assets).join('\n') + media.map((m) => `${m}:${statSync(join(site, m)).size}:${digest(readFileSync(join(site, m)))}`).join('\n')).slice(0, HASH_LENGTH);
let html = read('index.html').toString('utf8');
const swap = (from, to) => {
  if (!html.includes(from)) throw new Error(`index.html has no ${from}`);
  html = html.replace(from, to);
};
swap('href="page.css"', `href="${assets['page.css']}"`);
swap('src="page.js"', `src="${assets['page.js']}"`);
swap('<link rel="icon" href="data:,">', [
  `<link rel="icon" type="image/png" sizes="192x192" href="${icons[0].name}">`,
  '<link rel="manifest" href="manifest.webmanifest">',
  `<meta name="theme-color" content="${THEME}">`,
  `<meta name="trainer-version" content="${version}">`,
  // The module is asked for as the page starts rather than once the page's script has run.
  `<link rel="preload" href="${assets['trainer.js']}" as="script">`,
  `<link rel="preload" href="${assets['trainer.wasm']}" as="fetch" crossorigin>`,
  `<link rel="preload" href="${assets['trainer.data']}" as="fetch" crossorigin>`,
].join('\n'));
const moduleFiles = { 'trainer.js': assets['trainer.js'], 'trainer.wasm': assets['trainer.wasm'], 'trainer.data': assets['trainer.data'] };
swap('<body ', `<body data-assets='${JSON.stringify(moduleFiles)}' `);
put('index.html', Buffer.from(html));

// ---- the trainers' dashboard, under trainer/: named like the page, but never kept for offline
// play (it is for signed-in trainers and reads the service)
const DASHBOARD = 'trainer';
hashed(join(DASHBOARD, 'dashboard.css'));
bundle(join(DASHBOARD, 'dashboard.js'));
{
  let board = read(join(DASHBOARD, 'index.html')).toString('utf8');
  for (const f of ['dashboard.css', 'dashboard.js']) {
    const attr = f.endsWith('.css') ? 'href' : 'src';
    if (!board.includes(`${attr}="${f}"`)) throw new Error(`${DASHBOARD}/index.html has no ${attr}="${f}"`);
    board = board.replace(`${attr}="${f}"`, `${attr}="${basename(assets[join(DASHBOARD, f)])}"`);
  }
  put(join(DASHBOARD, 'index.html'), Buffer.from(board));
}

// ---- drop what an earlier build left
function prune(rel = '') {
  for (const entry of readdirSync(join(site, rel), { withFileTypes: true })) {
    const sub = rel ? join(rel, entry.name) : entry.name;
    if (entry.isDirectory()) {
      prune(sub);
      if (!readdirSync(join(site, sub)).length) rmSync(join(site, sub), { recursive: true });
    } else if (!keep.has(sub) && !(sub.endsWith('.br') || sub.endsWith('.gz')) && sub !== 'sw.js') {
      unlinkSync(join(site, sub));
    }
  }
}
prune();

// ---- the service worker, with the list of every file and its revision
const swSource = join(mkdtempSync(join(tmpdir(), 'trainer-sw-')), 'sw.js');
await build({ entryPoints: [join(here, 'sw/sw.js')], outfile: swSource, bundle: true, minify: true, format: 'iife', target: 'es2022', logLevel: 'warning' });
const { count, size, warnings } = await injectManifest({
  swSrc: swSource,
  swDest: join(site, 'sw.js'),
  globDirectory: site,
  globPatterns: ['**/*'],
  globIgnores: ['sw.js', '**/*.br', '**/*.gz', `${DASHBOARD}/**`],
  // Files named after their contents need no revision of their own.
  dontCacheBustURLsMatching: new RegExp(`\\.[0-9a-f]{${HASH_LENGTH}}\\.`),
  maximumFileSizeToCacheInBytes: 512 * 1024 * 1024,
});
for (const w of warnings) console.warn(`service worker: ${w}`);
rmSync(dirname(swSource), { recursive: true, force: true });
keep.add('sw.js');

// ---- compressed copies of what compresses (media is compressed already)
const COMPRESS = /\.(js|wasm|data|css|html|webmanifest|svg|txt|json)$/;
for (const rel of keep) {
  const plainPath = join(site, rel);
  if (!COMPRESS.test(rel)) continue;
  const bytes = readFileSync(plainPath);
  for (const [suffix, pack] of [
    ['.br', (b) => brotliCompressSync(b, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: b.length } })],
    ['.gz', (b) => gzipSync(b, { level: 9 })],
  ]) {
    const copy = plainPath + suffix;
    // A named file's copy is right if it is there; the others are made again.
    if (assetsHas(rel) && existsSync(copy)) continue;
    const packed = pack(bytes);
    if (packed.length < bytes.length * 0.9) writeFileSync(copy, packed);
    else if (existsSync(copy)) unlinkSync(copy);
  }
}
// Copies of files that are gone go too.
(function pruneCopies(rel = '') {
  for (const entry of readdirSync(join(site, rel), { withFileTypes: true })) {
    const sub = rel ? join(rel, entry.name) : entry.name;
    if (entry.isDirectory()) pruneCopies(sub);
    else if ((sub.endsWith('.br') || sub.endsWith('.gz')) && !keep.has(sub.slice(0, -3))) unlinkSync(join(site, sub));
  }
})();

console.log(`site finished in ${site}: version ${version}, ${count} files kept for offline play (${(size / 1048576).toFixed(1)} MB)`);

function assetsHas(rel) {
  return Object.values(assets).includes(rel.split(sep).join('/'));
}
