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
  typedLine: () => editor.typedLine(),
  backlog: () => paneOutput.backlog(),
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
// Shift_JIS, with the interpreter's own table (shift_jis_table.js, which
// script/build-web writes from it): the page reads and writes every
// character as the interpreter does on every platform.

const sjis = (() => {
  const REPLACEMENT = '\u3013';  // drawn for codes that are no character
  const NONE = '\uffff';         // the table's mark for a code that is no character
  const SHOWN_FOR_NONE = '?';    // the console's sign for a byte that is part of no character
  const table = kiploShiftJisTable;
  const isLeadByte = (byte) => (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
  const isTrailByte = (byte) => byte >= 0x40 && byte <= 0xfc && byte !== 0x7f;
  // The character of [code], a single byte or a lead byte * 256 + a trail
  // byte; null for a code that is none.
  const character = (code) => {
    const char = code < 256 ? table.single[code] : (table.double[code >> 8] || '')[(code & 0xff) - 0x40];
    return char === undefined || char === NONE ? null : char;
  };
  // Every character that reads from a code is written with it, unless the
  // table says otherwise: several codes read as it, or it converts one way only.
  // Control codes are not typed.
  const codeOfChar = new Map();
  for (let code = 0x20; code < 0x10000; code++) {
    const char = code === 0x7f ? null : character(code);
    if (char !== null) codeOfChar.set(char, code);
  }
  for (const [unit, code] of table.written) codeOfChar.set(String.fromCharCode(unit), code);
  return {
    // What a cell shows: nothing for a control code.
    cellChar: (code) => (code < 0x20 || code === 0x7f ? '' : character(code) ?? REPLACEMENT),
    // The code of one character, or -1 when Shift_JIS has none or it is a
    // control character.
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
    // A decoder of what the interpreter writes, as every console shows it:
    // a byte that is part of no character, or a pair that is none, shows as
    // one '?'. A lead byte that ends one write waits for the next.
    decoder() {
      let lead = -1;
      return {
        decode(bytes) {
          let text = '';
          for (const byte of bytes) {
            if (lead >= 0) {
              const first = lead;
              lead = -1;
              if (isTrailByte(byte)) {
                text += character(first * 256 + byte) ?? SHOWN_FOR_NONE;
                continue;
              }
              text += SHOWN_FOR_NONE;
            }
            if (isLeadByte(byte)) lead = byte;
            else text += character(byte) ?? SHOWN_FOR_NONE;
          }
          return text;
        },
      };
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

// What goes to the terminal, all of it through here. The terminal parses
// what it is given later, in slices of its own time; a program that writes
// faster than that would pile up text without bound, and a Ctrl-C's "Break"
// would wait behind all of it. So the characters handed over and not yet
// parsed are counted, and the interpreter waits at its next browser turn
// while there are more than BACKLOG_BOUND of them.
const BACKLOG_BOUND = 16384;  // well under a frame's parsing, yet far more than a screenful

const paneOutput = (() => {
  let backlog = 0;
  const waiting = [];  // resolves the interpreter's wait for the backlog to drain
  function write(text) {
    backlog += text.length;
    terminal.write(text, () => {
      backlog -= text.length;
      if (backlog <= BACKLOG_BOUND) waiting.splice(0).forEach((resolve) => resolve());
    });
  }
  // Resolves once the backlog is within its bound.
  function drained() {
    if (backlog <= BACKLOG_BOUND) return Promise.resolve();
    return new Promise((resolve) => waiting.push(resolve));
  }
  return { write, drained, backlog: () => backlog };
})();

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

// The lines typed at the console, oldest first, kept in the browser's
// localStorage for the next visit as the terminal keeps its history file.
const HISTORY_KEY = 'kiplo-history';
const HISTORY_LINES = 1000;  // as many as the terminal keeps

function storedHistory() {
  try {
    const lines = JSON.parse(localStorage.getItem(HISTORY_KEY));
    return Array.isArray(lines) ? lines.filter((line) => typeof line === 'string').slice(-HISTORY_LINES) : [];
  } catch (error) {
    return [];  // none kept yet, unreadable, or no storage allowed
  }
}

// Adds [line] to [history] and writes it back, so that a reload recalls it.
function rememberLine(history, line) {
  if (history[history.length - 1] !== line) history.push(line);
  history.splice(0, history.length - HISTORY_LINES);
  try {
    localStorage.setItem(HISTORY_KEY, JSON.stringify(history));
  } catch (error) {
    // The storage is full or not allowed: the history lasts for this visit.
  }
}

const editor = (() => {
  let chars = [];   // the line being typed, one character each
  let cursor = 0;   // index into chars
  let start = 0;    // the column where the line began
  let placed = 0;   // the offset from the line's start where the cursor stands now
  let history = storedHistory();
  let browsing = -1;  // index into history while Up and Down browse it
  let saved = [];     // the typed line while browsing
  const completeLines = [];  // typed lines the interpreter has not read yet
  let waiting = null;        // the read that waits for a line
  let inputClosed = false;
  let enabled = true;
  let fedLine = [];          // bytes fed by the tests since their last line feed
  const promptWaiters = [];  // resolved when the interpreter next waits for a typed line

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
    paneOutput.write(out);
  }

  // Output from the interpreter: the line being typed makes way and comes back after it.
  function interrupt(write) {
    if (chars.length > 0) paneOutput.write(move(placed, start) + '\x1b[J');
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

  // When the last line went to the interpreter.
  let handedOutAt = -Infinity;

  function serveRead() {
    if (!waiting) return;
    if (completeLines.length > 0) {
      const resolve = waiting;
      waiting = null;
      handedOutAt = performance.now();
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
    paneOutput.write('\r\n');
    column.set(0);
    if (text !== '') rememberLine(history, text);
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
    paneOutput.write('^C\r\n');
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
        paneOutput.write('\x07');  // no Shift_JIS code, or a control character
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
        if (completeLines.length === 0) promptWaiters.splice(0).forEach((ready) => ready());
        serveRead();
      });
    },
    // Resolves when the interpreter waits at the prompt with nothing typed
    // ahead: now, or once what runs has ended.
    prompt() {
      if (waiting && completeLines.length === 0) return Promise.resolve();
      return new Promise((resolve) => promptWaiters.push(resolve));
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
    // True while a line has just gone: keys pressed meanwhile belong to the
    // next line, though an interpreter on a thread of its own, busy a moment
    // with this one or slow to wake, may not have asked for it yet.
    justHandedOut: () => performance.now() - handedOutAt < TYPE_AHEAD_MS,
    typedLine: () => chars.join(''),
  };
})();

// What the interpreter writes, decoded from Shift_JIS as it comes; [decoder]
// holds a double-byte character split between two writes until its second byte.
// Bells written, one to a message that reports an error.
let consoleBells = 0;

function writeConsole(bytes, decoder) {
  if (window.kiplo.capture) window.kiplo.captured.push(...bytes);
  if (bytes.includes(0x07)) consoleBells++;
  showText(decoder.decode(bytes, { stream: true }));
}

// Writes [text] to the console, the line being typed making way.
function showText(text) {
  editor.interrupt(() => {
    paneOutput.write(text);
    column.follow(text);
  });
}

// ---------------------------------------------------------------------------
// Keys: held keys anywhere on the page feed scan and the break test; keys
// typed into the screen canvas feed wait.

// The device's buttons, each by the key that stands for it, as the
// interpreter's key map names them: an upper-case letter, a space or Escape.
// The console keeps these keys out of a line while a program runs, and the
// on-screen pad draws them: [group] is the pad's part, [place] the place in
// a cross.
const BUTTONS = [
  { key: 'E', name: 'X1', group: 'x', place: 'up' }, { key: 'D', name: 'X2', group: 'x', place: 'right' },
  { key: 'X', name: 'X3', group: 'x', place: 'down' }, { key: 'S', name: 'X4', group: 'x', place: 'left' },
  { key: 'P', name: 'Break', group: 'middle', place: 'break' },
  { key: '\x1b', name: 'B', group: 'middle', place: 'b' },
  { key: ' ', name: 'A', group: 'middle', place: 'a' },
  { key: 'T', name: 'Y1', group: 'y', place: 'up' }, { key: 'G', name: 'Y2', group: 'y', place: 'right' },
  { key: 'V', name: 'Y3', group: 'y', place: 'down' }, { key: 'F', name: 'Y4', group: 'y', place: 'left' },
];
const BUTTON_KEYS = new Set(BUTTONS.map((button) => button.key.charCodeAt(0)));

// The code the key pad knows a physical key by: its letter, space or escape.
function heldKeyCode(event) {
  if (/^Key[A-Z]$/.test(event.code)) return event.code.charCodeAt(3);
  if (event.code === 'Space') return 0x20;
  if (event.code === 'Escape') return 0x1b;
  return 0;
}

// A key that is a button, pressed at the console while a program runs, plays
// the device and types nothing, so that a round of a game leaves no "ddx" on
// the line; other keys are typed ahead. A key whose press began so stays
// silent until it is released, repeats included: a held P that breaks the
// program leaves no "ppp" at the prompt.
const silencedKeys = new Set();
const TYPE_AHEAD_MS = 50;  // far below the time from RUN to a game's first key
// Decided as the key goes down, before the interpreter hears the button: a
// P that breaks the program may otherwise find the interpreter reading a line
// by the time the terminal sees the key.
function noteButtonKeyDown(event, code) {
  if (!BUTTON_KEYS.has(code) || event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
  const running = kiplo && !editor.isWaiting() && !editor.justHandedOut() && !kiploBuild.asksForLine(kiplo);
  if (running) silencedKeys.add(code);
  else silencedKeys.delete(code);  // its release may have gone unseen
}

terminal.attachCustomKeyEventHandler((event) => {
  const code = heldKeyCode(event);
  if (!BUTTON_KEYS.has(code) || event.ctrlKey || event.metaKey || event.altKey) return true;
  if (event.type === 'keyup') {
    silencedKeys.delete(code);
    return true;
  }
  if (!silencedKeys.has(code)) return true;
  event.preventDefault();  // no keypress, no text put into the terminal's input
  return false;
});

// Who holds each button: the keyboard, a pointer on the on-screen pad, a
// gamepad, several at once. The interpreter hears a button go down when the
// first takes it and up when the last lets go.
const held = (() => {
  const holders = new Map();  // key code -> the set of what holds it
  const shown = new Map();    // key code -> its button on the pad, lit while held
  function take(code, by) {
    if (!holders.has(code)) holders.set(code, new Set());
    const set = holders.get(code);
    if (set.has(by)) return;
    set.add(by);
    if (set.size > 1) return;
    if (kiplo) kiplo._web_key_event(code, 1);
    shown.get(code)?.classList.add('held');
  }
  function drop(code, by) {
    const set = holders.get(code);
    if (!set || !set.delete(by) || set.size > 0) return;
    if (kiplo) kiplo._web_key_event(code, 0);
    shown.get(code)?.classList.remove('held');
  }
  // Tells the interpreter afresh what is held: a new one holds nothing yet.
  function tell() {
    if (!kiplo) return;
    kiplo._web_release_keys();
    for (const [code, set] of holders) if (set.size > 0) kiplo._web_key_event(code, 1);
  }
  // The keyboard lets go of everything, as when the page loses the focus and
  // key releases would go unseen; pointers and gamepads still report theirs.
  function dropKeys() {
    for (const [code, set] of holders) {
      if (set.delete('keyboard') && set.size === 0) shown.get(code)?.classList.remove('held');
    }
    tell();
  }
  return { take, drop, dropKeys, tell, holds: (code, by) => Boolean(holders.get(code)?.has(by)), shown };
})();

// A press on the pad or a gamepad counts for wait as the button's key typed
// into the screen would.
function typeButton(code) {
  if (kiplo) kiplo._web_typed_char(code);
}

window.addEventListener('keydown', (event) => {
  const code = heldKeyCode(event);
  if (!code) return;
  noteButtonKeyDown(event, code);
  held.take(code, 'keyboard');
}, true);
window.addEventListener('keyup', (event) => {
  const code = heldKeyCode(event);
  if (code) held.drop(code, 'keyboard');
}, true);
window.addEventListener('blur', () => held.dropKeys());

// The on-screen pad: pressed with the mouse, a pen or fingers, several at
// once. A pointer keeps its button (pointer capture) until it is lifted or
// dragged off the button, so that no release goes unseen.
(() => {
  const pad = document.getElementById('pad');
  const groups = {};
  for (const group of ['x', 'middle', 'y']) {
    groups[group] = document.createElement('div');
    groups[group].className = `pad-${group}`;
    pad.append(groups[group]);
  }
  for (const button of BUTTONS) {
    const code = button.key.charCodeAt(0);
    const keyName = { ' ': 'Space', '\x1b': 'Esc' }[button.key] || button.key;
    const element = document.createElement('button');
    element.type = 'button';
    element.tabIndex = -1;  // the keys themselves serve the keyboard
    element.className = `pad-button pad-${button.place}`;
    element.dataset.key = keyName;
    element.setAttribute('aria-label', `${button.name} (${keyName})`);
    const big = button.group === 'middle' ? button.name : keyName;
    const small = button.group === 'middle' ? keyName : button.name;
    element.innerHTML = `<span>${big}</span><small>${small}</small>`;
    groups[button.group].append(element);
    held.shown.set(code, element);

    const pointers = new Set();  // the pointers that hold this button
    const letGo = (event) => {
      if (!pointers.delete(event.pointerId)) return;
      held.drop(code, `pointer ${event.pointerId}`);
    };
    element.addEventListener('pointerdown', (event) => {
      event.preventDefault();  // the focus stays where it is, and no text is selected
      element.setPointerCapture(event.pointerId);
      pointers.add(event.pointerId);
      held.take(code, `pointer ${event.pointerId}`);
      typeButton(code);
    });
    element.addEventListener('pointermove', (event) => {
      if (!pointers.has(event.pointerId)) return;
      const box = element.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX < box.right &&
        event.clientY >= box.top && event.clientY < box.bottom;
      if (!inside) letGo(event);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) element.addEventListener(type, letGo);
  }
  pad.addEventListener('mousedown', (event) => event.preventDefault());
  pad.addEventListener('contextmenu', (event) => event.preventDefault());
})();

// Gamepads in the browser's standard layout, polled every animation frame:
// the D-pad and the left stick are the X pad, the right stick the Y pad; of
// the face buttons the lower is A, the right B, the left and the upper the
// Y pad's left (F) and up (T); Start and Select (Back) are the break button.
const GAMEPAD_BUTTONS = [
  // [the standard layout's button index, the key]
  [12, 'E'], [15, 'D'], [13, 'X'], [14, 'S'],  // the D-pad: up, right, down, left
  [0, ' '], [1, '\x1b'], [2, 'F'], [3, 'T'],   // the face buttons: lower, right, left, upper
  [9, 'P'], [8, 'P'],                           // Start, Select
];
const GAMEPAD_STICKS = [
  // [the axes across and down, the keys for up, right, down, left]
  [0, 1, 'EDXS'],  // the left stick
  [2, 3, 'TGVF'],  // the right stick
];
const STICK_DEAD_ZONE = 0.5;  // a stick pushed less than half way counts for nothing

function heldOnGamepads() {
  const keys = new Set();
  const gamepads = navigator.getGamepads ? navigator.getGamepads() : [];
  for (const gamepad of gamepads) {
    if (!gamepad || !gamepad.connected) continue;
    for (const [index, key] of GAMEPAD_BUTTONS) {
      const button = gamepad.buttons[index];
      if (button && (button.pressed || button.value > 0.5)) keys.add(key);
    }
    for (const [across, down, [up, right, below, left]] of GAMEPAD_STICKS) {
      const x = gamepad.axes[across] || 0, y = gamepad.axes[down] || 0;
      if (y < -STICK_DEAD_ZONE) keys.add(up);
      if (x > STICK_DEAD_ZONE) keys.add(right);
      if (y > STICK_DEAD_ZONE) keys.add(below);
      if (x < -STICK_DEAD_ZONE) keys.add(left);
    }
  }
  return keys;
}

(function pollGamepads() {
  const keys = heldOnGamepads();
  for (const button of BUTTONS) {
    const code = button.key.charCodeAt(0);
    const holding = held.holds(code, 'gamepad');
    if (keys.has(button.key) && !holding) {
      held.take(code, 'gamepad');
      typeButton(code);
    } else if (!keys.has(button.key) && holding) {
      held.drop(code, 'gamepad');
    }
  }
  requestAnimationFrame(pollGamepads);
})();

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
// A click on a screen half scrolled out of view leaves the page where it is.
screen.canvas.addEventListener('pointerdown', () => screen.canvas.focus({ preventScroll: true }));

// ---------------------------------------------------------------------------
// Files: the stored programs, to download and to upload.

// The store name for an uploaded file, one that LOAD "..." can be given:
// a character that cannot be typed between the quotes (a quote, a control
// character, one with no Shift_JIS code) or that would name a folder becomes
// '_', and so does the first of a name the store keeps for SAVE's own use
// ([isTemporary] tells those).
function storeName(fileName, isTemporary) {
  const name = Array.from(fileName, (char) => (/["/\\]/.test(char) || sjis.codeOf(char) < 0 ? '_' : char)).join('');
  return isTemporary(name) ? '_' + name.slice(1) : name;
}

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
    document.getElementById('link').disabled = names.length === 0;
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
    if (!current || !current.kiploStarted) return;
    const name = storeName(file.name, current.kiploStore.isTemporary);
    current.kiploStore.write(name, new Uint8Array(await file.arrayBuffer()));
    const renamed = name === file.name ? '' : ` as ${name}, a name LOAD can take`;
    status.textContent = `Stored ${file.name}${renamed}; type LOAD "${name}" to load it.`;
    refresh();
  });

  document.getElementById('link').addEventListener('click', () => {
    const name = list.value;
    if (name && current.kiploStore.exists(name)) links.share(name, current.kiploStore.read(name));
  });

  return {
    refresh,
    say: (text) => { status.textContent = text; },
    problem: (text) => { status.textContent = text; console.warn(text); },
  };
})();

// ---------------------------------------------------------------------------
// Links: a stored program in the page's address, in its fragment
// "#name=NAME&program=DATA", where DATA is the file's bytes as SAVE wrote
// them, compressed (raw deflate) and in base64url. Opening such an address
// loads the program, as LOAD does, and runs nothing.

const LINK_BYTES = 65536;          // the most a link's program inflates to
const LINK_CHARACTERS = 90000;     // the longest fragment taken; the bytes above fit in it
const LINK_NAME_CHARACTERS = 64;   // the longest name kept from a link
const LINK_FOLDER = '/link';       // where a link's program is put for LOAD, outside the store

const links = (() => {
  // The bytes of a stream, or null once there are more than [limit] of them.
  async function readAtMost(stream, limit) {
    const reader = stream.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        reader.cancel().catch(() => {});
        return null;
      }
      chunks.push(value);
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return bytes;
  }

  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // The bytes of base64url [text], or null when it is not that.
  function unbase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(binary, (char) => char.charCodeAt(0));
  }

  async function share(name, bytes) {
    if (bytes.length > LINK_BYTES) {
      files.say(`${name} is too long for a link: ${bytes.length} bytes, at most ${LINK_BYTES}.`);
      return;
    }
    const packed = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const data = base64url(await readAtMost(packed, Infinity));
    const fragment = `name=${encodeURIComponent(name)}&program=${data}`;
    // Replacing the address fires no hashchange: the page does not load its own link.
    history.replaceState(null, '', '#' + fragment);
    let copied = false;
    try {
      await navigator.clipboard.writeText(location.href);
      copied = true;
    } catch (error) {
      // No clipboard for this page: the address bar holds the link anyway.
    }
    files.say(`The page's address now holds ${name}${copied ? ', and the clipboard a copy' : ''}: ` +
      'open it to load the program.');
  }

  // The program in [fragment] (without its '#'), or the reason it holds none.
  async function unpack(fragment) {
    if (fragment.length > LINK_CHARACTERS) return { reason: `it is longer than ${LINK_CHARACTERS} characters` };
    const fields = new URLSearchParams(fragment);
    if (!fields.has('program')) return { reason: 'it holds no program' };
    const packed = unbase64url(fields.get('program'));
    if (!packed) return { reason: 'its program is not in base64url' };
    let bytes;
    try {
      const inflated = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      bytes = await readAtMost(inflated, LINK_BYTES);
    } catch (error) {
      return { reason: 'its program does not inflate' };
    }
    if (!bytes) return { reason: `its program inflates to more than ${LINK_BYTES} bytes` };
    const lines = new TextDecoder('latin1').decode(bytes).split('\n').map((line) => line.replace(/\r$/, ''));
    if (lines[lines.length - 1] === '') lines.pop();
    if (lines.length === 0 || lines.some((line) => !/^\s*\d/.test(line) || line.includes('\0') || line.length > 255)) {
      return { reason: 'it holds no program lines' };
    }
    const given = (fields.get('name') || '').slice(0, LINK_NAME_CHARACTERS);
    const name = /[^.]/.test(given) ? storeName(given, () => false) : 'program.bas';
    return { name, bytes };
  }

  // Loads the program in the page's address, if it holds one, once the
  // interpreter waits at its prompt.
  async function open() {
    const fragment = location.hash.slice(1);
    if (fragment === '') return;
    const program = await unpack(fragment);
    if (!program.bytes) {
      files.say(`The page's address holds no program to load: ${program.reason}. Nothing was changed.`);
      return;
    }
    await editor.prompt();
    if (!kiplo) return;
    const path = `${LINK_FOLDER}/${program.name}`;
    kiplo.kiploWriteScratch(path, program.bytes);
    const bells = consoleBells;
    // Shown as if typed, so that the console tells what happened.
    const line = `load "${path}"`;
    showText(line + '\n');
    editor.feed([...sjis.encode(line), 0x0a]);
    await editor.prompt();
    if (consoleBells > bells) {
      files.say(`The program ${program.name} from the link did not load; the console says why.`);
    } else {
      files.say(`Loaded ${program.name} from the link: LIST shows it, RUN runs it.`);
    }
  }

  window.addEventListener('hashchange', open);
  return { share, open };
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
  const decoder = sjis.decoder();
  let started;
  const ready = new Promise((resolve) => { started = resolve; });
  // An instance that a newer start has replaced gets no more turns or lines
  // and shows nothing; only the tests leave one unended.
  const never = () => new Promise(() => {});
  const module = {
    kiploYield: () => (module === current ? paneOutput.drained().then(turns) : never()),
    kiploConsole: {
      readLine: (dropTyped) => (module === current ? editor.readLine(dropTyped) : never()),
      write: (bytes) => { if (module === current) writeConsole(bytes, decoder); },
      // Resolves once the pane has caught up with what it was handed.
      drained: () => paneOutput.drained(),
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
      paneOutput.write('\r\n[The interpreter has ended.]\r\n');
      document.getElementById('ended').hidden = false;
      document.getElementById('restart').focus({ preventScroll: true });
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
      held.tell();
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
startInterpreter().then(links.open);
terminal.focus();
