// The page in headless Chromium: it starts clean, the console answers typed
// lines, the canvas shows the cells, the keys reach scan and wait, Ctrl-C
// breaks a loop that never ends, and the store keeps a program over a reload.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import zlib from 'node:zlib';

import { download, engine, feed, frames, leaveOut, openPage, output, startBrowser, terminalText, waitForOutput,
  waitForTerminal, webBuild } from './browser.mjs';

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
  await waitForTerminal(page, '\nOK');
  assert.match(await terminalText(page), /^KIPLO Tiny BASIC version/);
  const gray = await page.evaluate(() => Array.from(document.getElementById('screen').getContext('2d')
    .getImageData(2, 2, 1, 1).data));
  assert.deepEqual(gray, [160, 160, 160, 255]);
  // The page says which build runs, and why where it is the single-thread
  // one: WebKit is isolated, but WebKitGTK gives no shared memory.
  assert.equal(await page.evaluate(() => document.documentElement.dataset.build), webBuild);
  const wanted = {
    threads: /^Threaded build: /,
    asyncify: engine === 'webkit' ? /^Single-thread build \(this browser gives the page no shared memory\)/
      : /^Single-thread build \(as the page was asked\)/,
  };
  assert.match(await page.$eval('#build', (label) => label.textContent), wanted[webBuild]);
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

// The console pane's text, a line that the terminal wrapped joined again.
async function paneText(page) {
  return page.evaluate(() => {
    const buffer = window.kiplo.terminal.buffer.active;
    let text = '';
    for (let i = 0; i < buffer.length; i++) {
      const line = buffer.getLine(i);
      text += (i > 0 && !line.isWrapped ? '\n' : '') + line.translateToString(true);
    }
    return text.trim();
  });
}

test('the threaded build only where shared memory is; one that fails to start leaves the single-thread one running',
  TIMEOUT, async () => {
    // Isolated, but the threaded build's worker is missing: it cannot start.
    const missing = ['kiplo-threads.worker.js'];
    const broken = await startBrowser(null, { isolate: true, missing });
    const label = (page) => page.$eval('#build', (line) => line.textContent);
    const build = (page) => page.evaluate(() => document.documentElement.dataset.build);
    // No SharedArrayBuffer, as in WebKitGTK: the page does not try.
    let opened = await openPage(broken, { build: null, init: () => { delete window.SharedArrayBuffer; } });
    await waitForOutput(opened.page, 'OK\n');
    assert.equal(await build(opened.page), 'asyncify');
    assert.equal(await label(opened.page),
      'Single-thread build (this browser gives the page no shared memory), slower at running programs.');
    assert.match(await terminalText(opened.page), /^KIPLO Tiny BASIC version/);
    await opened.close();

    // Told to run the threaded build: in WebKit it fails for want of shared
    // memory, elsewhere for want of its worker. The console says so, and the
    // single-thread build runs.
    opened = await openPage(broken, { build: 'threads' });
    await waitForOutput(opened.page, 'OK\n');
    assert.equal(await build(opened.page), 'asyncify');
    assert.equal(await label(opened.page),
      'Single-thread build (the threaded build could not start), slower at running programs.');
    await opened.page.focus('.xterm-helper-textarea');
    await opened.page.keyboard.type('debug 6*7');
    await opened.page.keyboard.press('Enter');
    await waitForOutput(opened.page, '42\r\n');
    await opened.page.waitForFunction(() => {
      const buffer = window.kiplo.terminal.buffer.active;
      return buffer.getLine(buffer.baseY + buffer.cursorY - 1)?.translateToString(true) === '42';
    });
    assert.match(await paneText(opened.page), new RegExp('^\\[The threaded build could not start: .+\\. ' +
      'The single-thread build starts instead\\.\\]\nKIPLO Tiny BASIC version \\S+\n.*\nOK\ndebug 6\\*7\n42$'));
    await opened.close();

    // Neither can start: the console says so plainly.
    missing.push('kiplo.wasm');
    opened = await openPage(broken, { build: 'threads' });
    assert.equal(await opened.page.evaluate(() => window.kiplo.ready), false);
    await opened.page.waitForFunction(() => window.kiplo.terminal.buffer.active.length > 2);
    assert.match(await paneText(opened.page), /^\[The threaded build could not start: .+\]\n\[The interpreter could not start: could not load kiplo\.wasm: 404\. Reload the page to try again\.\]$/);
    assert.equal(await label(opened.page), 'The interpreter could not start in this browser; the console says why.');
    await opened.close();
    await broken.close();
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
  await waitForTerminal(page, '\nOK\ndebug 6*7\n42');
  assert.deepEqual(problems, []);
  await close();
});

