// The page as a phone and an installed app see it: the layout from 320 px
// wide up, touch and the console's keys, the start offline and a new version
// of the site, the manifest, the examples menu, the program pane and the
// picture of the screen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { download, feed, frames, lacking, leaveOut, openPage, output, root, site, startBrowser, terminalText,
  waitForOutput, webBuild } from './browser.mjs';

const TIMEOUT = { timeout: 30000 };
let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

const PHONE = { deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const LAYOUTS = [
  // [the window, whether the console stands beside the screen]
  [{ width: 320, height: 568, ...PHONE, deviceScaleFactor: 2 }, false],
  [{ width: 390, height: 844, ...PHONE }, false],
  [{ width: 800, height: 600 }, true],
  [{ width: 1280, height: 800 }, true],
];

// What the tests look at of the layout: the document's width, the boxes of
// the parts, the controls smaller than a fingertip, the terminal's size.
async function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const { x, y, width, height } = element.getBoundingClientRect();
      return { x, y, width, height, right: x + width, bottom: y + height };
    };
    const boxes = {};
    for (const id of ['screen', 'pad', 'terminal', 'console-keys', 'files']) boxes[id] = box(document.getElementById(id));
    const controls = [...document.querySelectorAll('button, select, label.button')].filter((control) => {
      const { width, height } = control.getBoundingClientRect();
      return control.checkVisibility() && (width < 44 || height < 44);
    }).map((control) => control.id || control.textContent.trim());
    const screen = document.getElementById('screen');
    return {
      sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      boxes,
      controls,
      terminalScreen: box(document.querySelector('#terminal .xterm-screen')),
      cols: window.kiplo.terminal.cols,
      devicePixels: screen.getBoundingClientRect().width * devicePixelRatio / screen.width,
      keyRow: document.querySelector('[data-send="enter"]').checkVisibility(),
      focus: document.activeElement.className || document.activeElement.tagName,
    };
  });
}

const middle = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

// What LIST shows of the stored program now, as a latin1 string of bytes.
// The DEBUG after it marks its end with a number of its own for each call:
// waitForOutput looks at the whole output, where an earlier call's mark
// would end the wait before this listing has come.
let listings = 0;
async function listing(page) {
  const from = (await output(page)).length;
  const mark = `${10000 + listings++}\r\n`;
  await feed(page, `list\ndebug ${mark.trim()}\n`);
  await waitForOutput(page, mark);
  const answer = (await output(page)).slice(from);
  return answer.slice(0, answer.lastIndexOf(mark));
}

test('the layout at 320 x 568, 390 x 844 (touch), 800 x 600 and 1280 x 800', TIMEOUT, async (t) => {
  for (const [viewport, beside] of LAYOUTS) {
    const size = `${viewport.width}x${viewport.height}`;
    // Where the driver cannot make a touch screen, a phone's size is a
    // small window, to which the page gives the desktop's keys and focus.
    const touch = Boolean(viewport.hasTouch) && !leaveOut(t, `touch at ${size}`, 'touch');
    const { page, problems, close } = await openPage(session, { viewport });
    await waitForOutput(page, 'OK\n');
    const seen = await layout(page);
    const { screen, pad, terminal } = seen.boxes;
    const why = `${size}: ${JSON.stringify(seen)}`;
    assert.ok(seen.sideways <= 0, why);
    for (const part of Object.values(seen.boxes)) assert.ok(part.x >= 0 && part.right <= viewport.width, why);
    // The whole screen in view, at its shape, with whole device pixels to a
    // canvas pixel where it has the room (the two phones' are fractional at 2.42
    // and 1.31, drawn pixelated).
    assert.ok(screen.y >= 0 && screen.bottom <= viewport.height, why);
    assert.ok(Math.abs(screen.height - screen.width * 304 / 464) < 1, why);
    if (viewport.width >= 800) assert.equal(seen.devicePixels, 1, why);
    assert.ok(pad.y >= screen.bottom, why);
    assert.deepEqual(seen.controls, [], why);
    assert.ok(seen.cols >= 28 && seen.terminalScreen.right <= terminal.right, why);
    if (beside) {
      assert.ok(terminal.x >= screen.right && terminal.y === screen.y, why);
      // The console's input line, its last row, is in view as well.
      assert.ok(terminal.bottom <= viewport.height, why);
    } else {
      assert.ok(terminal.y >= pad.bottom, why);
    }
    // A phone gets the console's keys and no focus in the console at the
    // start; a tap on the pad or the screen gives no text field the focus,
    // a tap on the console does.
    assert.equal(seen.keyRow, touch, why);
    if (touch) {
      assert.equal(seen.focus, 'BODY', why);
      const e = await page.$eval('#pad [data-key="E"]', (button) => button.getBoundingClientRect().toJSON());
      await page.touchscreen.tap(middle(e).x, middle(e).y);
      assert.equal((await layout(page)).focus, 'BODY', why);
      await page.touchscreen.tap(middle(screen).x, middle(screen).y);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', why);
      await page.evaluate((y) => scrollTo(0, y), terminal.y);
      const shown = await page.$eval('#terminal', (box) => box.getBoundingClientRect().toJSON());
      await page.touchscreen.tap(shown.x + 40, shown.y + 20);
      assert.equal(await page.evaluate(() => document.activeElement.className), 'xterm-helper-textarea', why);
    } else {
      assert.equal(seen.focus, 'xterm-helper-textarea', why);
    }
    assert.deepEqual(problems, []);
    await close();
  }
});

