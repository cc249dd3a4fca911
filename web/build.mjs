// Bundles the trainee's page and the trainer's dashboard (under trainer/) into a site folder:
// node build.mjs OUTDIR (default: dist/).
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, 'dist'));
mkdirSync(out, { recursive: true });
const common = {
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  sourcemap: true,
  legalComments: 'linked',
  logLevel: 'warning',
};
const board = join(out, 'trainer');
mkdirSync(board, { recursive: true });
await Promise.all([
  build({ ...common, entryPoints: [join(here, 'src/main.js')], outfile: join(out, 'page.js') }),
  build({ ...common, entryPoints: [join(here, 'dashboard/main.js')], outfile: join(board, 'dashboard.js') }),
]);
for (const f of readdirSync(join(here, 'static'))) copyFileSync(join(here, 'static', f), join(out, f));
for (const f of ['index.html', 'dashboard.css']) copyFileSync(join(here, 'dashboard', f), join(board, f));
console.log(`page and dashboard bundled into ${out}`);
