// Starting the interpreter: which of its two builds the page runs, and each
// start of a fresh instance of it, with the screen and the console cleared.
// The threaded build runs the interpreter on a thread of its own and needs
// shared memory, which browsers give only to a cross-origin isolated page;
// elsewhere the page runs the single-thread (Asyncify) build. A server that
// sends the two headers (Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp) isolates the page itself; on
// any other, service_worker.js adds them, which takes one reload on the
// first visit.
import { paneOutput, column, terminal } from './console.js';
import { files } from './files.js';
import { interpreter } from './interpreter.js';
import { held } from './keys.js';
import { editor, writeConsole } from './line_editor.js';
import { sjis } from './shift_jis.js';

// The build the page runs, and the one small object through which it starts
// and retires the interpreter.
const kiploBuild = (() => {
  const LINE_ASKED = -2;  // as in device/web/console_web.cpp
  const BUILDS = {
    threads: {
      script: 'kiplo-threads.js',
      wasm: 'kiplo-threads.wasm',
      label: 'Threaded build: the interpreter runs beside the page.',
      // A replaced instance may still be running a program: its thread goes.
      retire: (module) => module.PThread.terminateAllThreads(),
      // The interpreter asks for a line before the page hears of it.
      asksForLine: (module) => module.kiploLineAnswer !== undefined &&
        Atomics.load(module.HEAP32, module.kiploLineAnswer >> 2) === LINE_ASKED,
    },
    asyncify: {
      script: 'kiplo.js',
      wasm: 'kiplo.wasm',
      label: 'Single-thread build (this page is not cross-origin isolated), slower at running programs.',
      // A replaced instance waits for an answer that never comes.
      retire: () => {},
      // The page hears of a read as the interpreter asks.
      asksForLine: () => false,
    },
  };
  // The browser tests ask for a build by name.
  const asked = (window.kiploTest && window.kiploTest.build) || null;
  // Set in this tab's session while it reloads for isolation.
  const RELOADED = 'kiplo-isolation-reload';
  const RELOAD_PATIENCE_MS = 3000;

  function load(name) {
    const build = BUILDS[name];
    document.getElementById('build').textContent = build.label;
    document.documentElement.dataset.build = name;
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = build.script;
      script.onload = () => resolve();
      script.onerror = () => reject(new Error(`could not load ${build.script}`));
      document.head.append(script);
    });
  }

  // A page that no header isolates: once the service worker controls it, a
  // reload brings the headers; returns if the page is to stay as it is. Never twice in a row, so a browser that keeps
  // the page unisolated anyway still gets the single-thread build; and not
  // for a reload that the worker did not serve, which is a hard reload, one
  // that passes the worker by on purpose.
  async function isolateByReload() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    const reloaded = sessionStorage.getItem(RELOADED);
    sessionStorage.removeItem(RELOADED);
    const navigation = performance.getEntriesByType('navigation')[0];
    const hardReload = navigation && navigation.type === 'reload' && !navigator.serviceWorker.controller;
    // Registered either way, so that the next visit is served by the worker.
    const registered = navigator.serviceWorker.register('service_worker.js').then(() => true, () => false);
    if (reloaded || hardReload || !(await registered)) return;
    await navigator.serviceWorker.ready;
    // A reload while the page still loads may be dropped.
    if (document.readyState !== 'complete') await new Promise((resolve) => addEventListener('load', resolve, { once: true }));
    sessionStorage.setItem(RELOADED, '1');
    location.reload();
    // A reload that does not come leaves the page as it is, which then
    // runs the single-thread build.
    await new Promise((resolve) => setTimeout(resolve, RELOAD_PATIENCE_MS));
    sessionStorage.removeItem(RELOADED);
  }

  async function choose() {
    if (asked) return asked;
    if (window.crossOriginIsolated) {
      sessionStorage.removeItem(RELOADED);
      return 'threads';
    }
    await isolateByReload();
    return 'asyncify';
  }

  let name = null;
  const ready = choose().then((chosen) => {
    name = chosen;
    return load(chosen);
  });

  return {
    // Resolves once the chosen build's loader is in the page.
    ready,
    get name() { return name; },
    get wasm() { return BUILDS[name].wasm; },
    // Makes a new instance of the interpreter from the module options [module].
    create: (module) => createKiplo(module),
    // Ends what is left of an instance that a newer start has replaced.
    retire: (module) => BUILDS[name].retire(module),
    // True when the interpreter of [module] waits for a console line that
    // the page may not have been asked for yet.
    asksForLine: (module) => BUILDS[name].asksForLine(module),
  };
})();

