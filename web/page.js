// The page around the interpreter: the screen canvas, the console pane with
// its line editor, the held and typed keys, and the file buttons. It starts
// the interpreter through kiploBuild (threads.js, loaded before this file),
// whichever build that chose, and starts it again after it has ended.
'use strict';

// The module of the interpreter that runs now; null before it runs and after
// it has ended.
let kiplo = null;
// The module of the latest start, running or ended: its screen and its files
// stay on show.
let current = null;

// The page's own test hooks and what it has written, for the browser tests.
window.kiplo = {
  ended: false,
  capture: Boolean(window.kiploTest && window.kiploTest.capture),
  captured: [],
  feed: (bytes) => editor.feed(bytes),
  interrupt: () => editor.interruptKey(),
  closeInput: () => editor.closeInput(),
  isReading: () => editor.isWaiting(),
  cells() {
    const address = current._web_window_cells();
    return Array.from(current.HEAPU16.subarray(address / 2, address / 2 + 28 * 18));
  },
  cursor() {
    const at = current._web_screen_cursor();
    return [at & 0xff, at >> 8];
  },
  store: () => current.kiploStore,
  ready: null,
};

// ---------------------------------------------------------------------------
// Shift_JIS. Browsers decode it but cannot encode it, so both directions come
// from decoding every code once at start-up.