test('a DEL byte written to the console shows as nothing, as a terminal at a pipe shows it', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await feed(page, 'debug "<";chr 0x7f;">"\n');
  await waitForOutput(page, '<\x7f>\r\n');
  await waitForTerminal(page, '\n<>');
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

  // 48 wide characters and the rest take more than one row of the terminal.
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
    const buffer = window.kiplo.terminal.buffer.active;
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

test('scan sees held keys and wait a key typed into the screen', TIMEOUT, async (t) => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  // Held with the focus on neither the screen nor the console: the page has it.
  await page.evaluate(() => document.activeElement.blur());
  // Space and E, or Space alone where the driver cannot let go of two keys.
  const keys = leaveOut(t, 'E held with Space', 'twoHeldKeys') ? [[' ', 4]] : [[' ', 4], ['e', 16]];
  const mask = keys.reduce((sum, [, bit]) => sum + bit, 0);
  for (const [key] of keys) await page.keyboard.down(key);
  await feed(page, 'debug scan\n');
  await waitForOutput(page, `OK\n${mask}\r\n`);
  for (const [key] of keys.reverse()) await page.keyboard.up(key);
  await feed(page, 'debug scan\n');
  await waitForOutput(page, `${mask}\r\n0\r\n`);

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
  const downloaded = await download(opened.page, () => opened.page.click('#download'));
  assert.equal(downloaded.name, 'keep.bas');
  assert.equal(downloaded.bytes.toString('latin1'), program.replaceAll('\n', '\r\n'));
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-upload-'));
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

// The keys of the store's entries in IndexedDB, sorted.
async function storedKeys(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('/store');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const keys = request.result.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
      keys.onsuccess = () => {
        request.result.close();
        resolve(keys.result.sort());
      };
    };
  }));
}

test('SAVE sends no unfinished file to IndexedDB; one that a reload left is removed, never listed', TIMEOUT, async () => {
  const context = await session.browser.createBrowserContext();
  // Every key the page writes to IndexedDB, the passing ones too.
  const logPuts = () => {
    const put = IDBObjectStore.prototype.put;
    window.storedPuts = [];
    IDBObjectStore.prototype.put = function (value, key) {
      window.storedPuts.push(key);
      return put.apply(this, arguments);
    };
  };
  let opened = await openPage(session, { context, init: logPuts });
  await waitForOutput(opened.page, 'OK\n');
  await feed(opened.page, '10 debug 1\nsave "a.bas"\nsave "a.bas"\ndebug 5\n');  // new, then replaced
  await waitForOutput(opened.page, '5\r\n');
  await opened.page.evaluate(() => window.kiplo.store().synced());
  const puts = await opened.page.evaluate(() => window.storedPuts);
  assert.ok(puts.includes('/store/a.bas'), puts.join(' '));
  assert.deepEqual(puts.filter((key) => key.includes('.kiplo-save-')), []);
  assert.equal(await opened.page.$eval('#file-status', (status) => status.textContent), '');

  // What a reload in the middle of a SAVE used to leave behind, at the top and in a folder.
  await opened.page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('/store');
    request.onsuccess = () => {
      const transaction = request.result.transaction('FILE_DATA', 'readwrite');
      const store = transaction.objectStore('FILE_DATA');
      const file = { timestamp: new Date(), mode: 0o100644, contents: new Uint8Array([0x31, 0x30]) };
      store.put(file, '/store/.kiplo-save-Ab12Cd');
      store.put({ timestamp: new Date(), mode: 0o40755 }, '/store/dir');
      store.put(file, '/store/dir/.kiplo-save-Ef34Gh');
      transaction.oncomplete = () => { request.result.close(); resolve(); };
      transaction.onerror = () => reject(transaction.error);
    };
  }));
  await opened.close();

  opened = await openPage(session, { context });
  await waitForOutput(opened.page, 'OK\n');
  await opened.page.evaluate(() => window.kiplo.store().synced());
  assert.deepEqual(await opened.page.evaluate(() => window.kiplo.store().list()), ['a.bas']);
  assert.deepEqual(await opened.page.$$eval('#file-list option', (options) => options.map((o) => o.value)), ['a.bas']);
  assert.deepEqual(await opened.page.evaluate(() => ['.kiplo-save-Ab12Cd', 'dir/.kiplo-save-Ef34Gh']
    .map((name) => window.kiplo.store().exists(name))), [false, false]);
  assert.deepEqual(await storedKeys(opened.page), ['/store/a.bas', '/store/dir']);
  assert.deepEqual(opened.problems, []);
  await opened.close();
  await context.close();
});

