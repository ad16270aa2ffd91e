// Starting the interpreter: which of its two builds the page runs, and each
// start of a fresh instance of it, with the screen and the console cleared.
// The threaded build runs the interpreter on a thread of its own: it needs
// shared memory (SharedArrayBuffer, a shared WebAssembly.Memory, and a worker
// that may block in Atomics.wait), which browsers give only to a
// cross-origin isolated page, and some not even there (WebKitGTK). It is
// chosen only where all of that is there; elsewhere, and after any failed
// start of it, the page runs the single-thread (Asyncify) build. A server
// that sends the two headers (Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp) isolates the page itself; on
// any other, service_worker.js adds them, which takes one reload on the
// first visit.
import { paneOutput, column, terminal } from './console.js';
import { LINE_ASKED } from './device.js';
import { files } from './files.js';
import { interpreter } from './interpreter.js';
import { held } from './keys.js';
import { editor, writeConsole } from './line_editor.js';
import { sjis } from './shift_jis.js';

// A threaded start that has not reached the interpreter by then has failed:
// a worker that cannot start may say nothing.
const START_PATIENCE_MS = 10000;

// The build the page runs, and the one small object through which it starts
// and retires the interpreter.
const kiploBuild = (() => {
  const BUILDS = {
    threads: { script: 'kiplo-threads.js', wasm: 'kiplo-threads.wasm' },
    asyncify: { script: 'kiplo.js', wasm: 'kiplo.wasm' },
  };
  // The browser tests ask for a build by name.
  const asked = (window.kiploTest && window.kiploTest.build) || null;
  // Set in this tab's session while it reloads for isolation.
  const RELOADED = 'kiplo-isolation-reload';
  const RELOAD_PATIENCE_MS = 3000;

  // The line under the screen, which says which build runs and why.
  function label(name, why) {
    document.getElementById('build').textContent = name === 'threads'
      ? 'Threaded build: the interpreter runs beside the page.'
      : `Single-thread build (${why}), slower at running programs.`;
    document.documentElement.dataset.build = name;
  }

  function load(name) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = BUILDS[name].script;
      script.onload = () => resolve();
      script.onerror = () => reject(new Error(`could not load ${BUILDS[name].script}`));
      document.head.append(script);
    });
  }

  // Each build's WebAssembly, compiled once for all its starts.
  const compiled = {};
  function compile(name) {
    compiled[name] = compiled[name] || fetch(BUILDS[name].wasm).then((response) => {
      if (!response.ok) throw new Error(`could not load ${BUILDS[name].wasm}: ${response.status}`);
      return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    // Failures are told when an instance needs it.
    compiled[name].catch(() => {});
    return compiled[name];
  }

  // Resolves to true when a worker may block on shared memory, as the
  // interpreter's thread does while it waits for a line.
  function workerCanWait() {
    return new Promise((resolve) => {
      let worker;
      try {
        const code = 'onmessage = (event) => postMessage(Atomics.wait(new Int32Array(event.data), 0, 0, 0));';
        const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
        worker = new Worker(url);
        URL.revokeObjectURL(url);
      } catch (error) {
        resolve(false);
        return;
      }
      const done = (can) => {
        clearTimeout(timer);
        worker.terminate();
        resolve(can);
      };
      const timer = setTimeout(() => done(false), RELOAD_PATIENCE_MS);
      worker.onmessage = (event) => done(event.data === 'timed-out');
      worker.onerror = () => done(false);
      worker.postMessage(new SharedArrayBuffer(4));
    });
  }

  // Why the threaded build cannot run here, or null when it can.
  async function whyNotThreads() {
    if (!window.crossOriginIsolated) return 'this page is not cross-origin isolated';
    if (typeof SharedArrayBuffer !== 'function') return 'this browser gives the page no shared memory';
    try {
      const memory = new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
      if (!(memory.buffer instanceof SharedArrayBuffer)) throw new Error('not shared');
    } catch (error) {
      return 'this browser shares no WebAssembly memory';
    }
    if (!(await workerCanWait())) return 'this browser lets no worker wait on shared memory';
    return null;
  }

  // A page that no header isolates: once the service worker controls it, a
  // reload brings the headers; returns if the page is to stay as it is.
  // Never twice in a row, so a browser that keeps the page unisolated anyway
  // still gets the single-thread build; and not for a reload that the worker
  // did not serve, which is a hard reload, one that passes the worker by on
  // purpose.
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

  // The build to run, and why when it is the single-thread one.
  async function choose() {
    if (asked) return { name: asked, why: 'as the page was asked' };
    if (window.crossOriginIsolated) sessionStorage.removeItem(RELOADED);
    else await isolateByReload();
    const why = await whyNotThreads();
    return { name: why ? 'asyncify' : 'threads', why };
  }

  // Makes [name] the build the page runs; resolves once its loader is in.
  let name = null;
  function use(chosen, why) {
    name = chosen;
    label(name, why);
    compile(name);
    return load(name);
  }
  let ready = choose().then((chosen) => use(chosen.name, chosen.why));

  return {
    // Resolves once the chosen build's loader is in the page; rejects when
    // it could not be loaded.
    get ready() { return ready; },
    get name() { return name; },
    // The compiled WebAssembly of the build that runs.
    compiled: () => compile(name),
    // Runs the single-thread build from now on: the threaded one failed.
    fallBack() {
      ready = use('asyncify', 'the threaded build could not start');
      return ready;
    },
    // Says that no build could start.
    failed() {
      document.getElementById('build').textContent = 'The interpreter could not start in this browser; ' +
        'the console says why.';
    },
    // Makes a new instance of the interpreter from the module options
    // [module]; [failed] hears of a worker of it that fails. The threaded
    // build makes its worker as it is made, and listens to it only later:
    // an error before then, such as the worker's script not loading, it
    // never hears. So the page listens from the start.
    create(module, failed) {
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(...args) {
          super(...args);
          this.addEventListener('error', (event) => failed(event.message || 'its worker could not start'));
        }
      };
      try {
        return createKiplo(module);
      } finally {
        window.Worker = Original;
      }
    },
    // Ends what is left of an instance that a newer start has replaced or
    // that failed to start: its store no longer listens to other tabs, which
    // would keep it alive, and its thread, which may still run a program,
    // goes. A single-thread instance waits for an answer that never comes.
    retire(module) {
      if (module.kiploStore) module.kiploStore.close();
      if (module.PThread) module.PThread.terminateAllThreads();
    },
    // True when the interpreter of [module] waits for a console line that
    // the page may not have been asked for yet: the threaded build asks
    // before the page hears of it, the single-thread one as it asks.
    asksForLine: (module) => module.kiploLineAnswer !== undefined &&
      Atomics.load(module.HEAP32, module.kiploLineAnswer >> 2) === LINE_ASKED,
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

// Starts a fresh interpreter with the screen and the console cleared; the
// store is read back from IndexedDB. [test] holds the browser tests' wishes.
// Resolves, as window.kiplo.ready does, to true once the interpreter runs;
// to false when no build could start, which the console pane then says. A
// threaded build that fails to start leaves the single-thread one to start.
export function startInterpreter(test = window.kiploTest || {}) {
  window.kiplo.ready = launchInterpreter(test);
  return window.kiplo.ready;
}

async function launchInterpreter(test) {
  const previous = interpreter.current;
  if (previous) {
    // A write-back still under way must land before the store is read again.
    if (previous.kiploStore) await previous.kiploStore.synced();
    kiploBuild.retire(previous);
  }
  editor.reset();
  terminal.reset();
  column.set(0);
  window.kiplo.ended = false;
  window.kiplo.capture = Boolean(test.capture);
  window.kiplo.captured = [];
  document.getElementById('ended').hidden = true;
  for (;;) {
    try {
      await kiploBuild.ready;
      await startInstance(test);
      return true;
    } catch (error) {
      const named = error instanceof Error && error.name !== 'Error' ? `${error.name}: ` : '';
      const what = (named + String((error && error.message) || error)).replace(/[.\s]+$/, '');
      console.warn(`could not start the ${kiploBuild.name} build: ${what}`);
      if (kiploBuild.name === 'threads') {
        paneOutput.write(`[The threaded build could not start: ${what}. The single-thread build starts instead.]\r\n`);
        kiploBuild.fallBack();
        continue;
      }
      paneOutput.write(`[The interpreter could not start: ${what}. Reload the page to try again.]\r\n`);
      kiploBuild.failed();
      return false;
    } finally {
      column.set(0);
    }
  }
}

// Makes and starts one instance of the build that kiploBuild runs; resolves
// once its interpreter runs, rejects with what stopped it first.
function startInstance(test) {
  return new Promise((resolve, reject) => {
    let starting = true;
    let timer = null;
    // Only the latest start tells of its end: one that a newer start has
    // replaced meanwhile is retired and heard of no more.
    const end = () => {
      starting = false;
      clearTimeout(timer);
      if (module !== interpreter.current) kiploBuild.retire(module);
      return module === interpreter.current;
    };
    const fail = (error) => {
      if (!starting) return;
      if (!end()) return;
      kiploBuild.retire(module);
      reject(error);
    };
    const decoder = sjis.decoder();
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
        kiploBuild.compiled()
          .then((compiled) => WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled)))
          .catch(fail);
        return {};
      },
      print: (text) => console.log(text),
      // What the runtime says on its error channel while it starts is why
      // the start failed.
      printErr: (text) => {
        if (starting) fail(new Error(text));
        else console.error(text);
      },
      onAbort: (what) => fail(new Error(`it stopped: ${what}`)),
      onRuntimeInitialized() {
        module.kiploStarted = true;
        if (!starting || !end()) return;
        interpreter.kiplo = module;
        held.tell();
        files.refresh();
        resolve();
      },
    };
    interpreter.current = module;
    if (kiploBuild.name === 'threads') {
      timer = setTimeout(() => fail(new Error(`it did not start within ${START_PATIENCE_MS / 1000} s`)),
        START_PATIENCE_MS);
    }
    try {
      Promise.resolve(kiploBuild.create(module, (what) => fail(new Error(what)))).catch(fail);
    } catch (error) {
      fail(error);
    }
  });
}
