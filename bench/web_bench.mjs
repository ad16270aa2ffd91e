// Times the benchmark programs in the browser page, on both of its builds,
// and in the native build, runs taking turns so that all meet the same load,
// and prints the fastest of each and the ratios. Then the page's start-up on
// a second visit, from navigation to the first OK. A benchmark, not a test.
//   node bench/web_bench.mjs NATIVE_KIPLO RUNS PROGRAM.bas...
// In the page each run starts a fresh interpreter, stores the program and is
// timed by the page's own clock from RUN to the OK that follows. A native run
// is timed from process start to exit, less a run that only stores the
// program, so that both count the same work.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { openPage, startBrowser } from '../tests/web/browser.mjs';

const [native, runs, ...programs] = process.argv.slice(2);
const BUILDS = ['threads', 'asyncify'];

function timeNative(input) {
  return new Promise((resolve, reject) => {
    const environment = { ...process.env };
    delete environment.DISPLAY;
    delete environment.WAYLAND_DISPLAY;
    const start = process.hrtime.bigint();
    const child = spawn(native, [], { env: environment, stdio: ['pipe', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', () => resolve(Number(process.hrtime.bigint() - start) / 1e6));
    child.stdin.end(input);
  });
}

async function timePage(page, text) {
  await page.evaluate(() => window.kiplo.restart({ capture: true }));
  return page.evaluate(async (bytes) => {
    const settle = () => new Promise((resolve) => setTimeout(resolve, 1));
    window.kiplo.feed(bytes);
    while (!window.kiplo.isReading()) await settle();
    // The clock is read as the OK after the run arrives, not by polling,
    // whose timers the browser spaces 4 ms apart.
    const captured = window.kiplo.captured;
    const done = new Promise((resolve) => {
      const from = captured.length;
      captured.push = function (...more) {
        const length = Array.prototype.push.apply(this, more);
        const text = String.fromCharCode(...this.slice(from));
        if (text.includes('OK\n')) resolve(performance.now());
        return length;
      };
    });
    const start = performance.now();
    window.kiplo.feed([0x72, 0x75, 0x6e, 0x0a]);  // run
    return (await done) - start;
  }, Array.from(Buffer.from(text, 'latin1')));
}

// From the start of navigation to the first OK, as the page's clock has it,
// in a context that has loaded the page before.
async function timeStart(page) {
  await page.reload({ waitUntil: 'load' });
  return page.evaluate(async () => {
    await window.kiplo.ready;
    const ok = () => window.kiplo.captured.some((byte, i, all) => byte === 0x0a && all[i - 1] === 0x4b &&
      all[i - 2] === 0x4f);
    while (!ok()) await new Promise((resolve) => setTimeout(resolve, 1));
    return performance.now();
  });
}

const pages = {};
for (const build of BUILDS) {
  const session = await startBrowser(null, { isolate: build === 'threads' });
  pages[build] = { session, ...(await openPage(session, { clearStore: true, build })) };
}
const fixed = (ms) => ms.toFixed(1).padStart(7);
for (const program of programs) {
  const text = fs.readFileSync(program, 'latin1');
  const web = { threads: Infinity, asyncify: Infinity };
  let whole = Infinity, stored = Infinity;
  for (let run = 0; run < Number(runs); run++) {
    for (const build of BUILDS) web[build] = Math.min(web[build], await timePage(pages[build].page, text));
    whole = Math.min(whole, await timeNative(text + 'run\n'));
    stored = Math.min(stored, await timeNative(text));
  }
  const nativeRun = whole - stored;
  console.log(`${path.basename(program, '.bas').padEnd(8)} native ${fixed(nativeRun)} ms; ` +
    BUILDS.map((build) => `${build} ${fixed(web[build])} ms, ${(web[build] / nativeRun).toFixed(2)}x`).join('; '));
}
const start = { threads: Infinity, asyncify: Infinity };
for (let run = 0; run < Number(runs); run++) {
  for (const build of BUILDS) start[build] = Math.min(start[build], await timeStart(pages[build].page));
}
console.log(`start-up ${BUILDS.map((build) => `${build} ${fixed(start[build])} ms`).join('; ')}: ` +
  `the threaded build takes ${(start.threads / start.asyncify).toFixed(2)}x the single-thread one's`);
for (const build of BUILDS) await pages[build].session.close();