const sjis = (() => {
  const REPLACEMENT = '\u3013';  // drawn for codes that are no character
  const decoder = new TextDecoder('shift_jis');
  const isLeadByte = (byte) => (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
  const cellChars = new Array(65536).fill(REPLACEMENT);
  const codeOfChar = new Map();
  for (let code = 0; code < 256; code++) {
    let char = REPLACEMENT;
    if (code < 0x20 || code === 0x7f) char = '';  // control codes draw blank
    else if (code < 0x7f) char = String.fromCharCode(code);
    else if (code >= 0xa1 && code <= 0xdf) char = String.fromCharCode(0xff61 + code - 0xa1);
    cellChars[code] = char;
    if (char !== REPLACEMENT && char !== '') codeOfChar.set(char, code);
  }
  // One decode for all codes at once, each pair followed by a line feed,
  // which no pair can swallow: only trail bytes that Shift_JIS allows are
  // tried, and an unknown pair decodes to more than one character.
  const pairs = [];
  for (let lead = 0x81; lead <= 0xfc; lead++) {
    if (!isLeadByte(lead)) continue;
    for (let trail = 0x40; trail <= 0xfc; trail++) {
      if (trail !== 0x7f) pairs.push(lead * 256 + trail);
    }
  }
  const bytes = new Uint8Array(pairs.length * 3);
  pairs.forEach((code, i) => bytes.set([code >> 8, code & 0xff, 0x0a], i * 3));
  decoder.decode(bytes).split('\n').forEach((text, i) => {
    if (i >= pairs.length || text.length !== 1 || text === '\ufffd') return;
    cellChars[pairs[i]] = text;
    // Some characters have two codes. The first wins, except over one of the
    // NEC-selected rows (lead bytes 0xED and 0xEE): Windows and browsers write
    // those characters with their IBM codes (0xFA to 0xFC) instead.
    const known = codeOfChar.get(text);
    if (known === undefined || known >> 8 === 0xed || known >> 8 === 0xee) codeOfChar.set(text, pairs[i]);
  });
  return {
    cellChar: (code) => cellChars[code],
    // The code of one character, or -1 when Shift_JIS has none.
    codeOf: (char) => (codeOfChar.has(char) ? codeOfChar.get(char) : -1),
    // The bytes of [text], or null when a character has no code.
    encode(text) {
      const bytes = [];
      for (const char of text) {
        const code = this.codeOf(char);
        if (code < 0) return null;
        if (code >= 256) bytes.push(code >> 8);
        bytes.push(code & 0xff);
      }
      return Uint8Array.from(bytes);
    },
  };
})();

// ---------------------------------------------------------------------------
// The screen: 28 x 18 cells of 16 x 16 pixels on white, centred in gray.

const screen = (() => {
  const COLUMNS = 28, ROWS = 18, CELL = 16;
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const left = (canvas.width - COLUMNS * CELL) / 2;
  const top = (canvas.height - ROWS * CELL) / 2;
  const FONT = '16px IPAGothic, "IPA Gothic", "IPAexGothic", "Noto Sans CJK JP", "Noto Sans Mono CJK JP", ' +
    '"MS Gothic", Osaka, monospace';

  function paint(cells) {
    context.fillStyle = '#a0a0a0';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#ffffff';
    context.fillRect(left, top, COLUMNS * CELL, ROWS * CELL);
    context.fillStyle = '#000000';
    context.font = FONT;
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    for (let column = 0; column < COLUMNS; column++) {
      for (let row = 0; row < ROWS; row++) {
        const char = sjis.cellChar(cells[column * ROWS + row]);
        if (char === '' || char === ' ') continue;
        const x = left + column * CELL, y = top + row * CELL;
        // Each glyph stays inside its own cell, however wide the font draws it.
        context.save();
        context.beginPath();
        context.rect(x, y, CELL, CELL);
        context.clip();
        context.fillText(char, x + CELL / 2, y + CELL / 2 + 1, CELL);
        context.restore();
      }
    }
  }

  // One paint per animation frame at most, and only after a change.
  function frame() {
    if (current && current.kiploStarted && current._web_take_repaint()) {
      const address = current._web_window_cells();
      paint(current.HEAPU16.subarray(address / 2, address / 2 + COLUMNS * ROWS));
    }
    requestAnimationFrame(frame);
  }
  paint(new Uint16Array(COLUMNS * ROWS).fill(0x20));
  requestAnimationFrame(frame);
  return { canvas, COLUMNS, ROWS };
})();

// ---------------------------------------------------------------------------
// The console pane: the terminal, the interpreter's output and our line editor.

const terminal = new Terminal({
  cols: 80,
  rows: 24,
  convertEol: true,  // the interpreter ends lines with LF alone
  cursorBlink: true,
  fontFamily: 'IPAGothic, "IPA Gothic", "Noto Sans Mono CJK JP", monospace',
  fontSize: 15,
  scrollback: 2000,
});
terminal.open(document.getElementById('terminal'));

// Where the terminal's cursor is, as a column we follow ourselves from all we
// write, since the terminal parses what it is given only later.
const column = (() => {
  let at = 0;
  // The cells a character takes: two for the wide East Asian ones.
  function width(char) {
    const code = char.codePointAt(0);
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) return 0;  // control characters
    const wide = (code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
      (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
      (code >= 0xfe30 && code <= 0xfe4f) || (code >= 0xff00 && code <= 0xff60) ||
      (code >= 0xffe0 && code <= 0xffe6);
    return wide ? 2 : 1;
  }
  // The offset from a row's start after [chars] are written from [start],
  // counting rows of the terminal's width; a wide character that does not fit
  // in the last column moves on to the next row whole.
  function advance(start, chars) {
    const columns = terminal.cols;
    let offset = start;
    for (const char of chars) {
      const w = width(char);
      if (w === 2 && offset % columns === columns - 1) offset++;
      offset += w;
    }
    return offset;
  }
  function follow(text) {
    for (const char of text) {
      if (char === '\r' || char === '\n') at = 0;
      else if (char === '\b') at = Math.max(0, at - 1);
      else if (char === '\t') at = Math.min(terminal.cols - 1, (Math.floor(at / 8) + 1) * 8);
      else at = advance(at, char);
      if (at > terminal.cols) at = advance(0, char);  // the character wrapped
    }
    if (at >= terminal.cols) at = 0;  // the next character starts a row
  }
  return { width, advance, follow, get: () => at, set: (value) => { at = value; } };
})();

const editor = (() => {
  let chars = [];   // the line being typed, one character each
  let cursor = 0;   // index into chars
  let start = 0;    // the column where the line began
  let placed = 0;   // the offset from the line's start where the cursor stands now
  let history = [];
  let browsing = -1;  // index into history while Up and Down browse it
  let saved = [];     // the typed line while browsing
  const completeLines = [];  // typed lines the interpreter has not read yet
  let waiting = null;        // the read that waits for a line
  let inputClosed = false;
  let enabled = true;
  let fedLine = [];          // bytes fed by the tests since their last line feed

  // Moves the cursor from offset [from] to offset [to] of the line.
  function move(from, to) {
    const columns = terminal.cols;
    const rows = Math.floor(to / columns) - Math.floor(from / columns);
    let out = rows < 0 ? `\x1b[${-rows}A` : rows > 0 ? `\x1b[${rows}B` : '';
    out += '\r';
    if (to % columns > 0) out += `\x1b[${to % columns}C`;
    return out;
  }

  // Draws the whole line again and puts the cursor where it belongs.
  function redraw() {
    const end = column.advance(start, chars);
    let out = move(placed, start) + chars.join('');
    // A line that ends exactly at the right margin leaves the terminal waiting
    // to wrap; a space and a backspace make it wrap now, as the offsets expect.
    if (end % terminal.cols === 0 && end > start) out += ' \b';
    out += '\x1b[J' + move(end, column.advance(start, chars.slice(0, cursor)));
    placed = column.advance(start, chars.slice(0, cursor));
    terminal.write(out);
  }

  // Output from the interpreter: the line being typed makes way and comes back after it.
  function interrupt(write) {
    if (chars.length > 0) terminal.write(move(placed, start) + '\x1b[J');
    column.set(start);
    write();
    start = column.get();
    placed = start;
    if (chars.length > 0) redraw();
  }

  function clearLine() {
    chars = [];
    cursor = 0;
    browsing = -1;
  }

  function deliver(bytes) {
    completeLines.push(bytes);
    serveRead();
  }

  function serveRead() {
    if (!waiting) return;
    if (completeLines.length > 0) {
      const resolve = waiting;
      waiting = null;
      resolve(completeLines.shift());
    } else if (inputClosed) {
      const resolve = waiting;
      waiting = null;
      resolve(null);
    }
  }

  function enter() {
    const text = chars.join('');
    cursor = chars.length;
    redraw();
    terminal.write('\r\n');
    column.set(0);
    if (text !== '' && history[history.length - 1] !== text) history.push(text);
    clearLine();
    start = 0;
    placed = 0;
    deliver(sjis.encode(text));
  }

  // Ctrl-C: the typed line is gone. While the interpreter waits for a line,
  // so is everything typed ahead; otherwise it is the break request.
  function interruptKey() {
    cursor = chars.length;
    redraw();
    terminal.write('^C\r\n');
    column.set(0);
    clearLine();
    fedLine = [];
    start = 0;
    placed = 0;
    if (waiting) completeLines.length = 0;
    else if (kiplo) kiplo._web_console_break();
  }

  function browse(step) {
    if (history.length === 0) return;
    if (browsing < 0) {
      if (step > 0) return;
      saved = chars;
      browsing = history.length;
    }
    browsing += step;
    if (browsing < 0) browsing = 0;
    if (browsing >= history.length) {
      browsing = -1;
      chars = saved;
    } else {
      chars = Array.from(history[browsing]);
    }
    cursor = chars.length;
    redraw();
  }

  function insert(text) {
    for (const char of text) {
      if (sjis.codeOf(char) < 0 || column.width(char) === 0) {
        terminal.write('\x07');  // no Shift_JIS code, or a control character
        continue;
      }
      chars.splice(cursor, 0, char);
      cursor++;
    }
    redraw();
  }

  const SEQUENCES = {
    '\x1b[D': () => { if (cursor > 0) cursor--; redraw(); },
    '\x1b[C': () => { if (cursor < chars.length) cursor++; redraw(); },
    '\x1b[A': () => browse(-1),
    '\x1b[B': () => browse(1),
    '\x1b[H': () => { cursor = 0; redraw(); },
    '\x1bOH': () => { cursor = 0; redraw(); },
    '\x1b[F': () => { cursor = chars.length; redraw(); },
    '\x1bOF': () => { cursor = chars.length; redraw(); },
    '\x1b[3~': () => { chars.splice(cursor, 1); redraw(); },
  };
  const CONTROLS = {
    '\x03': interruptKey,
    '\x7f': () => { if (cursor > 0) { chars.splice(--cursor, 1); redraw(); } },
    '\b': () => { if (cursor > 0) { chars.splice(--cursor, 1); redraw(); } },
    '\x01': () => { cursor = 0; redraw(); },               // Ctrl-A
    '\x05': () => { cursor = chars.length; redraw(); },    // Ctrl-E
    '\x15': () => { chars.splice(0, cursor); cursor = 0; redraw(); },  // Ctrl-U
    '\x0b': () => { chars.splice(cursor); redraw(); },     // Ctrl-K
  };

  // Keys and pasted text from the terminal.
  terminal.onData((data) => {
    if (!enabled) return;
    if (SEQUENCES[data]) return SEQUENCES[data]();
    if (data[0] === '\x1b') return;  // Esc and keys the editor does not use
    let text = '';
    for (let i = 0; i < data.length; i++) {
      const char = data[i];
      if (char === '\r' || char === '\n') {
        if (text) insert(text);
        text = '';
        enter();
        if (char === '\r' && data[i + 1] === '\n') i++;
      } else if (CONTROLS[char]) {
        if (text) insert(text);
        text = '';
        CONTROLS[char]();
      } else if (char >= ' ') {
        text += char;
      }
    }
    if (text) insert(text);
  });

  return {
    interrupt,
    interruptKey,
    // Forgets everything typed for an interpreter that has gone.
    reset() {
      clearLine();
      start = 0;
      placed = 0;
      completeLines.length = 0;
      fedLine = [];
      waiting = null;
      inputClosed = false;
      enabled = true;
    },
    // The next typed line as bytes, or null once the input has been closed.
    // [dropTyped]: a Ctrl-C came first, and what was typed ahead is gone.
    readLine(dropTyped) {
      if (dropTyped) completeLines.length = 0;
      return new Promise((resolve) => {
        waiting = resolve;
        serveRead();
      });
    },
    // Bytes handed in as if typed, the tests' way in: each line as its line
    // feed comes, so that a line still without one is dropped by a Ctrl-C
    // and handed out when the input is closed.
    feed(bytes) {
      for (const byte of bytes) {
        if (byte === 0x0a) {
          if (fedLine[fedLine.length - 1] === 0x0d) fedLine.pop();
          deliver(Uint8Array.from(fedLine));
          fedLine = [];
        } else {
          fedLine.push(byte);
        }
      }
    },
    closeInput() {
      if (fedLine.length > 0) deliver(Uint8Array.from(fedLine));
      fedLine = [];
      inputClosed = true;
      serveRead();
    },
    disable() { enabled = false; },
    isWaiting: () => waiting !== null,
  };
})();

// What the interpreter writes, decoded from Shift_JIS as it comes; [decoder]
// holds a double-byte character split between two writes until its second byte.
function writeConsole(bytes, decoder) {
  if (window.kiplo.capture) window.kiplo.captured.push(...bytes);
  const text = decoder.decode(bytes, { stream: true });
  editor.interrupt(() => {
    terminal.write(text);
    column.follow(text);
  });
}

// ---------------------------------------------------------------------------
// Keys: held keys anywhere on the page feed scan and the break test; keys
// typed into the screen canvas feed wait.

// The code the key pad knows a physical key by: its letter, space or escape.
function heldKeyCode(event) {
  if (/^Key[A-Z]$/.test(event.code)) return event.code.charCodeAt(3);
  if (event.code === 'Space') return 0x20;
  if (event.code === 'Escape') return 0x1b;
  return 0;
}

window.addEventListener('keydown', (event) => {
  const code = heldKeyCode(event);
  if (code && kiplo) kiplo._web_key_event(code, 1);
}, true);
window.addEventListener('keyup', (event) => {
  const code = heldKeyCode(event);
  if (code && kiplo) kiplo._web_key_event(code, 0);
}, true);
window.addEventListener('blur', () => { if (kiplo) kiplo._web_release_keys(); });

screen.canvas.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
  let code = -1;
  if (event.key === 'Escape') code = 0x1b;
  else if (event.key === 'Enter') code = 0x0d;
  else if ([...event.key].length === 1) code = sjis.codeOf(event.key);
  if (code < 0) return;
  event.preventDefault();  // a space would scroll the page
  if (kiplo) kiplo._web_typed_char(code);
});
screen.canvas.addEventListener('pointerdown', () => screen.canvas.focus());

