// The console's line editor: the line being typed, edited in place among
// the interpreter's output, the history of typed lines, and the lines handed
// to the interpreter as it reads them.
import { HISTORY_LINES } from './device.js';
import { column, paneOutput, terminal } from './console.js';
import { interpreter } from './interpreter.js';
import { sjis } from './shift_jis.js';

// Keys pressed within this time after a line has gone belong to the next
// line, though the interpreter may not have asked for it yet.
const TYPE_AHEAD_MS = 50;  // far below the time from RUN to a game's first key

// The lines typed at the console, oldest first, kept in the browser's
// localStorage for the next visit as the terminal keeps its history file.
const HISTORY_KEY = 'kiplo-history';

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

export const editor = (() => {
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
  let resizing = false;      // the terminal changes its size: output goes out without the line
  let wantedSize = null;     // [cols, rows] asked for while it does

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
    const shown = chars.length > 0 && !resizing;
    if (shown) paneOutput.write(move(placed, start) + '\x1b[J');
    column.set(start);
    write();
    start = column.get();
    placed = start;
    if (shown) redraw();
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
    else if (interpreter.kiplo) interpreter.kiplo._web_console_break();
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

  // Keys and pasted text from the terminal, and the page's own keys for the
  // console, which send what the terminal would.
  function type(data) {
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
  }
  terminal.onData(type);

  // Gives the terminal [cols] columns and [rows] rows. The line being typed
  // makes way as the old width laid it out, and comes back in the new one
  // where the terminal, having reflowed its rows, puts the cursor.
  async function resize(cols, rows) {
    wantedSize = [cols, rows];
    if (resizing) return;
    resizing = true;
    if (chars.length > 0) paneOutput.write(move(placed, start) + '\x1b[J');
    while (wantedSize) {
      const [wantedCols, wantedRows] = wantedSize;
      wantedSize = null;
      await new Promise((resolve) => terminal.write('', resolve));
      terminal.resize(wantedCols, wantedRows);
    }
    start = terminal.buffer.active.cursorX;
    placed = start;
    column.set(start);
    resizing = false;
    if (chars.length > 0) redraw();
  }

  return {
    interrupt,
    interruptKey,
    type,
    resize,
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
// A terminal ignores DEL (0x7F), which xterm.js would report as a parsing
// error instead, so it goes no further.
export function writeConsole(bytes, decoder) {
  if (window.kiplo.capture) window.kiplo.captured.push(...bytes);
  const text = decoder.decode(bytes, { stream: true });
  if (answer !== null) answer += text;
  showText(text.replaceAll('\x7f', ''));
}

// Writes [text] to the console, the line being typed making way.
export function showText(text) {
  editor.interrupt(() => {
    paneOutput.write(text);
    column.follow(text);
  });
}

// What the interpreter has written since the line that enterLines entered.
let answer = null;
// Batches of entered lines, one after the other.
let entering = Promise.resolve();

// Enters [lines] (text that Shift_JIS encodes) at the prompt one by one, as
// if typed and shown in the console, each once the interpreter waits there
// again. Resolves with what the interpreter wrote in answer to each, or
// with null when no interpreter runs.
export function enterLines(lines) {
  const batch = entering.then(async () => {
    const answers = [];
    for (const line of lines) {
      await editor.prompt();
      if (!interpreter.kiplo) return null;
      showText(line + '\n');
      answer = '';
      editor.feed([...sjis.encode(line), 0x0a]);
      await editor.prompt();
      answers.push(answer);
      answer = null;
    }
    return answers;
  });
  entering = batch.catch(() => {});
  return batch;
}
