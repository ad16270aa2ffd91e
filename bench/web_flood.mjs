// Floods the page's console with DEBUG output and reports what it costs:
// the terminal's backlog (characters handed to it and not yet parsed) and
// the page's JavaScript heap, sampled every second, then the time from a
// Ctrl-C to "Break in 10" shown in the terminal. A benchmark, not a test.
//   node bench/web_flood.mjs [SECONDS]
import { openPage, startBrowser, waitForOutput } from '../tests/web/browser.mjs';

const seconds = Number(process.argv[2] || 30);
const session = await startBrowser();
const { page } = await openPage(session);
await waitForOutput(page, 'OK\n');
// Captured output would grow without bound by itself.
await page.evaluate(() => window.kiplo.restart({ capture: false }));
await page.evaluate(() => window.kiplo.feed(Array.from(new TextEncoder()
  .encode('10 debug "HELLO ";A:A=A+1:goto 10\nrun\n'))));

// The page's own count where it keeps one, else the terminal's.
const backlog = () => page.evaluate(() => (window.kiplo.backlog ? window.kiplo.backlog()
  : window.kiplo.terminal._core._writeBuffer._pendingData));
let most = 0;
for (let second = 1; second <= seconds; second++) {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const pending = await backlog();
  const heap = (await page.metrics()).JSHeapUsedSize;
  most = Math.max(most, pending);
  console.log(`${String(second).padStart(3)} s: backlog ${String(pending).padStart(10)} characters, ` +
    `heap ${(heap / 1e6).toFixed(1).padStart(7)} MB`);
}
const breakMs = await page.evaluate(() => new Promise((resolve) => {
  const start = performance.now();
  window.kiplo.interrupt();
  const shown = () => {
    const buffer = window.kiplo.terminal.buffer.active;
    for (let row = buffer.baseY + buffer.cursorY; row >= Math.max(0, buffer.baseY + buffer.cursorY - 3); row--) {
      if (buffer.getLine(row)?.translateToString(true).includes('Break in 10')) return true;
    }
    return false;
  };
  (function look() {
    if (shown()) resolve(performance.now() - start);
    else setTimeout(look, 5);
  })();
}));
console.log(`largest backlog ${most} characters; Ctrl-C to "Break in 10" shown: ${breakMs.toFixed(0)} ms`);
await session.close();
