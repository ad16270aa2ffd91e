// What the browser tests share: a small HTTP server for the built site, one
// headless browser for the whole run, and a page per test in a browser
// context of its own, so each test starts with an empty program store.
// KIPLO_WEB_ENGINE names the browser engine: "chromium" (the default) and
// "firefox", driven through puppeteer-core, or "webkit", through WebDriver
// (webdriver.mjs). The tests run on the build that KIPLO_WEB_BUILD names:
// "threads", served with the headers that isolate the page, or "asyncify".
// Chromium is told which build to run, and runs both; Firefox and WebKit
// are served the isolation headers and choose for themselves, as a visitor's
// browser does, and the build they run is checked against KIPLO_WEB_BUILD
// (by default the one each can run: threads in Firefox, asyncify in
// WebKit, whose WebKitGTK has no shared memory).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { INIT_LOADER, INIT_PATH, initScript, launchWebKit } from './webdriver.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
export const root = path.resolve(here, '../..');
export const site = process.env.KIPLO_SITE || path.join(root, 'build-web/site');
// puppeteer-core is installed into a build folder, not beside the tests.
const modules = process.env.KIPLO_WEB_NODE_MODULES || path.join(root, 'build-web/test-npm/node_modules');
const puppeteer = createRequire(path.join(modules, 'x.js'))('puppeteer-core');

export const engine = process.env.KIPLO_WEB_ENGINE || 'chromium';
if (!['chromium', 'firefox', 'webkit'].includes(engine)) throw new Error(`no browser engine ${engine}`);
export const webBuild = process.env.KIPLO_WEB_BUILD || (engine === 'webkit' ? 'asyncify' : 'threads');
if (!['threads', 'asyncify'].includes(webBuild)) throw new Error(`no web build ${webBuild}`);
// The page is told its build only in Chromium.
const toldBuild = engine === 'chromium' ? webBuild : null;

// What an engine's driver cannot do. A test that needs one of these is
// skipped in that engine, saying why, and runs in one whose driver can.
const LACKS = {
  firefox: {
    devtools: 'Firefox\'s driver speaks WebDriver BiDi, not the DevTools protocol',
    touch: 'Firefox\'s driver emulates no touch screen',
  },
  webkit: {
    devtools: 'WebKit\'s driver has no DevTools protocol',
    touch: 'WebKit\'s driver emulates no touch screen',
    // A page's first scripts come from the test server as it loads.
    offline: 'a page driven through classic WebDriver fetches its test hooks from the test server',
    navigations: 'classic WebDriver reports no navigations to count',
    twoHeldKeys: 'WebKit\'s driver loses the key-up of a key held while another was pressed',
  },
};

// For a test's skip option: false where the engine's driver can do each of
// [needs], else why not.
export function lacking(...needs) {
  const missing = needs.map((need) => LACKS[engine]?.[need]).filter(Boolean);
  return missing.length > 0 && `${engine}: ${missing.join('; ')}`;
}

// For a part of the test [t]: true when the engine's driver lacks one of
// [needs], which the test's output then says of [part].
export function leaveOut(t, part, ...needs) {
  const why = lacking(...needs);
  if (why) t.diagnostic(`${part} left out in ${why}`);
  return Boolean(why);
}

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

// Serves the site in the folder [root], with [headers] added to every
// answer. [inits]: the scripts that each page driven through WebDriver runs
// first, which a loader put into every HTML page fetches; [missing]: files
// answered with 404.
function serve(headers, root, inits, missing) {
  const server = http.createServer((request, response) => {
    const address = new URL(request.url, 'http://x');
    const name = decodeURIComponent(address.pathname);
    if (inits && name === INIT_PATH) {
      response.writeHead(200, { ...headers, 'Content-Type': 'text/javascript' });
      response.end(initScript(inits, address.searchParams.get('page')));
      return;
    }
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile() ||
        missing.includes(path.basename(file))) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    if (inits && file.endsWith('.html')) {
      response.end(fs.readFileSync(file, 'utf8').replace('<head>', `<head><script>${INIT_LOADER}</script>`));
      return;
    }
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function program(variable, name) {
  if (process.env[variable]) return process.env[variable];
  return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
}

async function launch(profile) {
  if (engine === 'webkit') return launchWebKit();
  if (engine === 'firefox') {
    return puppeteer.launch({ browser: 'firefox', executablePath: program('KIPLO_FIREFOX', 'firefox-esr'),
      headless: true, userDataDir: profile });
  }
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: program('KIPLO_CHROMIUM', 'chromium'), headless: false, args,
    userDataDir: profile });
}

// Starts the server and the browser; [close] ends both, [stopServer] the
// server alone. With [siteUrl] the site is served by someone else already
// (not for WebKit, whose pages' first scripts come from the server).
// [isolate]: the server sends the isolation headers, as the build under test
// needs or as a browser that chooses is served. [root]: the folder of the
// site to serve; [missing]: files of it that the server does not have.
export async function startBrowser(siteUrl = null,
  { isolate = webBuild === 'threads' || !toldBuild, root = site, missing = [] } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `kiplo-${engine}-`));
  const browser = await launch(profile);
  const server = siteUrl ? null : await serve(isolate ? ISOLATION_HEADERS : {}, root, browser.inits, missing);
  // A run that is cut short must not leave the browser behind.
  process.on('exit', () => {
    if (browser.kill) browser.kill();
    else browser.process()?.kill('SIGKILL');
    fs.rmSync(profile, { recursive: true, force: true });
  });
  const url = siteUrl || `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    url,
    async close() {
      await browser.close();
      if (server?.listening) server.close();
      // Firefox may still be writing its profile for a moment.
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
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
  viewport = null, init = null, build = toldBuild } = {}) {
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

// The file that [trigger] makes the page offer as a download, as
// { name, bytes }. Chromium saves it into a folder, as it would for a user;
// the other drivers cannot catch a download, so there the page's link to
// the file (the page clicks a link to offer every download) is caught and
// the file read through it.
export async function download(page, trigger) {
  if (!lacking('devtools')) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-download-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await trigger();
    const done = () => fs.readdirSync(folder).filter((name) => !name.endsWith('.crdownload') &&
      fs.statSync(path.join(folder, name)).size > 0);
    while (done().length === 0) await new Promise((resolve) => setTimeout(resolve, 50));
    const [name] = done();
    const bytes = fs.readFileSync(path.join(folder, name));
    fs.rmSync(folder, { recursive: true, force: true });
    return { name, bytes };
  }
  await page.evaluate(() => {
    const click = HTMLAnchorElement.prototype.click;
    window.kiploTestDownload = new Promise((resolve) => {
      HTMLAnchorElement.prototype.click = function () {
        if (!this.download) return click.call(this);
        HTMLAnchorElement.prototype.click = click;
        const name = this.download;
        resolve(fetch(this.href).then((response) => response.arrayBuffer())
          .then((bytes) => ({ name, bytes: Array.from(new Uint8Array(bytes)) })));
      };
    });
  });
  await trigger();
  const { name, bytes } = await page.evaluate(() => window.kiploTestDownload);
  return { name, bytes: Buffer.from(bytes) };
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
