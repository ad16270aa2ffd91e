// The page in headless Chromium: it starts clean, the console answers typed
// lines, the canvas shows the cells, the keys reach scan and wait, Ctrl-C
// breaks a loop that never ends, and the store keeps a program over a reload.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { feed, frames, openPage, output, startBrowser, terminalText, waitForOutput, webBuild } from './browser.mjs';

const TIMEOUT = { timeout: 30000 };
let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

// The grid's place on the canvas and the cells that hold any non-white pixel.
async function inkedCells(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const left = (canvas.width - 28 * 16) / 2, top = (canvas.height - 18 * 16) / 2;
    const pixels = canvas.getContext('2d').getImageData(left, top, 28 * 16, 18 * 16).data;
    const inked = new Set();
    for (let y = 0; y < 18 * 16; y++) {
      for (let x = 0; x < 28 * 16; x++) {
        const i = (y * 28 * 16 + x) * 4;
        if (pixels[i] !== 255 || pixels[i + 1] !== 255 || pixels[i + 2] !== 255) {
          inked.add(`${Math.floor(x / 16)},${Math.floor(y / 16)}`);
        }
      }
    }
    return [...inked].sort();
  });
}

async function cellCodes(page, count) {
  const cells = await page.evaluate(() => window.kiplo.cells());
  return Array.from({ length: count }, (_, column) => cells[column * 18]);
}

test('the page loads without errors and shows the banner and OK', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  assert.match(await output(page), /^KIPLO Tiny BASIC version \S+\n.*\nOK\n$/);
  await page.waitForFunction(() => terminal.buffer.active.getLine(2).translateToString(true) === 'OK');
  assert.match(await terminalText(page), /^KIPLO Tiny BASIC version/);
  const gray = await page.evaluate(() => Array.from(document.getElementById('screen').getContext('2d')
    .getImageData(2, 2, 1, 1).data));
  assert.deepEqual(gray, [160, 160, 160, 255]);
  // The page says which build runs.
  assert.equal(await page.evaluate(() => document.documentElement.dataset.build), webBuild);
  assert.match(await page.$eval('#build', (label) => label.textContent), webBuild === 'threads' ? /^Threaded/ : /^Single-thread/);
  assert.deepEqual(problems, []);
  await close();
});

test('without the isolation headers the service worker isolates the page in one reload, and keeps it so',
  { ...TIMEOUT, skip: webBuild !== 'threads' && 'the threaded suite runs it' }, async () => {
    const plain = await startBrowser(null, { isolate: false });
    const context = await plain.browser.createBrowserContext();
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.evaluateOnNewDocument(() => { window.kiploTest = { capture: true }; });
    let loads = 0;
    page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) loads++; });
    const runsThreaded = async () => {
      await page.waitForFunction(() => document.documentElement.dataset.build === 'threads');
      await page.evaluate(() => window.kiplo.ready);
      await waitForOutput(page, 'OK\n');
      assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    };
    await page.goto(plain.url);
    await runsThreaded();
    assert.equal(loads, 2);
    // The next visit comes isolated at once.
    await page.goto(plain.url);
    await runsThreaded();
    assert.equal(loads, 3);
    assert.deepEqual(problems, []);
    await context.close();
    await plain.close();
  });

test('a line typed at the terminal runs: debug 6*7 prints 42', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.type('debug 6*8');
  await page.keyboard.press('Backspace');  // the line editor, not just the keys
  await page.keyboard.type('7');
  await page.keyboard.press('Enter');
  await waitForOutput(page, 'OK\n42\r\n');
  await page.waitForFunction(() => terminal.buffer.active.getLine(4)?.translateToString(true) === '42');
  assert.match(await terminalText(page), /\nOK\ndebug 6\*7\n42$/);
  assert.deepEqual(problems, []);
  await close();
});

test('the line editor edits and recalls lines, long ones with wide characters too', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await page.focus('.xterm-helper-textarea');
  const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
  await page.keyboard.type('debug 1');
  await press('Enter');
  await page.keyboard.type('debug 2');
  await press('Enter', 'ArrowUp', 'ArrowUp', 'End');
  await page.keyboard.type('0');
  await press('Enter');
  await waitForOutput(page, 'OK\n1\r\n2\r\n10\r\n');

  // 48 wide characters and the rest take more than one row of 80 columns.
  const wide = 'あ'.repeat(48);
  await page.keyboard.type(`ebug "${wide}"`);
  await press('Home');
  await page.keyboard.type('d');
  await press('End');
  await page.keyboard.type('Z');
  await press('Backspace', 'ArrowLeft', 'ArrowLeft', 'Delete');
  await page.keyboard.type('い');
  await press('Enter');
  const typed = `debug "${'あ'.repeat(47)}い"`;
  await waitForOutput(page, '10\r\n' + '\x82\xa0'.repeat(47) + '\x82\xa2\r\n');
  // What the terminal shows is the line as it was sent.
  const shown = await page.evaluate(() => {
    const buffer = terminal.buffer.active;
    for (let i = 0; i < buffer.length; i++) {
      let text = buffer.getLine(i).translateToString(true);
      if (!text.startsWith('debug "')) continue;
      while (buffer.getLine(i + 1)?.isWrapped) text += buffer.getLine(++i).translateToString(true);
      if (text.length > 20) return text;
    }
    return null;
  });
  assert.equal(shown, typed);
  assert.deepEqual(problems, []);
  await close();
});

