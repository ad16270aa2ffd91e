// Makes docs/web.png: the browser page with a short program run, as served
// at [url]. Run by docs/web-screenshot.sh.
import { feed, openPage, startBrowser, waitForOutput } from '../tests/web/browser.mjs';

const [url, file] = process.argv.slice(2);
const session = await startBrowser(url);
const { page, problems } = await openPage(session);
await page.setViewport({ width: 1200, height: 664 });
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
await page.screenshot({ path: file });
if (problems.length) console.error(problems.join('\n'));
await session.close();
