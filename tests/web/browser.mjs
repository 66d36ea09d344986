// What the browser tests share: Debian's chromium started headless through puppeteer-core
// (no browser of its own is downloaded), WebGL on SwiftShader, a fresh profile each run; a
// static file server on 127.0.0.1; and the console lines of WebGL's complaints.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import puppeteer from 'puppeteer-core';

// CHROMIUM names the browser; otherwise the first chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to the browser to use)');
}

export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'texture-demo-chromium-'));
  const args = [
    '--headless=new',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root; as anyone else it stays on.
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    // Only the flags above: puppeteer's defaults include ones that turn GPU features off.
    ignoreDefaultArgs: true,
    protocolTimeout: 60000,
  });
  browser.on('disconnected', () => {
    try {
      // The browser's last writes may still be landing: a few tries.
      rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch {
      // a leftover profile in the temporary folder harms nothing
    }
  });
  return browser;
}

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

// Serves the files under root on 127.0.0.1, on a port of the system's choosing.
export async function serveFolder(root) {
  const server = createServer((request, response) => {
    const path = normalize(join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    let file = path;
    try {
      if (!(path + sep).startsWith(normalize(root + sep))) {
        throw new Error('outside');
      }
      if (statSync(file).isDirectory()) {
        file = join(file, 'index.html');
      }
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// WebGL's own complaints, as Chromium writes them to the console: "WebGL: INVALID_ENUM: ...",
// "[.WebGL-...] GL_INVALID_OPERATION: ...", and the note that it stopped writing them.
export function isWebGlComplaint(text) {
  return /WebGL: |GL_INVALID_|GL ERROR|too many errors/.test(text);
}

// Every console line of a page, with its type, in order.
export function recordConsole(page) {
  const lines = [];
  page.on('console', (message) => lines.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => lines.push({ type: 'pageerror', text: String(error) }));
  return lines;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