test('on a phone Stop breaks a program and a wait, and the key row types what its keyboard lacks',
  { ...TIMEOUT, skip: lacking('touch') }, async () => {
    const { page, problems, close } = await openPage(session, { viewport: { width: 390, height: 844, ...PHONE } });
    await waitForOutput(page, 'OK\n');
    const tap = async (selector) => {
      const box = await page.$eval(selector, (element) => {
        element.scrollIntoView({ block: 'nearest' });
        return element.getBoundingClientRect().toJSON();
      });
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    };
    await feed(page, '10 goto 10\nrun\n');
    await page.waitForFunction(() => !window.kiplo.isReading());
    await tap('#stop');
    await waitForOutput(page, 'OK\nBreak in 10\x07\nOK\n');
    await feed(page, 'debug wait\n');
    await page.waitForFunction(() => !window.kiplo.isReading());
    await tap('#stop');
    await waitForOutput(page, 'Break in 0\x07\nOK\n');
    // None of the taps gave the console the focus.
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BODY');

    await page.focus('.xterm-helper-textarea');
    await page.keyboard.type('debug 5');
    await tap('[data-send="enter"]');
    await waitForOutput(page, 'OK\n5\r\n');
    await tap('[data-send="up"]');
    assert.equal(await page.evaluate(() => window.kiplo.typedLine()), 'debug 5');
    await tap('[data-send="down"]');
    assert.equal(await page.evaluate(() => window.kiplo.typedLine()), '');
    await tap('[data-send="up"]');
    await tap('[data-send="ctrl-c"]');
    assert.equal(await page.evaluate(() => window.kiplo.typedLine()), '');
    await feed(page, '10 debug 3\n');
    await tap('[data-send="run"]');
    await waitForOutput(page, '5\r\n3\r\nOK\n');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'xterm-helper-textarea');
    assert.deepEqual(problems, []);
    await close();
  });

// The number of files the service worker keeps: those of the site in
// [folder], and its start address.
const keptFiles = (folder) => fs.readdirSync(folder, { recursive: true })
  .filter((name) => fs.statSync(path.join(folder, name)).isFile() && name !== 'service_worker.js').length + 1;

// Resolves once the service worker controls the page and keeps all [count]
// files of one build of the site.
async function offlineReady(page, count) {
  await page.waitForFunction(async (files) => {
    if (!navigator.serviceWorker.controller) return false;
    const names = await caches.keys();
    return names.length === 1 && (await (await caches.open(names[0])).keys()).length === files;
  }, { timeout: 10000, polling: 100 }, count);
}

test('after one visit the page starts and runs programs with the server gone',
  { ...TIMEOUT, skip: lacking('offline') }, async () => {
  const own = await startBrowser();
  const context = await own.browser.createBrowserContext();
  let opened = await openPage(own, { context });
  await waitForOutput(opened.page, 'OK\n');
  await offlineReady(opened.page, keptFiles(site));
  await opened.close();
  await own.stopServer();

  opened = await openPage(own, { context });
  await waitForOutput(opened.page, 'OK\n');
  assert.equal(await opened.page.evaluate(() => document.documentElement.dataset.build), webBuild);
  await feed(opened.page, 'debug 6*7\n');
  await waitForOutput(opened.page, 'OK\n42\r\n');
  // The examples come from what the worker keeps too.
  await opened.page.select('#examples', 'primes.bas');
  await opened.page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('Loaded'));
  assert.deepEqual(opened.problems, []);
  await opened.close();
  await context.close();
  await own.close();
});

