// Makes the pictures of the browser page, as served at [url]: [desktop], the
// page in a desktop window with a short program run, and [phone], the page
// on a phone playing the star hunt from the examples menu. Run by
// docs/web-screenshot.sh.
import { openPage, startBrowser, waitForOutput } from '../tests/web/browser.mjs';

const [url, desktop, phone] = process.argv.slice(2);
const session = await startBrowser(url);
const problems = [];

// A browser that has visited once: its service worker isolates the page, as
// it does for a visitor after the first reload, and the page runs the
// threaded build of its own choice.
const context = await session.browser.createBrowserContext();
const first = await context.newPage();
await first.goto(url);
await first.waitForFunction(() => window.crossOriginIsolated && navigator.serviceWorker.controller,
  { timeout: 20000 });
await first.close();
const visit = (viewport) => openPage(session, { context, viewport, build: null });

{
  const opened = await visit({ width: 1200, height: 664 });
  const { page } = opened;
  await waitForOutput(page, 'OK\n');
  await page.focus('.xterm-helper-textarea');
  const program = [
    '5 T=tick',
    '10 cls: print "KIPLO Tiny BASIC"',
    '20 print "28 x 18 cells",: print "こんにちは"',
    '30 for i=1 to 5: print i*i,: next: print',
    '40 debug "done in ";tick-T;" ticks"',
    'save "hello.bas"',
    'run',
    'list 10-20',
  ];
  // Each line at the prompt: keys that are buttons type nothing while a program runs.
  for (const line of program) {
    await page.waitForFunction(() => window.kiplo.isReading());
    await page.keyboard.type(line);
    await page.keyboard.press('Enter');
  }
  await waitForOutput(page, '20 print');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.screenshot({ path: desktop });
  problems.push(...opened.problems);
  await opened.close();
}

{
  const viewport = { width: 390, height: 844, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
  const opened = await visit(viewport);
  const { page } = opened;
  await waitForOutput(page, 'OK\n');
  const tap = async (selector, holdMs = 0) => {
    const box = await page.$eval(selector, (element) => {
      element.scrollIntoView({ block: 'nearest' });
      return element.getBoundingClientRect().toJSON();
    });
    const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.touchscreen.touchStart(point.x, point.y);
    await new Promise((resolve) => setTimeout(resolve, holdMs));
    await page.touchscreen.touchEnd();
  };
  await page.select('#examples', 'hunt.bas');
  await page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('Loaded'));
  await tap('[data-send="run"]');
  // The game has drawn its field: SCORE at the top left.
  await page.waitForFunction(() => window.kiplo.cells()[0] === 0x53);
  // A walk to the right, held on the pad.
  await tap('#pad [data-key="D"]', 400);
  await page.evaluate(() => scrollTo(0, 0));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.screenshot({ path: phone });
  problems.push(...opened.problems);
  await opened.close();
}

if (problems.length) console.error(problems.join('\n'));
await context.close();
await session.close();
