// Which build of the interpreter the page runs, and the one small object
// through which page.js starts and retires it (kiploBuild). The threaded
// build runs the interpreter on a thread of its own and needs shared memory,
// which browsers give only to a cross-origin isolated page; elsewhere the
// page runs the single-thread (Asyncify) build. A server that sends the two
// headers (Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp) isolates the page itself; on
// any other, service_worker.js adds them, which takes one reload on the
// first visit.
'use strict';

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
    // Ends what is left of an instance that a newer start has replaced; its
    // store no longer listens to other tabs, which would keep it alive.
    retire: (module) => {
      if (module.kiploStore) module.kiploStore.close();
      BUILDS[name].retire(module);
    },
    // True when the interpreter of [module] waits for a console line that
    // the page may not have been asked for yet.
    asksForLine: (module) => BUILDS[name].asksForLine(module),
  };
})();
