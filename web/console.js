// The console pane's terminal and all that goes to it: the writes, counted
// until the terminal has parsed them, and the column its cursor stands in.
// Terminal and FitAddon come from xterm.js and its fit addon, loaded before
// the page's modules.

export const terminal = new Terminal({
  cols: 80,
  rows: 24,
  convertEol: true,  // the interpreter ends lines with LF alone
  cursorBlink: true,
  fontFamily: 'IPAGothic, "IPA Gothic", "Noto Sans Mono CJK JP", monospace',
  fontSize: 15,
  scrollback: 2000,
});
terminal.open(document.getElementById('terminal'));
// Measures how many rows and columns the terminal's box holds (layout.js).
export const fitAddon = new FitAddon.FitAddon();
terminal.loadAddon(fitAddon);

// What goes to the terminal, all of it through here. The terminal parses
// what it is given later, in slices of its own time; a program that writes
// faster than that would pile up text without bound, and a Ctrl-C's "Break"
// would wait behind all of it. So the characters handed over and not yet
// parsed are counted, and the interpreter waits at its next browser turn
// while there are more than BACKLOG_BOUND of them.
const BACKLOG_BOUND = 16384;  // well under a frame's parsing, yet far more than a screenful

export const paneOutput = (() => {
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
export const column = (() => {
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
