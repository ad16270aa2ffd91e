// Times the benchmark programs in the browser page and in the native build,
// runs of the two taking turns so that both meet the same load, and prints
// the fastest of each and their ratio. A benchmark, not a test.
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
    const oks = () => window.kiplo.captured.filter((byte, i, all) => byte === 0x0a && all[i - 1] === 0x4b &&
      all[i - 2] === 0x4f).length;
    const settle = () => new Promise((resolve) => setTimeout(resolve, 1));
    window.kiplo.feed(bytes);
    while (!window.kiplo.isReading()) await settle();
    const before = oks();
    const start = performance.now();
    window.kiplo.feed([0x72, 0x75, 0x6e, 0x0a]);  // run
    while (oks() === before) await settle();
    return performance.now() - start;
  }, Array.from(Buffer.from(text, 'latin1')));
}

const session = await startBrowser();
const { page } = await openPage(session, { clearStore: true });
for (const program of programs) {
  const text = fs.readFileSync(program, 'latin1');
  let web = Infinity, whole = Infinity, stored = Infinity;
  for (let run = 0; run < Number(runs); run++) {
    web = Math.min(web, await timePage(page, text));
    whole = Math.min(whole, await timeNative(text + 'run\n'));
    stored = Math.min(stored, await timeNative(text));
  }
  const nativeRun = whole - stored;
  console.log(`${path.basename(program, '.bas').padEnd(8)} page ${web.toFixed(1).padStart(7)} ms, ` +
    `native ${nativeRun.toFixed(1).padStart(7)} ms: the page takes ${(web / nativeRun).toFixed(2)}x`);
}
await session.close();