// Puts [text] into the store's IndexedDB as the file [name], written at
// [time], as another tab's write-back would, but telling no tab.
async function putStoredFile(page, name, text, time) {
  await page.evaluate((key, bytes, at) => new Promise((resolve, reject) => {
    const request = indexedDB.open('/store');
    request.onsuccess = () => {
      const transaction = request.result.transaction('FILE_DATA', 'readwrite');
      transaction.objectStore('FILE_DATA')
        .put({ timestamp: new Date(at), mode: 0o100644, contents: Uint8Array.from(bytes) }, key);
      transaction.oncomplete = () => { request.result.close(); resolve(); };
      transaction.onerror = () => reject(transaction.error);
    };
  }), `/store/${name}`, Array.from(Buffer.from(text, 'latin1')), time);
}

test('tabs share the store: each writes back only its own files and sees the others\', the later SAVE wins whole',
  TIMEOUT, async () => {
    const context = await session.browser.createBrowserContext();
    const tabs = [];
    const open = async () => {
      const opened = await openPage(session, { context });
      await waitForOutput(opened.page, 'OK\n');
      tabs.push(opened);
      return opened.page;
    };
    let mark = 0;
    // Types [lines] and waits until they ran and what they saved is in IndexedDB.
    const type = async (page, lines) => {
      mark++;
      await feed(page, `${lines}debug ${mark}\n`);
      await waitForOutput(page, `${mark}\r\n`);
      await page.evaluate(() => window.kiplo.store().synced());
    };
    const has = (page, name, text) => page.waitForFunction((file, bytes) => {
      const store = window.kiplo.store();
      return store.exists(file) && store.read(file).join() === bytes.join();
    }, { timeout: 5000 }, name, Array.from(Buffer.from(text, 'latin1')));
    const a = await open(), b = await open();
    await type(a, '10 debug 100\nsave "a.bas"\n');
    await type(b, '10 debug 200\nsave "b.bas"\n');
    await type(a, 'save "a2.bas"\n');
    // A new tab has them all; the tabs that were open see each other's.
    const c = await open();
    assert.deepEqual(await c.evaluate(() => window.kiplo.store().list()), ['a.bas', 'a2.bas', 'b.bas']);
    await has(a, 'b.bas', '10 debug 200\r\n');
    await has(b, 'a2.bas', '10 debug 100\r\n');
    assert.deepEqual(await a.$$eval('#file-list option', (options) => options.map((o) => o.value)),
      ['a.bas', 'a2.bas', 'b.bas']);
    await feed(a, 'run "b.bas"\n');
    await waitForOutput(a, '200\r\nOK\n');

    // One name saved in two tabs: the later SAVE, whole, everywhere.
    const long = Array.from({ length: 300 }, (_, i) => `${i + 1} debug ${i}\r\n`).join('');
    await type(a, `new\n${long.replaceAll('\r', '')}save "same.bas"\n`);
    await type(b, 'new\n5 debug 5\nsave "same.bas"\n');
    for (const page of [a, b, c]) await has(page, 'same.bas', '5 debug 5\r\n');
    const d = await open();
    await feed(d, 'load "same.bas"\nlist\n');
    await waitForOutput(d, 'OK\n5 debug 5\n');

    // A later SAVE in another tab that reached IndexedDB first, its message
    // missed: this tab's older SAVE does not replace it, and takes it in.
    await putStoredFile(b, 'late.bas', '7 debug 7\r\n', Date.now() + 60000);
    await type(a, 'save "late.bas"\n');
    await has(a, 'late.bas', '7 debug 7\r\n');
    // A tab that slept through a message reads the store again when it is
    // shown (an event of its own where the driver shows every tab at once).
    await putStoredFile(b, 'quiet.bas', '8 debug 8\r\n', Date.now());
    await c.bringToFront();
    await c.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await has(c, 'quiet.bas', '8 debug 8\r\n');
    for (const opened of tabs) {
      assert.deepEqual(opened.problems, []);
      await opened.close();
    }
    await context.close();
  });