test('print inks exactly its cells, a double-byte character one cell', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await feed(page, 'print "HELLO"\n');
  await page.waitForFunction(() => window.kiplo.cells()[4 * 18] === 0x4f);
  await frames(page);
  assert.deepEqual(await inkedCells(page), ['0,0', '1,0', '2,0', '3,0', '4,0']);

  // Typed as Japanese, reaching the interpreter as Shift_JIS.
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.type('cls:print "あ漢A"');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.kiplo.cells()[2 * 18] === 0x41);
  assert.deepEqual(await cellCodes(page, 4), [0x82a0, 0x8abf, 0x41, 0x20]);
  await frames(page);
  assert.deepEqual(await inkedCells(page), ['0,0', '1,0', '2,0']);
  assert.deepEqual(problems, []);
  await close();
});

test('scan sees held keys and wait a key typed into the screen', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  // Held with the focus on neither the screen nor the console: the page has it.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.down(' ');
  await page.keyboard.down('e');
  await feed(page, 'debug scan\n');
  await waitForOutput(page, 'OK\n20\r\n');
  await page.keyboard.up('e');
  await page.keyboard.up(' ');
  await feed(page, 'debug scan\n');
  await waitForOutput(page, '20\r\n0\r\n');

  // In a program, after a timed wait: both pause the interpreter from inside
  // statements that the statement table calls.
  await feed(page, '10 waitvb 2: debug wait\nrun\n');
  await page.focus('#screen');
  await page.keyboard.press('a');  // no button: the wait goes on
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await page.evaluate(() => window.kiplo.isReading()), false);
  await page.keyboard.press('e');
  await waitForOutput(page, '0\r\n16\r\n');
  assert.deepEqual(problems, []);
  await close();
});

test('Ctrl-C breaks 10 goto 10, and the page stays responsive meanwhile', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await feed(page, '10 goto 10\nrun\n');
  await page.waitForFunction(() => !window.kiplo.isReading());
  // Timers and animation frames keep coming while the program runs.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
  await frames(page);
  assert.equal(await page.evaluate(() => window.kiplo.isReading()), false);
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  await waitForOutput(page, 'OK\nBreak in 10\x07\nOK\n');
  await feed(page, 'cont\n');
  await page.waitForFunction(() => !window.kiplo.isReading());
  await page.keyboard.down('p');  // the break button
  await waitForOutput(page, 'Break in 10\x07\nOK\nBreak in 10\x07\nOK\n');
  await page.keyboard.up('p');
  assert.deepEqual(problems, []);
  await close();
});

test('SAVE keeps a program over a reload; EXIT ends it and the page can start again', TIMEOUT, async () => {
  const context = await session.browser.createBrowserContext();
  let opened = await openPage(session, { context });
  const program = '10 print "\x82\xa0"\n20 for I=1 to 3: debug I: next\n';
  await waitForOutput(opened.page, 'OK\n');
  await feed(opened.page, program + 'save "keep.bas"\nlist\n');
  await waitForOutput(opened.page, 'next\n');
  const listed = (await output(opened.page)).split('OK\n')[1];
  assert.equal(listed, program);
  await opened.page.evaluate(() => window.kiplo.store().synced());
  assert.equal(await opened.page.$eval('#file-list', (list) => list.value), 'keep.bas');

  // The download button gives the bytes SAVE wrote; the upload button stores
  // a file as it is.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-download-'));
  const cdp = await opened.page.createCDPSession();
  await cdp.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  await opened.page.click('#download');
  const downloaded = path.join(folder, 'keep.bas');
  while (!fs.existsSync(downloaded)) await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(fs.readFileSync(downloaded, 'latin1'), program.replaceAll('\n', '\r\n'));
  const upload = path.join(folder, 'up.bas');
  fs.writeFileSync(upload, '10 debug 99\r\n');
  await (await opened.page.$('#upload')).uploadFile(upload);
  await opened.page.waitForFunction(() => window.kiplo.store().exists('up.bas'));
  fs.rmSync(folder, { recursive: true, force: true });
  await feed(opened.page, 'run "up.bas"\n');
  await waitForOutput(opened.page, '99\r\nOK\n');
  await opened.page.evaluate(() => window.kiplo.store().synced());
  assert.deepEqual(opened.problems, []);
  await opened.close();

  opened = await openPage(session, { context });
  await waitForOutput(opened.page, 'OK\n');
  await feed(opened.page, 'load "keep.bas"\nlist\n');
  await waitForOutput(opened.page, 'next\n');
  assert.equal((await output(opened.page)).split('OK\n')[2], listed);

  await feed(opened.page, 'exit\n');
  await opened.page.waitForFunction(() => !document.getElementById('ended').hidden);
  await opened.page.click('#restart');
  await opened.page.waitForFunction(() => !window.kiplo.ended);
  await opened.page.evaluate(() => window.kiplo.ready);
  await waitForOutput(opened.page, 'OK\n');
  assert.equal(await opened.page.$eval('#ended', (box) => box.hidden), true);
  assert.deepEqual(opened.problems, []);
  await opened.close();
  await context.close();
});
