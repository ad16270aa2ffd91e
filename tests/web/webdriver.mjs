// WebKit for the browser tests: WebKitGTK's MiniBrowser driven through
// WebKitWebDriver (Debian's webkit2gtk-driver), a W3C WebDriver server,
// under a private X server. It offers the part of puppeteer's Browser,
// BrowserContext and Page that the tests use, so that they run unchanged.
// A driver holds one session at a time, and a session's windows share one
// ephemeral store: so each browser context is a driver and a session of its
// own, and each page a window of that session.
//
// Classic WebDriver runs nothing before a page's scripts and reports no
// console messages or errors. The test server therefore puts a loader
// (INIT_LOADER) first into every HTML page it serves, the copy that the
// site's service worker keeps included: it fetches, before anything else
// runs, the scripts that the page the address names is to run first (see
// [initScript]); the first of them gathers the page's errors, which every
// command then takes out and hands to the page's 'console' listeners.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// The query field of the address that names the page, and where the test
// server answers with that page's first scripts.
const PAGE_FIELD = 'kiplo-test-page';
export const INIT_PATH = '/kiplo-test-init';
export const INIT_LOADER = `(() => {
  const page = new URLSearchParams(location.search).get('${PAGE_FIELD}');
  if (!page) return;
  const request = new XMLHttpRequest();
  request.open('GET', '${INIT_PATH}?page=' + encodeURIComponent(page), false);
  request.send();
  if (request.status === 200) (0, eval)(request.responseText);
})();`;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// Puppeteer's names of keys as WebDriver's key codes.
const KEYS = {
  Enter: '\uE007', Backspace: '\uE003', Tab: '\uE004', Escape: '\uE00C', Delete: '\uE017',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
  Home: '\uE011', End: '\uE010', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Meta: '\uE03D',
};
const keyCode = (key) => KEYS[key] || key;

// Gathers the page's errors for the tests, as puppeteer's 'console' and
// 'pageerror' events would: console.error, uncaught errors and rejections,
// and resources that did not load.
function gatherProblems() {
  const problems = [];
  window.kiploTestProblems = problems;
  const error = console.error.bind(console);
  console.error = (...parts) => {
    problems.push(parts.map(String).join(' '));
    error(...parts);
  };
  addEventListener('error', (event) => {
    const target = event.target;
    if (target && target !== window && (target.src || target.href)) problems.push(`failed to load ${target.src || target.href}`);
    else problems.push(String(event.error || event.message));
  }, true);
  addEventListener('unhandledrejection', (event) => problems.push(String(event.reason)));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// MiniBrowser's own toolbar would keep its window wider than a phone; GTK
// takes this style sheet from the driver's XDG_CONFIG_HOME and shrinks the
// toolbar alone, not the page.
const SMALL_TOOLBAR = 'window box *, window toolbar *, headerbar * ' +
  '{ font-size: 1px; min-width: 0; min-height: 0; padding: 0; margin: 0; }\n';

// Runs [command] in a process group of its own that ends, whatever it
// started with it, once it is killed or this process ends in any way:
// the group's shell waits for its standard input, which this process
// holds, to close.
function spawnTied(command, args, options) {
  const quoted = [command, ...args].map((word) => `'${word}'`).join(' ');
  return spawn('sh', ['-c', `${quoted} </dev/null & read -r _; kill -KILL 0`],
    { ...options, stdio: ['pipe', ...options.stdio.slice(1)], detached: true });
}

// Ends the process group that spawnTied made.
function killTied(child) {
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone already */ }
}