test('an uploaded file is stored under a name LOAD can take, and the status line says which', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-upload-'));
  const cases = [
    // [the file's name, the store's name for it]
    ['plain.bas', 'plain.bas'],
    ['say "hi".bas', 'say _hi_.bas'],
    ['tab\there\x7f.bas', 'tab_here_.bas'],
    ['café.bas', 'caf_.bas'],  // no Shift_JIS code
    ['漢字.bas', '漢字.bas'],
    ['.kiplo-save-x.bas', '_kiplo-save-x.bas'],  // not hidden as SAVE's own
    // Shortened so that LOAD "..." fits in a line of 255 bytes, keeping the extension.
    ['n'.repeat(250) + '.bas', 'n'.repeat(244) + '.bas'],
    ['n'.repeat(244) + '.bas', 'n'.repeat(244) + '.bas'],
    ['"' + '漢'.repeat(130) + '.text', '_' + '漢'.repeat(121) + '.text'],
    ['n'.repeat(230) + '.' + 'e'.repeat(20), 'n'.repeat(230) + '.' + 'e'.repeat(17)],  // no such extension
  ];
  for (const [given, stored] of cases) {
    const text = `10 debug ${stored.length}\r\n`;
    if (Buffer.byteLength(given) <= 255) {
      const file = path.join(folder, given);
      fs.writeFileSync(file, text);
      await (await page.$('#upload')).uploadFile(file);
    } else {
      // Longer than a name on this disk can be, though not on every one.
      await page.evaluate((name, bytes) => {
        const files = new DataTransfer();
        files.items.add(new File([bytes], name));
        const upload = document.getElementById('upload');
        upload.files = files.files;
        upload.dispatchEvent(new Event('change'));
      }, given, text);
    }
    await page.waitForFunction((name) => window.kiplo.store().exists(name), { timeout: 5000 }, stored);
    const status = await page.$eval('#file-status', (line) => line.textContent);
    let how = given === stored ? '' : ` as ${stored}, a name LOAD can take`;
    if (stored.length < given.length) how += ', shortened so that its LOAD fits in a line';
    assert.equal(status, `Stored ${given}${how}; type LOAD "${stored}" to load it.`);
  }
  fs.rmSync(folder, { recursive: true, force: true });
  await feed(page, 'run "say _hi_.bas"\n');
  await waitForOutput(page, '12\r\nOK\n');
  // The longest, typed as the status line gives it.
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.type(`load "${'n'.repeat(244)}.bas"`);
  await page.keyboard.press('Enter');
  await feed(page, 'run\n');
  await waitForOutput(page, '12\r\nOK\nOK\n248\r\nOK\n');
  assert.deepEqual(problems, []);
  await close();
});

