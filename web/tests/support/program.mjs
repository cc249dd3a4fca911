// `trainer serve` as a trainer runs it, for the browser tests that need the program itself: its
// https, its compressed and named files, and the results service behind the site.
import { spawn } from 'node:child_process';
import { trainerBin } from './service.mjs';

// Starts `trainer serve ARGS` and waits for the line that gives its address; resolves to
// { url, output, stop }. `output()` is everything it printed so far.
export function serveProgram(args, { timeout = 60000 } = {}) {
  const child = spawn(trainerBin(), ['serve', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`trainer serve printed no address:\n${out}\n${err}`)), timeout);
    const look = () => {
      const m = /^Serving .* at (\S+) \(Ctrl-C stops\)/m.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.stdout.off('data', look);
      resolve({
        url: m[1],
        output: () => out,
        // Resolves to the output once it matches `pattern` (what serve prints after its address).
        printed: async (pattern, ms = 10000) => {
          for (const end = Date.now() + ms; !pattern.test(out); await new Promise((r) => setTimeout(r, 20)))
            if (Date.now() > end) throw new Error(`trainer serve did not print ${pattern}:\n${out}`);
          return out;
        },
        errors: () => err,
        // Ctrl-C, then its exit code.
        stop: async () => {
          if (child.exitCode === null) child.kill('SIGINT');
          return exited;
        },
      });
    };
    child.stdout.on('data', look);
    exited.then((code) => {
      clearTimeout(timer);
      reject(new Error(`trainer serve ended (${code}) before it served:\n${out}\n${err}`));
    });
  });
}