// ---------------------------------------------------------------------------
// Files: the stored programs, to download and to upload.

const files = (() => {
  const list = document.getElementById('file-list');
  const status = document.getElementById('file-status');
  const upload = document.getElementById('upload');

  function refresh() {
    if (!current || !current.kiploStarted) return;
    const chosen = list.value;
    const names = current.kiploStore.list();
    list.replaceChildren(...names.map((name) => new Option(name, name)));
    if (names.length === 0) list.replaceChildren(new Option('(none saved)', ''));
    if (names.includes(chosen)) list.value = chosen;
    document.getElementById('download').disabled = names.length === 0;
  }

  document.getElementById('download').addEventListener('click', () => {
    const name = list.value;
    if (!name || !current.kiploStore.exists(name)) return;
    // The bytes exactly as SAVE wrote them: Shift_JIS with CR LF line ends.
    const blob = new Blob([current.kiploStore.read(name)], { type: 'application/octet-stream' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = /\.[^.]*$/.test(name) ? name : name + '.bas';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });

  upload.addEventListener('change', async () => {
    const file = upload.files[0];
    upload.value = '';
    if (!file) return;
    const name = file.name.replace(/[\/\\]/g, '_');
    if (!current || !current.kiploStarted) return;
    current.kiploStore.write(name, new Uint8Array(await file.arrayBuffer()));
    status.textContent = `Stored ${name}; type LOAD "${name}" to load it.`;
    refresh();
  });

  return { refresh, problem: (text) => { status.textContent = text; console.warn(text); } };
})();

// ---------------------------------------------------------------------------
// The interpreter.

// Resumes the interpreter as soon as the browser has handled what is waiting:
// a message comes back after pending input events, without a timer's delay.
const turns = (() => {
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  return () => new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
})();

// Compiled once; every start makes a new instance of it.
const compiledWasm = kiploBuild.ready
  .then(() => fetch(kiploBuild.wasm))
  .then((response) => response.arrayBuffer())
  .then((bytes) => WebAssembly.compile(bytes));

// Starts a fresh interpreter with the screen and the console cleared; the
// store is read back from IndexedDB. [test] holds the browser tests' wishes.
// Resolves once the interpreter runs, as window.kiplo.ready does.
function startInterpreter(test = window.kiploTest || {}) {
  window.kiplo.ready = launchInterpreter(test);
  return window.kiplo.ready;
}

async function launchInterpreter(test) {
  await kiploBuild.ready;
  // A write-back still under way must land before the store is read again.
  if (current) {
    await current.kiploStore.synced();
    kiploBuild.retire(current);
  }
  editor.reset();
  terminal.reset();
  column.set(0);
  window.kiplo.ended = false;
  window.kiplo.capture = Boolean(test.capture);
  window.kiplo.captured = [];
  document.getElementById('ended').hidden = true;
  const decoder = new TextDecoder('shift_jis');
  let started;
  const ready = new Promise((resolve) => { started = resolve; });
  // An instance that a newer start has replaced gets no more turns or lines
  // and shows nothing; only the tests leave one unended.
  const never = () => new Promise(() => {});
  const module = {
    kiploYield: () => (module === current ? turns() : never()),
    kiploConsole: {
      readLine: (dropTyped) => (module === current ? editor.readLine(dropTyped) : never()),
      write: (bytes) => { if (module === current) writeConsole(bytes, decoder); },
    },
    kiploFixtures: test.fixtures || [],
    kiploClearStore: Boolean(test.clearStore),
    kiploStoreChanged: () => { if (module === current) files.refresh(); },
    kiploStoreProblem: (text) => files.problem(text),
    kiploEnded() {
      if (module !== current) return;
      kiplo = null;
      window.kiplo.ended = true;
      editor.disable();
      terminal.write('\r\n[The interpreter has ended.]\r\n');
      document.getElementById('ended').hidden = false;
      document.getElementById('restart').focus();
    },
    instantiateWasm(imports, receive) {
      compiledWasm
        .then((compiled) => WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled)))
        .catch((error) => console.error('could not start the interpreter: ' + error));
      return {};
    },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onRuntimeInitialized() {
      module.kiploStarted = true;
      if (module !== current) return;
      kiplo = module;
      files.refresh();
      started();
    },
  };
  current = module;
  kiploBuild.create(module);
  return ready;
}

window.kiplo.restart = (test) => startInterpreter(test);
document.getElementById('restart').addEventListener('click', () => {
  startInterpreter();
  terminal.focus();
});
startInterpreter();
terminal.focus();