test('Up recalls lines typed before a reload, the last 1,000 of them', TIMEOUT, async () => {
  const context = await session.browser.createBrowserContext();
  // Each line once the interpreter asks for it: a button key pressed before
  // that, while the line before it runs, plays the device.
  const typeLines = async (page, ...lines) => {
    for (const line of lines) {
      await page.waitForFunction(() => window.kiplo.isReading());
      await page.keyboard.type(line);
      await page.keyboard.press('Enter');
    }
  };
  const recall = async (page, times) => {
    for (let i = 0; i < times; i++) await page.keyboard.press('ArrowUp');
    return page.evaluate(() => window.kiplo.typedLine());
  };
  let opened = await openPage(session, { context });
  await waitForOutput(opened.page, 'OK\n');
  await opened.page.focus('.xterm-helper-textarea');
  await typeLines(opened.page, 'debug 1', 'debug 2', 'debug 2');
  await waitForOutput(opened.page, '1\r\n2\r\n2\r\n');
  await opened.close();

  opened = await openPage(session, { context });
  await waitForOutput(opened.page, 'OK\n');
  await opened.page.focus('.xterm-helper-textarea');
  assert.equal(await recall(opened.page, 1), 'debug 2');
  assert.equal(await recall(opened.page, 1), 'debug 1');  // a repeated line is kept once
  await opened.page.keyboard.press('Enter');
  await waitForOutput(opened.page, 'OK\n1\r\n');
  // A full history loses its oldest line to a new one.
  await opened.page.evaluate(() => localStorage.setItem('kiplo-history',
    JSON.stringify(Array.from({ length: 1000 }, (_, i) => `debug ${i}`))));
  await opened.close();

  opened = await openPage(session, { context });
  await waitForOutput(opened.page, 'OK\n');
  await opened.page.focus('.xterm-helper-textarea');
  await typeLines(opened.page, 'debug 1000');
  const kept = await opened.page.evaluate(() => JSON.parse(localStorage.getItem('kiplo-history')));
  assert.deepEqual([kept.length, kept[0], kept[999]], [1000, 'debug 1', 'debug 1000']);
  assert.equal(await recall(opened.page, 2), 'debug 999');
  // What is kept cannot be read: the page starts with no history.
  await opened.page.evaluate(() => localStorage.setItem('kiplo-history', '{"not": a list'));
  await opened.close();

  opened = await openPage(session, { context });
  await waitForOutput(opened.page, 'OK\n');
  await opened.page.focus('.xterm-helper-textarea');
  assert.equal(await recall(opened.page, 1), '');
  assert.deepEqual(opened.problems, []);
  await opened.close();
  await context.close();
});

test('keys that are buttons type nothing at the console while a program runs', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await page.focus('.xterm-helper-textarea');
  const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
  await feed(page, '10 goto 10\n');
  await page.keyboard.type('run');
  await press('Enter');
  await page.waitForFunction(() => !window.kiplo.isReading());
  // A moment after RUN, as a game's first key comes: keys just after a line
  // count as typed ahead.
  await new Promise((resolve) => setTimeout(resolve, 100));
  // Every button key, a shifted one too, amid keys that are typed ahead.
  await press('d', 'd', 'x', 'a', ' ', 'Escape', 'e', 's', '1', 't', 'g', 'v', 'f', '?');
  await page.keyboard.down('Shift');
  await press('D', 'R');
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => window.kiplo.typedLine()), 'a1?R');
  // P held: it breaks the program, and its repeats at the prompt type nothing.
  await page.keyboard.down('p');
  await waitForOutput(page, 'Break in 10\x07\nOK\n');
  await page.waitForFunction(() => window.kiplo.isReading());
  await page.keyboard.down('p');
  await page.keyboard.up('p');
  // At the prompt every key types.
  await press('d', 'x', 'p', ' ');
  assert.equal(await page.evaluate(() => window.kiplo.typedLine()), 'a1?Rdxp ');
  await page.keyboard.down('Control');
  await press('u');
  await page.keyboard.up('Control');
  await page.keyboard.type('debug 5');
  await press('Enter');
  await waitForOutput(page, 'OK\n5\r\n');
  // A key silenced while a program ran and let go where the console did not
  // see it types again at its next press at the prompt.
  await feed(page, 'run\n');
  await page.waitForFunction(() => !window.kiplo.isReading());
  await new Promise((resolve) => setTimeout(resolve, 100));
  await page.keyboard.down('d');
  await page.focus('#screen');
  await page.keyboard.up('d');
  await page.keyboard.down('p');
  await waitForOutput(page, '5\r\nBreak in 10\x07\nOK\n');
  await page.keyboard.up('p');
  await page.focus('.xterm-helper-textarea');
  await press('d');
  assert.equal(await page.evaluate(() => window.kiplo.typedLine()), 'd');
  assert.deepEqual(problems, []);
  await close();
});

