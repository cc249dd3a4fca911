// The site over https from `trainer serve`, as a headset on the network reaches it (a host name
// that is not this machine's loopback name): with a certificate of the trainer's own and with
// the one the program makes, the origin is secure, so the immersive session is offered and the
// site is kept for offline play; over plain http it is neither. The QR code the trainers' pages
// show decodes to the site's address.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactDir, iwerScript, launch, open, until } from './support/browser.mjs';
import { serveProgram } from './support/program.mjs';

const site = process.env.TRAINER_SITE_DIR;
const work = mkdtempSync(join(tmpdir(), 'trainer-secure-'));
const cleanup = [];
after(async () => {
  for (const f of cleanup.reverse()) await f();
  rmSync(work, { recursive: true, force: true });
});

// What Chromium is told to trust: the SHA-256 of a certificate's public key.
const spki = (pem) => createHash('sha256').update(new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' })).digest('base64');

async function browserFor(name, trusted) {
  const args = [`--host-resolver-rules=MAP ${name} 127.0.0.1`];
  if (trusted) args.push(`--ignore-certificate-errors-spki-list=${trusted}`);
  const chromium = await launch({ width: 640, height: 400, args });
  cleanup.push(() => chromium.close());
  return chromium.browser;
}

async function startServer(args) {
  assert.ok(site && existsSync(join(site, 'index.html')), 'TRAINER_SITE_DIR names the finished site (the web preset builds it)');
  const server = await serveProgram(['--site', site, '--port', '0', ...args]);
  cleanup.push(() => server.stop());
  return server;
}

// The page at `url` with the emulated headset: what the origin allows, and whether a session
// starts.
async function visit(browser, url, iwer) {
  const encodings = {};
  const { page, problems } = await open(browser, url, {
    before: async (p) => {
      p.on('response', (r) => (encodings[new URL(r.url()).pathname] = r.headers()['content-encoding'] ?? ''));
      // The browser's own answer first, before the emulator takes over.
      await p.evaluateOnNewDocument(() => {
        window.nativeXr = 'xr' in navigator;
      });
      if (iwer) await p.evaluateOnNewDocument(iwer);
    },
  });
  const origin = await page.evaluate(() => ({ secure: window.isSecureContext, xr: window.nativeXr, workers: 'serviceWorker' in navigator }));
  return { page, problems, origin, encodings };
}

async function immersive(page) {
  await until(page, () => !document.getElementById('enter-vr').hidden, null, { what: '"Enter VR" to be offered' });
  await page.click('#enter-vr');
  await until(page, () => window.trainerPage.state().presenting, null, { what: 'the immersive session' });
  await until(page, async () => (await window.trainerPage.offline()).complete, null, { timeout: 180000, what: 'the site to be kept for offline play' });
}

test('a certificate of the trainer\'s own: a secure origin, and plain http is none', async () => {
  const cert = join(work, 'cert.pem');
  const key = join(work, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=trainer.test', '-addext', 'subjectAltName=DNS:trainer.test', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const server = await startServer(['--data-dir', join(work, 'own'), '--tls-cert', cert, '--tls-key', key]);
  await server.printed(new RegExp(`TLS: ${cert} \\(valid until \\d{4}-\\d\\d-\\d\\d\\), for trainer\\.test`));
  const port = new URL(server.url).port;
  const browser = await browserFor('trainer.test', spki(readFileSync(cert, 'utf8')));
  const { page, problems, origin, encodings } = await visit(browser, `https://trainer.test:${port}/?keepAfter=0`, await iwerScript());
  assert.deepEqual(origin, { secure: true, xr: true, workers: true });
  await immersive(page);
  // The module came in its brotli copy.
  const wasm = Object.keys(encodings).find((p) => /^\/trainer\.[0-9a-f]{16}\.wasm$/.test(p));
  assert.equal(encodings[wasm], 'br');
  assert.deepEqual(problems, []);

  const plain = await startServer(['--data-dir', join(work, 'plain')]);
  const { page: insecure, origin: none } = await visit(browser, `http://trainer.test:${new URL(plain.url).port}/`, null);
  assert.deepEqual(none, { secure: false, xr: false, workers: false });
  assert.equal(await insecure.evaluate(() => document.getElementById('enter-vr').hidden), true);
});

test('the machine\'s own certificate, trusted once by its authority; the QR code reads as the address', async (t) => {
  const name = hostname();
  const data = join(work, 'self');
  const server = await startServer(['--data-dir', data, '--tls-self-signed']);
  const printed = await server.printed(/SHA-256 fingerprint\n/);
  if (!/^[a-z0-9-]+$/i.test(name) || name === 'localhost' || !printed.includes(`, ${name},`)) {
    t.skip(`this machine's host name (${name}) is not one a browser can be sent to`);
    return;
  }
  const port = new URL(server.url).port;
  const browser = await browserFor(name, spki(readFileSync(join(data, 'tls-authority.pem'), 'utf8')));
  const { page, problems, origin } = await visit(browser, `https://${name}:${port}/?keepAfter=0`, await iwerScript());
  assert.deepEqual(origin, { secure: true, xr: true, workers: true });
  await immersive(page);
  assert.deepEqual(problems, []);

  const { address } = await page.evaluate(async () => (await fetch('/api/site')).json());
  assert.equal(address, server.url);
  const code = await browser.newPage();
  await code.goto(`https://${name}:${port}/api/site/qr.svg`);
  const shot = join(artifactDir(), 'site-qr.png');
  writeFileSync(shot, await code.screenshot({ type: 'png' }));
  assert.equal(execFileSync('zbarimg', ['--quiet', '--raw', shot], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(), address);
});