test('a new build of the site replaces the kept files once the page reloads into it',
  TIMEOUT, async () => {
  // A copy of the site, served and then changed as a new build would be.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kiplo-site-'));
  fs.cpSync(site, folder, { recursive: true });
  const own = await startBrowser(null, { root: folder });
  const context = await own.browser.createBrowserContext();
  let opened = await openPage(own, { context });
  await offlineReady(opened.page, keptFiles(folder));
  const oldCache = await opened.page.evaluate(async () => (await caches.keys())[0]);
  await opened.close();

  const index = path.join(folder, 'index.html');
  fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>KIPLO Tiny BASIC', '<title>KIPLO Tiny BASIC 2'));
  const worker = path.join(folder, 'service_worker.js');
  fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/SITE_BUILD = '[0-9a-f]+'/, "SITE_BUILD = 'second'"));
  // The old build still serves this visit, while the new one waits for it.
  opened = await openPage(own, { context });
  const { page } = opened;
  assert.equal(await page.title(), 'KIPLO Tiny BASIC');
  await page.waitForSelector('#update:not([hidden])', { timeout: 10000 });
  await page.click('#update-now');
  await page.waitForFunction(() => document.title === 'KIPLO Tiny BASIC 2', { timeout: 10000 });
  await page.waitForFunction(() => Boolean(window.kiplo?.ready));
  await page.evaluate(() => window.kiplo.ready);
  await offlineReady(page, keptFiles(folder));
  const caches = await page.evaluate(async () => caches.keys());
  assert.deepEqual(caches, ['kiplo-second']);
  assert.notEqual(oldCache, 'kiplo-second');
  assert.deepEqual(opened.problems, []);
  await opened.close();
  await context.close();
  await own.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

test('the manifest makes the page an app that can be installed', TIMEOUT, async (t) => {
  // Installing needs a profile's own context, not a private one.
  const context = session.browser.defaultBrowserContext();
  const { page, problems, close } = await openPage(session, { context });
  await offlineReady(page, keptFiles(site));
  const manifest = await page.evaluate(async () => {
    const response = await fetch(document.querySelector('link[rel="manifest"]').href);
    return response.json();
  });
  assert.equal(manifest.name, 'KIPLO Tiny BASIC');
  assert.equal(manifest.short_name, 'KIPLO');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.start_url, './');
  assert.match(manifest.theme_color, /^#[0-9a-f]{6}$/);
  const icons = await page.evaluate(async (list) => Promise.all(list.map(async (icon) => {
    const picture = await createImageBitmap(await (await fetch(icon.src)).blob());
    return [icon.sizes, icon.type, `${picture.width}x${picture.height}`];
  })), manifest.icons);
  assert.deepEqual(icons, [['192x192', 'image/png', '192x192'], ['512x512', 'image/png', '512x512']]);
  if (!leaveOut(t, 'the browser\'s own check that the page installs', 'devtools')) {
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
  }
  assert.deepEqual(problems, []);
  await close();
});

test('an example chosen from the menu loads as LOAD does and runs nothing', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  const names = await page.$$eval('#examples option', (options) => options.map((option) => option.value));
  assert.deepEqual(names, ['', ...fs.readdirSync(path.join(root, 'examples')).filter((name) => name.endsWith('.bas')).sort()]);
  await page.select('#examples', 'hunt.bas');
  await page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('Loaded'));
  assert.equal(await page.$eval('#file-status', (status) => status.textContent),
    'Loaded the example hunt.bas: LIST shows it, RUN runs it.');
  assert.equal(await page.$eval('#examples', (menu) => menu.value), '');
  // The console shows the LOAD as if it had been typed.
  assert.match(await terminalText(page), /\nOK\nload "\/examples\/hunt\.bas"\nOK$/);
  const hunt = fs.readFileSync(path.join(root, 'examples/hunt.bas'), 'latin1').replaceAll('\r\n', '\n');
  assert.equal(await listing(page), hunt);
  assert.deepEqual((await page.evaluate(() => window.kiplo.cells())).filter((code) => code !== 0x20), []);
  assert.deepEqual(await page.evaluate(() => window.kiplo.store().list()), []);
  assert.deepEqual(problems, []);
  await close();
});

// Bytes as a latin1 string, from Shift_JIS text.
const KANJI = '\x8a\xbf\x8e\x9a';  // 漢字
const NIHON = '\x93\xfa\x96\x7b';  // 日本