// What `debug scan` gives now.
async function scanNow(page) {
  const from = await page.evaluate(() => window.kiplo.captured.length);
  await feed(page, 'debug scan\n');
  await page.waitForFunction((start) => window.kiplo.captured.slice(start).includes(0x0a), { timeout: 5000 }, from);
  return Number((await output(page)).slice(from).trim());
}

// The middle of the on-screen button with the key [key].
async function padButton(page, key) {
  return page.$eval(`#pad [data-key="${key}"]`, (button) => {
    const box = button.getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  });
}

test('the on-screen pad: held buttons count for scan, a press for wait, several at once', TIMEOUT, async (t) => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await page.focus('.xterm-helper-textarea');
  // Fingers only where the driver emulates a touch screen.
  const cdp = leaveOut(t, 'two fingers', 'devtools') ? null : await page.createCDPSession();
  await cdp?.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  const touch = (type, ...points) => cdp.send('Input.dispatchTouchEvent',
    { type, touchPoints: points.map((point, id) => ({ ...point, id })) });

  // Before any other press: wait takes a button pressed before it began.
  await feed(page, 'debug wait\n');
  await page.waitForFunction(() => !window.kiplo.isReading());
  await page.click('#pad [data-key="G"]');
  await waitForOutput(page, 'OK\n512\r\n');

  const e = await padButton(page, 'E');
  await page.mouse.move(e.x, e.y);
  await page.mouse.down();
  assert.equal(await scanNow(page), 16);
  // Two fingers as well, on A and on T; lifted together.
  if (cdp) {
    const a = await padButton(page, 'Space'), t = await padButton(page, 'T');
    await touch('touchStart', a);
    await touch('touchStart', a, t);
    assert.equal(await scanNow(page), 16 + 4 + 256);
    await touch('touchEnd');
    assert.equal(await scanNow(page), 16);
  }
  // A drag off the button lets it go, though the mouse button stays down.
  const off = await page.$eval('#screen', (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  });
  await page.mouse.move(off.x, off.y, { steps: 4 });
  assert.equal(await scanNow(page), 0);
  await page.mouse.up();
  // The keyboard and the pad hold E together: E is up when both let go.
  await page.keyboard.down('e');
  await page.mouse.move(e.x, e.y);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await scanNow(page), 16);
  await page.keyboard.up('e');
  assert.equal(await scanNow(page), 0);
  // When the page loses the focus the keyboard's keys are let go, and the pad's stay.
  await page.keyboard.down('s');
  await page.mouse.down();
  assert.equal(await scanNow(page), 16 + 128);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  assert.equal(await scanNow(page), 16);
  await page.mouse.up();
  await page.keyboard.up('s');
  assert.equal(await scanNow(page), 0);
  // The focus stayed in the console.
  assert.equal(await page.evaluate(() => document.activeElement.className), 'xterm-helper-textarea');

  await feed(page, '10 goto 10\nrun\n');
  await page.waitForFunction(() => !window.kiplo.isReading());
  const p = await padButton(page, 'P');
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await waitForOutput(page, 'Break in 10\x07\nOK\n');
  await page.mouse.up();
  // Only the keys E and S, pressed at the prompt, typed.
  assert.equal(await page.evaluate(() => window.kiplo.typedLine()), 'es');
  assert.deepEqual(problems, []);
  await close();
});

