// The transcripts of tests/transcripts run through the page: each case gets a
// fresh interpreter in the one page, with an empty program store that holds
// the case's fixture files, its input is handed to the console as typed lines, and the
// console output, the end of the interpreter, the files in the store and the
// screen are compared with the case; a SIGINT is a Ctrl-C typed at the
// console. Cases that limit file sizes, need links or pipes or reach outside
// the working folder are for native builds only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openPage, root, startBrowser } from './browser.mjs';

const DEFAULT_TIMEOUT_SECONDS = 10;
const OUTPUT_WAIT_MS = 10000;
const SIGINT_SETTLE_MS = 50;  // lets the interpreter get back into its loop first
const BANNER_LINES = 2;

// ---------------------------------------------------------------------------
// The transcript format (tests/transcripts/README.md), as byte strings in
// which each char is one byte.

function decodeEscapes(text) {
  let bytes = '';
  let newline = true;
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '\\') {
      bytes += text[i];
      continue;
    }
    const e = text[++i];
    if (e === '\\') bytes += '\\';
    else if (e === 'a') bytes += '\x07';
    else if (e === 't') bytes += '\t';
    else if (e === 'r') bytes += '\r';
    else if (e === 'n') bytes += '\n';
    else if (e === 'x') {
      bytes += String.fromCharCode(parseInt(text.substr(i + 1, 2), 16));
      i += 2;
    } else if (e === 'c' && i === text.length - 1) newline = false;
    else throw new Error(`unknown escape \\${e}`);
  }
  return newline ? bytes : { bytes, noNewline: true };
}

function lineBytes(text, end) {
  const decoded = decodeEscapes(text);
  if (typeof decoded !== 'string') return decoded.bytes;
  return decoded + end;
}

function decodeCells(text) {
  const cells = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '\\') cells.push(text.charCodeAt(i));
    else if (text[i + 1] === '\\') { cells.push(0x5c); i++; }
    else {
      const digits = text[i + 1] === 'x' ? 2 : 4;
      cells.push(parseInt(text.substr(i + 2, digits), 16));
      i += 1 + digits;
    }
  }
  while (cells.length && cells[cells.length - 1] === 0x20) cells.pop();
  return cells;
}