// Resumes the interpreter as soon as the browser has handled what is waiting:
// a message comes back after pending input events, without a timer's delay.
const turns = (() => {
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  return () => new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
})();

// Compiled once; every start makes a new instance of it.
const compiledWasm = kiploBuild.ready
  .then(() => fetch(kiploBuild.wasm))
  .then((response) => response.arrayBuffer())
  .then((bytes) => WebAssembly.compile(bytes));

// Starts a fresh interpreter with the screen and the console cleared; the
// store is read back from IndexedDB. [test] holds the browser tests' wishes.
// Resolves once the interpreter runs, as window.kiplo.ready does.
export function startInterpreter(test = window.kiploTest || {}) {
  window.kiplo.ready = launchInterpreter(test);
  return window.kiplo.ready;
}

async function launchInterpreter(test) {
  await kiploBuild.ready;
  // A write-back still under way must land before the store is read again.
  if (interpreter.current) {
    await interpreter.current.kiploStore.synced();
    kiploBuild.retire(interpreter.current);
  }
  editor.reset();
  terminal.reset();
  column.set(0);
  window.kiplo.ended = false;
  window.kiplo.capture = Boolean(test.capture);
  window.kiplo.captured = [];
  document.getElementById('ended').hidden = true;
  const decoder = new TextDecoder('shift_jis');
  let started;
  const ready = new Promise((resolve) => { started = resolve; });
  // An instance that a newer start has replaced gets no more turns or lines
  // and shows nothing; only the tests leave one unended.
  const never = () => new Promise(() => {});
  const module = {
    kiploYield: () => (module === interpreter.current ? paneOutput.drained().then(turns) : never()),
    kiploConsole: {
      readLine: (dropTyped) => (module === interpreter.current ? editor.readLine(dropTyped) : never()),
      write: (bytes) => { if (module === interpreter.current) writeConsole(bytes, decoder); },
      // Resolves once the pane has caught up with what it was handed.
      drained: () => paneOutput.drained(),
    },
    // The Shift_JIS code of one character, -1 for none: UTF-8 program files
    // are converted with it.
    kiploShiftJisCode: (char) => sjis.codeOf(char),
    // True when the interpreter waits for a console line that the page may
    // not have been asked for yet.
    kiploAsksForLine: () => kiploBuild.asksForLine(module),
    kiploFixtures: test.fixtures || [],
    kiploClearStore: Boolean(test.clearStore),
    kiploStoreChanged: () => { if (module === interpreter.current) files.refresh(); },
    kiploStoreProblem: (text) => files.problem(text),
    kiploEnded() {
      if (module !== interpreter.current) return;
      interpreter.kiplo = null;
      window.kiplo.ended = true;
      editor.disable();
      paneOutput.write('\r\n[The interpreter has ended.]\r\n');
      document.getElementById('ended').hidden = false;
      document.getElementById('restart').focus({ preventScroll: true });
    },
    instantiateWasm(imports, receive) {
      compiledWasm
        .then((compiled) => WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled)))
        .catch((error) => console.error('could not start the interpreter: ' + error));
      return {};
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onRuntimeInitialized() {
      module.kiploStarted = true;
      if (module !== interpreter.current) return;
      interpreter.kiplo = module;
      held.tell();
      files.refresh();
      started();
    },
  };
  interpreter.current = module;
  kiploBuild.create(module);
  return ready;
}