test('a gamepad: the D-pad and sticks are the X and Y pads, face buttons A, B and the Y pad, Start break', TIMEOUT,
  async () => {
    // A gamepad in the standard layout that the test moves, put in before the page loads.
    const init = () => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
      window.testGamepad = { id: 'test', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons };
      Object.defineProperty(navigator, 'getGamepads', { value: () => [window.testGamepad, null, null, null] });
    };
    const { page, problems, close } = await openPage(session, { init });
    await waitForOutput(page, 'OK\n');
    const set = async (buttons, axes = [0, 0, 0, 0]) => {
      await page.evaluate((pressed, moved) => {
        window.testGamepad.buttons.forEach((button, i) => {
          button.pressed = pressed.includes(i);
          button.value = button.pressed ? 1 : 0;
        });
        window.testGamepad.axes = moved;
      }, buttons, axes);
      await frames(page);
    };
    const cases = [
      // [buttons pressed, axes, scan]
      [[12], undefined, 16], [[15], undefined, 32], [[13], undefined, 64], [[14], undefined, 128],
      [[], [1, 0, 0, 0], 32], [[], [-0.3, 0.4, 0, 0], 0], [[], [-1, -1, 0, 0], 128 + 16],
      [[0], undefined, 4], [[1], undefined, 8], [[2], undefined, 2048], [[3], undefined, 256],
      [[], [0, 0, 0, -1], 256], [[], [0, 0, 1, 1], 512 + 1024], [[0, 12], [0, 0, -1, 0], 4 + 16 + 2048],
      [[], undefined, 0],
    ];
    // Before any other press: wait takes a button pressed before it began.
    await feed(page, 'debug wait\n');
    await page.waitForFunction(() => !window.kiplo.isReading());
    await set([1]);
    await waitForOutput(page, 'OK\n8\r\n');
    for (const [buttons, axes, scan] of cases) {
      await set(buttons, axes);
      assert.equal(await scanNow(page), scan, `buttons ${buttons}, axes ${axes}`);
    }
    await feed(page, '10 goto 10\nrun\n');
    await page.waitForFunction(() => !window.kiplo.isReading());
    await set([9]);
    await waitForOutput(page, 'Break in 10\x07\nOK\n');
    assert.deepEqual(problems, []);
    await close();
  });

test('the layout stays put when a message appears, and the console takes the focus without a scroll', TIMEOUT,
  async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-layout-'));
    const upload = path.join(folder, 'hunt the wumpus in the caves, a rather long name.bas');
    fs.writeFileSync(upload, '10 debug 1\r\n');
    for (const viewport of [{ width: 1280, height: 800 }, { width: 800, height: 600 }]) {
      const { page, problems, close } = await openPage(session, { viewport });
      await waitForOutput(page, 'OK\n');
      const layout = () => page.evaluate(() => {
        const boxes = {};
        for (const id of ['screen', 'pad', 'terminal']) {
          const { x, y, width, height } = document.getElementById(id).getBoundingClientRect();
          boxes[id] = { x, y, width, height };
        }
        return { scrolled: [scrollX, scrollY], focus: document.activeElement.className, boxes };
      });
      const before = await layout();
      assert.deepEqual(before.scrolled, [0, 0], `${viewport.width}x${viewport.height}`);
      assert.equal(before.focus, 'xterm-helper-textarea');
      const { screen, terminal } = before.boxes;
      // The console stands beside the screen at both sizes.
      assert.ok(terminal.x >= screen.x + screen.width, JSON.stringify(before));
      await (await page.$('#upload')).uploadFile(upload);
      await page.waitForFunction(() => document.getElementById('file-status').textContent !== '');
      await frames(page);
      assert.deepEqual(await layout(), before, `${viewport.width}x${viewport.height}`);
      // A click on the screen or the console, half scrolled out of view, takes
      // the focus where the page stands.
      for (const [id, wanted] of [['screen', 300], ['terminal', 400]]) {
        const scroll = await page.evaluate((y) => { scrollTo(0, y); return scrollY; }, wanted);
        const box = await page.$eval(`#${id}`, (element) => element.getBoundingClientRect().toJSON());
        await page.mouse.click(box.x + 50, Math.max(box.y, 0) + 30);
        assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, scroll], id);
      }
      assert.equal(await page.evaluate(() => document.activeElement.className), 'xterm-helper-textarea');
      assert.deepEqual(problems, []);
      await close();
    }
    fs.rmSync(folder, { recursive: true, force: true });
  });

