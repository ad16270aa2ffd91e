// What the browser tests share: a small HTTP server for the built site, one
// headless Chromium for the whole run, and a page per test in a browser
// context of its own, so each test starts with an empty program store. The
// tests run on the build that KIPLO_WEB_BUILD names: "threads" (the default),
// served with the headers that isolate the page, or "asyncify", served
// without them.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
export const root = path.resolve(here, '../..');
export const site = process.env.KIPLO_SITE || path.join(root, 'build-web/site');
// puppeteer-core is installed into a build folder, not beside the tests.
const modules = process.env.KIPLO_WEB_NODE_MODULES || path.join(root, 'build-web/test-npm/node_modules');
const puppeteer = createRequire(path.join(modules, 'x.js'))('puppeteer-core');

export const webBuild = process.env.KIPLO_WEB_BUILD || 'threads';
if (!['threads', 'asyncify'].includes(webBuild)) throw new Error(`no web build ${webBuild}`);

// The headers that make a page cross-origin isolated.
export const ISOLATION_HEADERS = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Serves the site in the folder [root], with [headers] added to every answer.
function serve(headers, root) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function chromium() {
  if (process.env.KIPLO_CHROMIUM) return process.env.KIPLO_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// Starts the server and the browser; [close] ends both, [stopServer] the
// server alone. With [siteUrl] the site is served by someone else already.
// [isolate]: the server sends the isolation headers, as the build under test
// needs. [root]: the folder of the site to serve.
export async function startBrowser(siteUrl = null, { isolate = webBuild === 'threads', root = site } = {}) {
  const server = siteUrl ? null : await serve(isolate ? ISOLATION_HEADERS : {}, root);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium(), headless: false, args, userDataDir: profile });
  // A run that is cut short must not leave the browser behind.
  process.on('exit', () => {
    browser.process()?.kill('SIGKILL');
    fs.rmSync(profile, { recursive: true, force: true });
  });
  const url = siteUrl || `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    url,
    async close() {
      await browser.close();
      if (server?.listening) server.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
    // Ends the server, and every connection the browser holds to it.
    stopServer() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Opens the page in a fresh context and waits until the interpreter runs.
// [fixtures] are files put into the store before it starts, after emptying
// it if [clearStore]. [hash] is the address's fragment, [viewport] the
// window's size, and [init] runs in the page before any of its scripts.
// [build]: the build the page is told to run, or null to let it choose.
export async function openPage(session, { fixtures = [], context = null, clearStore = false, hash = '',
  viewport = null, init = null, build = webBuild } = {}) {
  const ownContext = context || (await session.browser.createBrowserContext());
  const page = await ownContext.newPage();
  if (viewport) await page.setViewport(viewport);
  if (init) await page.evaluateOnNewDocument(init);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('requestfailed', (request) => problems.push(`failed to load ${request.url()}`));
  await page.evaluateOnNewDocument((files, clear, name) => {
    window.kiploTest = {
      capture: true,
      clearStore: clear,
      build: name,
      fixtures: files.map((file) => ({ name: file.name, bytes: Uint8Array.from(file.bytes) })),
    };
  }, fixtures.map((file) => ({ name: file.name, bytes: Array.from(file.bytes) })), clearStore, build);
  await page.goto(session.url + hash, { waitUntil: 'load' });
  await page.evaluate(() => window.kiplo.ready);
  return {
    page,
    problems,
    context: ownContext,
    async close() {
      if (!context) await ownContext.close();
      else await page.close();
    },
  };
}

// Everything the interpreter wrote to the console so far, one char per byte.
export async function output(page) {
  const bytes = await page.evaluate(() => window.kiplo.captured);
  return Buffer.from(bytes).toString('latin1');
}

// Waits until the console output holds [text] (bytes as a latin1 string).
export async function waitForOutput(page, text, timeout = 5000) {
  const wanted = Array.from(Buffer.from(text, 'latin1'));
  try {
    await page.waitForFunction((w) => {
      const got = window.kiplo.captured;
      outer: for (let i = 0; i + w.length <= got.length; i++) {
        for (let j = 0; j < w.length; j++) if (got[i + j] !== w[j]) continue outer;
        return true;
      }
      return false;
    }, { timeout, polling: 20 }, wanted);
  } catch (error) {
    throw new Error(`no ${JSON.stringify(text)} in the output ${JSON.stringify(await output(page))}`);
  }
}

// Hands [text] (a latin1 string of bytes) to the interpreter as typed lines.
export async function feed(page, text) {
  await page.evaluate((bytes) => window.kiplo.feed(bytes), Array.from(Buffer.from(text, 'latin1')));
}

// Resolves after the page has painted twice more.
export async function frames(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// The text the terminal shows, its rows joined by LF and trimmed.
export async function terminalText(page) {
  return page.evaluate(() => {
    const buffer = window.kiplo.terminal.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
    return lines.join('\n').trim();
  });
}

// Waits until the terminal's text (as terminalText gives it) ends with [ending].
export async function waitForTerminal(page, ending, timeout = 5000) {
  try {
    await page.waitForFunction((wanted) => {
      const buffer = window.kiplo.terminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
      return lines.join('\n').trim().endsWith(wanted);
    }, { timeout, polling: 20 }, ending);
  } catch (error) {
    throw new Error(`the terminal does not end with ${JSON.stringify(ending)}: ${JSON.stringify(await terminalText(page))}`);
  }
}