function parseTranscript(file) {
  const cases = [];
  let current = null;
  let block = null;  // the list '|' lines go to
  const lines = fs.readFileSync(file, 'latin1').split('\n');
  lines.forEach((raw, index) => {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    const number = index + 1;
    if (line.startsWith('|')) {
      block.push(line.slice(1));
      return;
    }
    block = null;
    if (line === '' || line.startsWith('#')) return;
    if (line.startsWith('===')) {
      current = { name: line.slice(3).trim(), line: number, actions: [], expected: '', timeout: DEFAULT_TIMEOUT_SECONDS,
        fixtures: [], expectedFiles: [], absentFiles: [], screen: null, cursor: null, nativeOnly: null };
      cases.push(current);
      return;
    }
    if (line.startsWith('>')) {
      let content = line.slice(1);
      if (content.startsWith(' ')) content = content.slice(1);
      const last = current.actions[current.actions.length - 1];
      const bytes = lineBytes(content, '\n');
      if (last && last.kind === 'input') last.bytes += bytes;
      else current.actions.push({ kind: 'input', bytes });
      return;
    }
    if (line.startsWith('!')) {
      const words = line.slice(1).trim().split(/\s+/);
      if (words[0] === 'sigint') current.actions.push({ kind: 'sigint', expected: current.expected, line: number });
      else if (words[0] === 'wait') current.actions.push({ kind: 'wait', expected: current.expected, line: number });
      else if (words[0] === 'sleep') current.actions.push({ kind: 'sleep', ms: Number(words[1]) });
      return;
    }
    if (line.startsWith('@')) {
      const words = line.trim().split(/\s+/);
      const kind = words[0];
      if (kind === '@exit') {
        if (words[1] !== '0') current.nativeOnly = 'expects an exit code';
      } else if (kind === '@timeout') {
        current.timeout = Number(words[1]);
      } else if (kind === '@file' || kind === '@expect-file') {
        const entry = { name: words[1], line: number, end: '\r\n', lines: [], bytes: null };
        if (words[2] === 'lf') entry.end = '\n';
        else if (words[2] === 'raw') entry.end = '';
        else if (words[2] === 'size') entry.bytes = String.fromCharCode(Number(words[5])).repeat(Number(words[3]));
        (kind === '@file' ? current.fixtures : current.expectedFiles).push(entry);
        if (entry.bytes === null) block = entry.lines;
      } else if (kind === '@no-file') {
        current.absentFiles.push({ name: words[1], line: number });
      } else if (kind === '@screen') {
        current.screen = { rows: [], line: number };
        block = current.screen.rows;
      } else if (kind === '@cursor') {
        current.cursor = { x: Number(words[1]), y: Number(words[2]), line: number };
      } else if (kind === '@limit-file-size') {
        current.nativeOnly = 'limits the file size';
      } else if (kind === '@posix-only') {
        current.nativeOnly = 'needs what only a POSIX system has';
      }
      return;
    }
    current.expected += lineBytes(line, '\n');
  });
  for (const c of cases) {
    for (const entry of [...c.fixtures, ...c.expectedFiles]) {
      if (entry.bytes === null) entry.bytes = entry.lines.map((text) => lineBytes(text, entry.end)).join('');
    }
    const inputs = c.actions.filter((action) => action.kind === 'input').map((action) => action.bytes).join('');
    if (/"\//.test(inputs)) c.nativeOnly = c.nativeOnly || 'names a file outside the working folder';
  }
  return cases;
}

// ---------------------------------------------------------------------------
// Running a case in the page.

const visible = (bytes) => JSON.stringify(bytes).replace(/\\u00([0-9a-f]{2})/g, '\\x$1');

async function consoleOutput(page) {
  const bytes = await page.evaluate(() => window.kiplo.captured);
  const all = Buffer.from(bytes).toString('latin1');
  let start = 0;
  for (let i = 0; i < BANNER_LINES; i++) start = all.indexOf('\n', start) + 1;
  return { banner: all.slice(0, start), text: all.slice(start) };
}

async function runCase(session, file, c) {
  const where = `${path.relative(root, file)}:${c.line}: [${c.name}]`;
  const fixtures = c.fixtures.map((entry) => ({ name: entry.name, bytes: Array.from(Buffer.from(entry.bytes, 'latin1')) }));
  const opened = session.opened;
  const { page } = opened;
  opened.problems.length = 0;
  await page.evaluate((files) => window.kiplo.restart({
    capture: true,
    clearStore: true,
    fixtures: files.map((file) => ({ name: file.name, bytes: Uint8Array.from(file.bytes) })),
  }), fixtures);
  const deadline = Date.now() + c.timeout * 1000;
  for (const action of c.actions) {
    if (action.kind === 'input') {
      await page.evaluate((bytes) => window.kiplo.feed(bytes), Array.from(Buffer.from(action.bytes, 'latin1')));
    } else if (action.kind === 'sleep') {
      await new Promise((resolve) => setTimeout(resolve, action.ms));
    } else {
      const until = Math.min(deadline, Date.now() + OUTPUT_WAIT_MS);
      let text = '';
      while (Date.now() < until) {
        ({ text } = await consoleOutput(page));
        if (text === action.expected || !action.expected.startsWith(text)) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      if (text !== action.expected) {
        return `${where} line ${action.line}: the output before !${action.kind} is\n  ${visible(text)}\nnot\n  ${visible(action.expected)}`;
      }
      if (action.kind === 'sigint') {
        await new Promise((resolve) => setTimeout(resolve, SIGINT_SETTLE_MS));
        await page.evaluate(() => window.kiplo.interrupt());
      }
    }
  }
  await page.evaluate(() => window.kiplo.closeInput());
  try {
    await page.waitForFunction(() => window.kiplo.ended, { timeout: Math.max(100, deadline - Date.now()), polling: 20 });
  } catch {
    const { text } = await consoleOutput(page);
    return `${where}: the interpreter did not end within ${c.timeout} s; output so far\n  ${visible(text)}`;
  }
  const { banner, text } = await consoleOutput(page);
  if (!banner.startsWith('KIPLO Tiny BASIC')) return `${where}: no banner in ${visible(banner)}`;
  if (text !== c.expected) return `${where}: the output is\n  ${visible(text)}\nnot\n  ${visible(c.expected)}`;
  for (const entry of c.expectedFiles) {
    const got = await page.evaluate((name) => {
      const store = window.kiplo.store();
      return store.exists(name) ? Array.from(store.read(name)) : null;
    }, entry.name);
    const bytes = got === null ? null : Buffer.from(got).toString('latin1');
    if (bytes !== entry.bytes) {
      return `${where} line ${entry.line}: ${entry.name} holds\n  ${bytes === null ? '(no file)' : visible(bytes)}\nnot\n  ${visible(entry.bytes)}`;
    }
  }
  for (const entry of c.absentFiles) {
    if (await page.evaluate((name) => window.kiplo.store().exists(name), entry.name)) {
      return `${where} line ${entry.line}: ${entry.name} should not exist`;
    }
  }
  if (c.screen) {
    const cells = await page.evaluate(() => window.kiplo.cells());
    for (let row = 0; row < 18; row++) {
      const wanted = row < c.screen.rows.length
        ? decodeCells(c.screen.rows[row].endsWith('|') ? c.screen.rows[row].slice(0, -1) : c.screen.rows[row]) : [];
      const got = Array.from({ length: 28 }, (_, column) => cells[column * 18 + row]);
      while (got.length && got[got.length - 1] === 0x20) got.pop();
      if (JSON.stringify(got) !== JSON.stringify(wanted)) {
        return `${where} line ${c.screen.line}: screen row ${row} holds ${JSON.stringify(got)}, not ${JSON.stringify(wanted)}`;
      }
    }
  }
  if (c.cursor) {
    const [x, y] = await page.evaluate(() => window.kiplo.cursor());
    if (x !== c.cursor.x || y !== c.cursor.y) {
      return `${where} line ${c.cursor.line}: the cursor is at ${x} ${y}, not ${c.cursor.x} ${c.cursor.y}`;
    }
  }
  if (opened.problems.length) return `${where}: the page reported ${opened.problems.join('; ')}`;
  return null;
}

// ---------------------------------------------------------------------------

let session;
before(async () => {
  session = await startBrowser();
  session.opened = await openPage(session, { clearStore: true });
});
after(async () => { await session.close(); });

const folder = path.join(root, 'tests/transcripts');
const only = process.env.KIPLO_TRANSCRIPT_ONLY || '';
for (const name of fs.readdirSync(folder).filter((entry) => entry.endsWith('.txt')).sort()) {
  const file = path.join(folder, name);
  test(`transcripts/${name}`, { timeout: 600000 }, async (t) => {
    const cases = parseTranscript(file).filter((c) => c.name.includes(only));
    const failures = [];
    let passed = 0;
    const skipped = [];
    for (const c of cases) {
      if (c.nativeOnly) {
        skipped.push(`${c.name} (${c.nativeOnly})`);
        continue;
      }
      // A case that hangs the page fails alone, a little after its own timeout.
      const limit = (c.timeout + 10) * 1000;
      const failure = await Promise.race([runCase(session, file, c), new Promise((resolve) => {
        setTimeout(() => resolve(`${path.relative(root, file)}:${c.line}: [${c.name}] hung the page`), limit).unref();
      })]);
      if (failure) failures.push(failure);
      else passed++;
    }
    t.diagnostic(`${passed} passed, ${failures.length} failed, ${skipped.length} for native builds only`);
    assert.ok(failures.length === 0, `${failures.length} of ${cases.length} cases failed:\n${failures.join('\n')}`);
  });
}