test('a DEBUG flood keeps the terminal\'s backlog bounded, and Ctrl-C breaks it at once', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  // Captured output would grow by itself; the terminal shows what comes.
  await page.evaluate(() => window.kiplo.restart({ capture: false }));
  await feed(page, '10 debug "HELLO ";A:A=A+1:goto 10\nrun\n');
  const samples = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    let parsed = 0;
    window.kiplo.terminal.onWriteParsed(() => parsed++);
    const timer = setInterval(() => {
      seen.push([window.kiplo.backlog(), parsed]);
      if (seen.length === 30) {
        clearInterval(timer);
        resolve(seen);
      }
    }, 100);
  }));
  const largest = Math.max(...samples.map(([backlog]) => backlog));
  // The bound plus what one slice of running writes, far from the millions of an unbounded pile.
  assert.ok(largest < 200000, `backlog reached ${largest}`);
  assert.ok(samples[29][1] > samples[0][1] + 10, `the flood goes on: ${samples.map(([, parsed]) => parsed)}`);
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => {
    const buffer = window.kiplo.terminal.buffer.active;
    const row = buffer.baseY + buffer.cursorY;
    return [row - 2, row - 1].some((i) => buffer.getLine(i)?.translateToString(true) === 'Break in 10');
  }, { timeout: 2000, polling: 20 });
  assert.deepEqual(problems, []);
  await close();
});

test('Link puts a stored program into the address; opening it loads the program and runs nothing', TIMEOUT,
  async () => {
    const program = '10 print "\x82\xa0\x8a\xbf"\r\n20 debug 7\r\n';  // あ漢 in Shift_JIS
    const fixtures = [{ name: '日本.bas', bytes: Buffer.from(program, 'latin1') }];
    let opened = await openPage(session, { fixtures });
    await waitForOutput(opened.page, 'OK\n');
    await opened.page.click('#link');
    await opened.page.waitForFunction(() => location.hash.startsWith('#name='));
    const link = await opened.page.evaluate(() => location.href);
    assert.match(await opened.page.$eval('#file-status', (status) => status.textContent),
      /^The page's address now holds 日本\.bas/);
    assert.deepEqual(opened.problems, []);
    await opened.close();

    // A browser with an empty store.
    opened = await openPage(session, { hash: link.slice(link.indexOf('#')) });
    const { page } = opened;
    const status = () => page.$eval('#file-status', (line) => line.textContent);
    await page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('Loaded'));
    assert.equal(await status(), 'Loaded 日本.bas from the link: LIST shows it, RUN runs it.');
    await feed(page, 'list\n');
    await waitForOutput(page, 'debug 7\n');
    assert.equal((await output(page)).split('OK\n').at(-1), program.replaceAll('\r\n', '\n'));
    assert.equal((await page.evaluate(() => window.kiplo.cells()))[0], 0x20);  // nothing ran
    assert.deepEqual(await page.evaluate(() => window.kiplo.store().list()), []);

    // Fragments that hold no program change nothing and say why.
    const packed = (text) => zlib.deflateRawSync(Buffer.from(text, 'latin1')).toString('base64url');
    const cases = [
      // [the fragment, what the status line says of it]
      ['#nothing=here', 'it holds no program'],
      ['#program=not*base64', 'its program is not in base64url'],
      ['#program=QUJD', 'its program does not inflate'],
      ['#program=' + packed('10 print\r\n'.repeat(7000)), 'its program inflates to more than 65536 bytes'],
      ['#program=' + 'A'.repeat(90000), 'it is longer than 90000 characters'],
      ['#program=' + packed('print "hi"\r\n'), 'it holds no program lines'],
    ];
    for (const [fragment, reason] of cases) {
      await page.evaluate(() => { document.getElementById('file-status').textContent = ''; });
      await page.evaluate((hash) => { location.hash = hash; }, fragment);
      await page.waitForFunction(() => document.getElementById('file-status').textContent !== '');
      assert.equal(await status(), `The page's address holds no program to load: ${reason}. Nothing was changed.`);
    }
    await feed(page, 'list\n');
    await page.waitForFunction(() => window.kiplo.captured.filter((byte) => byte === 0x37).length === 2);
    assert.equal((await output(page)).split('OK\n').at(-1), program.replaceAll('\r\n', '\n').repeat(2));
    // A program that LOAD refuses: the console says why, and so does the status line.
    await page.evaluate((hash) => { location.hash = hash; }, '#name=big&program=' + packed('99999 debug 1\r\n'));
    await waitForOutput(page, 'Syntax Error in 0\x07\nOK\n');
    await page.waitForFunction(() => document.getElementById('file-status').textContent.includes('big'));
    assert.equal(await status(), 'The program big from the link did not load; the console says why.');
    assert.deepEqual(opened.problems, []);
    await opened.close();
  });
