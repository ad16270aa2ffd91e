// Times the benchmark programs in the browser page, on both of its builds,
// and in the native build, runs taking turns so that all meet the same load,
// and prints the median of each with the spread (the fastest and the
// slowest run) and the ratios of the medians. Then the page's start-up on a
// second visit, from navigation to the first OK, and how long a Ctrl-C takes
// to break 10 GOTO 10 (the slowest of the runs: within a frame, 16.7 ms, is
// the aim). A benchmark, not a test.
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

// Resolves, in the page, with the page's clock as [wanted] arrives after
// what the console has shown so far: read as the output comes, not by
// polling, whose timers the browser spaces 4 ms apart.
function watchOutput(wanted) {
  const captured = window.kiplo.captured;
  return new Promise((resolve) => {
    const from = captured.length;
    captured.push = function (...more) {
      const length = Array.prototype.push.apply(this, more);
      if (String.fromCharCode(...this.slice(from)).includes(wanted)) resolve(performance.now());
      return length;
    };
  });
}

async function timePage(page, text) {
  await page.evaluate(() => window.kiplo.restart({ capture: true }));
  return page.evaluate(async (bytes) => {
    const settle = () => new Promise((resolve) => setTimeout(resolve, 1));
    window.kiplo.feed(bytes);
    while (!window.kiplo.isReading()) await settle();
    const done = window.watchOutput('OK\n');
    const start = performance.now();
    window.kiplo.feed([0x72, 0x75, 0x6e, 0x0a]);  // run
    return (await done) - start;
  }, Array.from(Buffer.from(text, 'latin1')));
}

// From Ctrl-C at the console to the break's message, while 10 GOTO 10 runs.
async function timeBreak(page) {
  await page.evaluate(() => window.kiplo.restart({ capture: true }));
  return page.evaluate(async () => {
    const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    window.kiplo.feed([...'10 goto 10\nrun\n'].map((char) => char.charCodeAt(0)));
    await settle(100);
    const done = window.watchOutput('Break');
    const start = performance.now();
    window.kiplo.interrupt();
    return (await done) - start;
  });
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
  // Kept over the reloads that time the start-up.
  await pages[build].page.evaluate(`window.watchOutput = ${watchOutput}`);
  await pages[build].page.evaluateOnNewDocument(`window.watchOutput = ${watchOutput}`);
}
const fixed = (ms) => ms.toFixed(1).padStart(7);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values) => `${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)}`;
for (const program of programs) {
  const text = fs.readFileSync(program, 'latin1');
  const web = { threads: [], asyncify: [] };
  const native = [];
  for (let run = 0; run < Number(runs); run++) {
    for (const build of BUILDS) web[build].push(await timePage(pages[build].page, text));
    const whole = await timeNative(text + 'run\n');
    native.push(whole - (await timeNative(text)));
  }
  const nativeRun = median(native);
  console.log(`${path.basename(program, '.bas').padEnd(8)} native ${fixed(nativeRun)} ms (${spread(native)}); ` +
    BUILDS.map((build) => `${build} ${fixed(median(web[build]))} ms (${spread(web[build])}), ` +
      `${(median(web[build]) / nativeRun).toFixed(2)}x`).join('; '));
}
const start = { threads: Infinity, asyncify: Infinity };
for (let run = 0; run < Number(runs); run++) {
  for (const build of BUILDS) start[build] = Math.min(start[build], await timeStart(pages[build].page));
}
console.log(`start-up ${BUILDS.map((build) => `${build} ${fixed(start[build])} ms`).join('; ')}: ` +
  `the threaded build takes ${(start.threads / start.asyncify).toFixed(2)}x the single-thread one's`);
const ctrlC = { threads: 0, asyncify: 0 };
for (let run = 0; run < Number(runs); run++) {
  for (const build of BUILDS) ctrlC[build] = Math.max(ctrlC[build], await timeBreak(pages[build].page));
}
console.log(`Ctrl-C   ${BUILDS.map((build) => `${build} ${fixed(ctrlC[build])} ms`).join('; ')} at the slowest`);
for (const build of BUILDS) await pages[build].session.close();