// Starts an X server of its own and resolves to its display.
function startX() {
  return new Promise((resolve, reject) => {
    const server = spawnTied('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let said = '';
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb ended with ${code} before it said its display`)));
    server.stdio[3].on('data', (chunk) => {
      said += chunk;
      if (said.includes('\n')) resolve({ display: `:${said.trim()}`, server });
    });
  });
}

// One WebKitWebDriver and the session it holds: a browser context.
class Context {
  constructor(browser) {
    this.browser = browser;
    this.spare = [];      // windows of closed pages, for the next page
    this.current = null;  // the window that commands go to
  }

  async start() {
    const port = await freePort();
    // In a process group of its own, so that it ends with its browsers.
    const env = { ...process.env, DISPLAY: this.browser.display, XDG_CONFIG_HOME: this.browser.config };
    this.driver = spawnTied('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'ignore', 'ignore'], env });
    this.browser.tied.add(this.driver);
    this.base = `http://127.0.0.1:${port}`;
    const capabilities = { alwaysMatch: { timeouts: { script: 600000 } } };
    for (let tries = 0; ; tries++) {
      try {
        const made = await this.send('POST', '/session', { capabilities });
        this.session = made.sessionId;
        this.browser.seenVersion = `MiniBrowser/${made.capabilities.browserVersion}`;
        break;
      } catch (error) {
        if (tries === 100) throw error;
        await pause(50);  // the driver is not listening yet
      }
    }
    this.spare.push(await this.call('GET', '/window'));
    this.current = this.spare[0];
    return this;
  }

  async send(method, where, body, patience = 600000) {
    const response = await fetch(this.base + where, {
      method,
      signal: AbortSignal.timeout(patience),
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (value && value.error) throw new Error(`WebDriver ${method} ${where}: ${value.error}: ${value.message}`);
    return value;
  }

  call(method, where, body) { return this.send(method, `/session/${this.session}${where}`, body); }

  async use(handle) {
    if (this.current === handle) return;
    await this.call('POST', '/window', { handle });
    this.current = handle;
  }

  async newPage() {
    const handle = this.spare.pop() || (await this.call('POST', '/window/new', { type: 'window' })).handle;
    return new Page(this, handle);
  }

  async close() {
    if (!this.session) return;
    // A browser that hangs is ended all the same.
    await this.send('DELETE', `/session/${this.session}`, undefined, 10000).catch(() => {});
    this.session = null;
    this.browser.tied.delete(this.driver);
    killTied(this.driver);
  }
}

class Page {
  constructor(context, handle) {
    this.context = context;
    this.handle = handle;
    this.id = `${process.pid}-${context.browser.pages++}`;
    this.listeners = { console: [] };
    this.mousePlace = { x: 0, y: 0 };
    this.keyboard = {
      down: (key) => this.actions('key', [{ type: 'keyDown', value: keyCode(key) }]),
      up: (key) => this.actions('key', [{ type: 'keyUp', value: keyCode(key) }]),
      press: (key) => this.actions('key', [{ type: 'keyDown', value: keyCode(key) }, { type: 'keyUp', value: keyCode(key) }]),
      type: (text) => this.actions('key', Array.from(text).flatMap((char) => [
        { type: 'keyDown', value: char }, { type: 'keyUp', value: char }])),
    };
    this.mouse = {
      move: async (x, y, { steps = 1 } = {}) => {
        const from = this.mousePlace;
        const moves = [];
        for (let i = 1; i <= steps; i++) {
          moves.push({ type: 'pointerMove', origin: 'viewport', duration: 0,
            x: Math.round(from.x + (x - from.x) * i / steps), y: Math.round(from.y + (y - from.y) * i / steps) });
        }
        this.mousePlace = { x, y };
        await this.actions('pointer', moves);
      },
      down: () => this.actions('pointer', [{ type: 'pointerDown', button: 0 }]),
      up: () => this.actions('pointer', [{ type: 'pointerUp', button: 0 }]),
      click: async (x, y) => {
        await this.mouse.move(x, y);
        await this.actions('pointer', [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
      },
    };
  }

  async command(method, where, body) {
    await this.context.use(this.handle);
    return this.context.call(method, where, body);
  }

  actions(type, steps) {
    const source = type === 'key' ? { type, id: 'keyboard', actions: steps }
      : { type, id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps };
    return this.command('POST', '/actions', { actions: [source] });
  }

  on(event, listener) {
    if (this.listeners[event]) this.listeners[event].push(listener);
    // Others ('pageerror', 'requestfailed') come as console errors.
  }

  tell(problems) {
    for (const text of problems) {
      for (const listener of this.listeners.console) listener({ type: () => 'error', text: () => text });
    }
  }

  // Runs [source], a function's text, with [args] in the page; resolves to
  // what it returns, awaited.
  async run(source, args) {
    const script = `const done = arguments[arguments.length - 1];
      const take = () => (window.kiploTestProblems ? window.kiploTestProblems.splice(0) : []);
      Promise.resolve().then(() => (${source})(...${JSON.stringify(args)})).then(
        (value) => done({ value: value === undefined ? null : value, problems: take() }),
        (error) => done({ failure: String(error) + (error && error.stack ? '\\n' + error.stack : ''), problems: take() }));`;
    const answer = await this.command('POST', '/execute/async', { script, args: [] });
    this.tell(answer.problems);
    if (answer.failure !== undefined) throw new Error(answer.failure);
    return answer.value;
  }

  evaluate(fn, ...args) { return this.run(String(fn), args); }

  // Polls [fn] in the page until it gives a true value.
  async waitForFunction(fn, { timeout = 30000, polling = 'raf' } = {}, ...args) {
    const wait = `(check, timeout, polling, args) => new Promise((resolve, reject) => {
      const end = performance.now() + timeout;
      const again = () => (polling === 'raf' ? requestAnimationFrame(test) : setTimeout(test, polling));
      const test = () => Promise.resolve().then(() => check(...args)).then((value) => {
        if (value) resolve(true);
        else if (performance.now() > end) reject(new Error('Waiting failed: ' + timeout + 'ms exceeded'));
        else again();
      }, reject);
      test();
    })`;
    // A page that navigates meanwhile is polled again in its new document.
    const end = Date.now() + timeout;
    for (;;) {
      try {
        return await this.run(`(...args) => (${wait})(${fn}, ...args)`, [Math.max(0, end - Date.now()), polling, args]);
      } catch (error) {
        if (!/unload|no such frame/.test(error.message) || Date.now() > end) throw error;
        await pause(50);
      }
    }
  }

  $eval(selector, fn, ...args) {
    return this.run(`(selector, ...args) => (${fn})(document.querySelector(selector), ...args)`, [selector, ...args]);
  }

  $$eval(selector, fn, ...args) {
    return this.run(`(selector, ...args) => (${fn})(Array.from(document.querySelectorAll(selector)), ...args)`,
      [selector, ...args]);
  }

  focus(selector) { return this.$eval(selector, (element) => element.focus()); }

  async element(selector) {
    return (await this.command('POST', '/element', { using: 'css selector', value: selector }))[ELEMENT];
  }

  async click(selector) {
    await this.command('POST', `/element/${await this.element(selector)}/click`, {});
  }

  async $(selector) {
    const id = await this.element(selector);
    return {
      // A file input takes the files' paths as typed text.
      uploadFile: (...files) => this.command('POST', `/element/${id}/value`, { text: files.join('\n') }),
    };
  }

  waitForSelector(selector, { timeout = 30000 } = {}) {
    return this.waitForFunction((wanted) => document.querySelector(wanted), { timeout }, selector);
  }

  // Chooses [value] in the <select> [selector], as a user's choice tells it.
  select(selector, value) {
    return this.$eval(selector, (menu, wanted) => {
      menu.value = wanted;
      menu.dispatchEvent(new Event('input', { bubbles: true }));
      menu.dispatchEvent(new Event('change', { bubbles: true }));
    }, value);
  }

  title() { return this.evaluate(() => document.title); }

  // The window is made so big that the page gets [width] x [height], as far
  // as the browser's own frame lets it.
  async setViewport({ width, height }) {
    let size = { width, height };
    for (let i = 0; i < 2; i++) {
      await this.command('POST', '/window/rect', size);
      const [innerWidth, innerHeight] = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
      if (innerWidth === width && innerHeight === height) return;
      size = { width: size.width + width - innerWidth, height: size.height + height - innerHeight };
    }
  }

  async evaluateOnNewDocument(fn, ...args) {
    const inits = this.context.browser.inits;
    if (!inits.has(this.id)) inits.set(this.id, [`(${gatherProblems})();`]);
    inits.get(this.id).push(`(${fn})(...${JSON.stringify(args)});`);
  }

  async goto(url) {
    const inits = this.context.browser.inits;
    if (!inits.has(this.id)) inits.set(this.id, [`(${gatherProblems})();`]);
    const address = new URL(url);
    address.searchParams.set(PAGE_FIELD, this.id);
    await this.command('POST', '/url', { url: address.href });
    // The driver may answer before the load event, when modules are still to run.
    await this.waitForFunction(() => document.readyState === 'complete', { polling: 10 });
  }

  // Each page is a window of its own, always shown.
  bringToFront() { return this.context.use(this.handle); }

  async createCDPSession() { throw new Error('WebKit\'s driver has no DevTools protocol'); }

  async close() {
    const context = this.context;
    context.browser.inits.delete(this.id);
    const windows = await this.command('GET', '/window/handles');
    if (windows.length > 1) {
      await this.command('DELETE', '/window');
      context.current = null;
    } else {
      await this.command('POST', '/url', { url: 'about:blank' });
      context.spare.push(this.handle);
    }
  }
}

// Starts the X server; its contexts start their drivers as they are made.
// [inits] maps a page's id to the scripts it runs first, for the server.
export async function launchWebKit() {
  const { display, server } = await startX();
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-webkit-'));
  fs.mkdirSync(path.join(config, 'gtk-3.0'));
  fs.writeFileSync(path.join(config, 'gtk-3.0', 'gtk.css'), SMALL_TOOLBAR);
  const browser = {
    display,
    config,
    inits: new Map(),
    tied: new Set(),  // the drivers running
    pages: 0,
    contexts: new Set(),
    // The context that lasts as long as the browser, made when first used.
    defaultBrowserContext() {
      if (!browser.lasting) {
        const made = browser.createBrowserContext();
        browser.lasting = { newPage: async () => (await made).newPage(), close: async () => {} };
      }
      return browser.lasting;
    },
    async createBrowserContext() {
      const context = await new Context(browser).start();
      browser.contexts.add(context);
      const close = context.close.bind(context);
      context.close = () => { browser.contexts.delete(context); return close(); };
      return context;
    },
    seenVersion: null,
    async version() {
      if (!browser.seenVersion) await (await browser.createBrowserContext()).close();
      return browser.seenVersion;
    },
    // Ends the drivers and their browsers, and the X server, at once.
    kill() {
      for (const driver of browser.tied) killTied(driver);
      browser.tied.clear();
      killTied(server);
      fs.rmSync(config, { recursive: true, force: true });
    },
    async close() {
      for (const context of [...browser.contexts]) await context.close();
      await pause(100);
      browser.kill();
    },
  };
  return browser;
}

// The scripts that the page [id] runs first, as the loader fetches them.
export function initScript(inits, id) {
  return (inits.get(id) || [`(${gatherProblems})();`]).join('\n');
}