test('the program pane shows the stored program, and takes it back whole or not at all', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await feed(page, `10 print "${KANJI}"\n20 debug 1\n`);
  await page.click('#program-toggle');
  const pane = () => page.$eval('#program-text', (text) => text.value);
  const status = () => page.$eval('#program-status', (line) => line.textContent);
  const errors = () => page.$$eval('#program-errors li', (items) => items.map((item) => item.textContent));
  await page.waitForFunction(() => document.getElementById('program-text').value !== '');
  assert.equal(await pane(), '10 print "漢字"\n20 debug 1\n');
  assert.equal(await status(), 'The stored program, 2 lines.');

  // What cannot be typed whole changes nothing, and each such row says why.
  const use = async (text) => {
    await page.$eval('#program-text', (area, value) => { area.value = value; }, text);
    await page.evaluate(() => { document.getElementById('program-status').textContent = ''; });
    await page.click('#program-use');
    await page.waitForFunction(() => /^(Nothing|The program is|\d+ of)/.test(document.getElementById('program-status')
      .textContent));
  };
  await use(`10 print "日本"\n\nprint 5\n40000 debug 4\n0 debug 0\n50 rem ${'x'.repeat(250)}\n60 print "é"\n` +
    '70 print "a\tb"\n');
  assert.equal(await status(), 'Nothing was changed: the pane holds lines that cannot be typed.');
  assert.deepEqual(await errors(), [
    'Row 3: it does not begin with a line number.',
    'Row 4: its line number 40000 is not one of 1 to 32767.',
    'Row 5: its line number 0 is not one of 1 to 32767.',
    'Row 6: it is 257 bytes long, more than 255.',
    'Row 7: a character in it has no Shift_JIS code.',
    'Row 8: it holds a control character, which the console does not type.',
  ]);
  assert.equal(await listing(page), `10 print "${KANJI}"\n20 debug 1\n`);

  // Lines typed after NEW: each error is shown against its row, the rest stored.
  await use('30 rem あ\n10 print "日本"\n20 debug 40000\n40\n');
  assert.equal(await status(), '2 of the 4 lines are stored; these were refused:');
  assert.deepEqual(await errors(), ['Row 3, 20 debug 40000: Syntax Error in 0', 'Row 4, 40: Line Number 40 not Found in 0']);
  assert.equal(await listing(page), `10 print "${NIHON}"\n30 rem \x82\xa0\n`);
  await use('00010 print "日本"\n20 debug 2\n');
  assert.equal(await status(), "The program is now the pane's 2 lines, listed again.");
  assert.equal(await pane(), '10 print "日本"\n20 debug 2\n');
  assert.deepEqual(await errors(), []);
  assert.deepEqual(problems, []);
  await close();
});

test('Picture downloads the screen as a PNG at twice its size, pixel for pixel', TIMEOUT, async () => {
  const { page, problems, close } = await openPage(session);
  await waitForOutput(page, 'OK\n');
  await feed(page, `print "A${KANJI}"\n`);
  await page.waitForFunction(() => window.kiplo.cells()[18] === 0x8abf);
  await frames(page);
  const { name, bytes: png } = await download(page, () => page.click('#picture'));
  assert.equal(name, 'kiplo-screen.png');
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [928, 608]);
  // The first two cells, A and a kanji: each of the canvas's pixels is two by two of the picture's.
  const differences = await page.evaluate(async (bytes) => {
    const picture = await createImageBitmap(new Blob([Uint8Array.from(bytes)], { type: 'image/png' }));
    const drawn = new OffscreenCanvas(picture.width, picture.height).getContext('2d');
    drawn.drawImage(picture, 0, 0);
    const big = drawn.getImageData(16, 16, 64, 32).data;
    const small = document.getElementById('screen').getContext('2d').getImageData(8, 8, 32, 16).data;
    let inked = 0, wrong = 0;
    for (let y = 0; y < 32; y++) {
      for (let x = 0; x < 64; x++) {
        const a = (y * 64 + x) * 4, b = ((y >> 1) * 32 + (x >> 1)) * 4;
        for (let c = 0; c < 4; c++) if (big[a + c] !== small[b + c]) wrong++;
        if (big[a] !== 255) inked++;
      }
    }
    return { inked, wrong };
  }, Array.from(png));
  assert.equal(differences.wrong, 0);
  assert.ok(differences.inked > 40, JSON.stringify(differences));
  assert.deepEqual(problems, []);
  await close();
});
