// The view layout the site's own module publishes, read in a node of its own (node's fetch must
// stay out of the way of the module loading its .wasm), so a stand-in module can lay out its
// records exactly as the real one does.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

const READ = `
const site = process.argv[1];
const path = require('node:path');
require(path.join(site, 'trainer.js'))({ locateFile: (f) => path.join(site, f), print() {}, printErr() {} })
  .then((m) => process.stdout.write(m.UTF8ToString(m._trainer_view_layout())));
`;

export function realLayout() {
  // The module under its own names: the finished site renames it after its contents.
  const dir = process.env.TRAINER_MODULE_DIR ?? process.env.TRAINER_SITE_DIR;
  const site = dir && resolve(dir);
  if (!site || !existsSync(join(site, 'trainer.js'))) throw new Error('TRAINER_MODULE_DIR names no built module with trainer.js (build the web preset)');
  return JSON.parse(execFileSync(process.execPath, ['--no-experimental-fetch', '-e', READ, site], { encoding: 'utf8' }));
}
