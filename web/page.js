// The page around the interpreter, the module the page loads: it puts the
// page's parts together (the screen, the console and its line editor, the
// keys, the on-screen pad and gamepads, the files and links), starts the
// interpreter, and starts it again after it has ended.
import { terminal, paneOutput } from './console.js';
import { interpreter } from './interpreter.js';
import { SCREEN_COLUMNS, SCREEN_ROWS } from './device.js';
import { editor } from './line_editor.js';
import { links } from './links.js';
import './layout.js';
import './pad.js';
import './gamepads.js';
import './console_keys.js';
import './examples.js';
import './pane.js';
import './offline.js';
import { startInterpreter } from './start.js';

// On a touch screen the console takes the focus only when it is tapped, so
// that no keyboard comes up over the pad unasked.
const touch = matchMedia('(pointer: coarse)').matches;

// The page's own test hooks and what it has written, for the browser tests.
window.kiplo = {
  ended: false,
  capture: Boolean(window.kiploTest && window.kiploTest.capture),
  captured: [],
  terminal,
  feed: (bytes) => editor.feed(bytes),
  interrupt: () => editor.interruptKey(),
  closeInput: () => editor.closeInput(),
  isReading: () => editor.isWaiting(),
  typedLine: () => editor.typedLine(),
  backlog: () => paneOutput.backlog(),
  cells() {
    const current = interpreter.current;
    const address = current._web_window_cells();
    return Array.from(current.HEAPU16.subarray(address / 2, address / 2 + SCREEN_COLUMNS * SCREEN_ROWS));
  },
  cursor() {
    const at = interpreter.current._web_screen_cursor();
    return [at & 0xff, at >> 8];
  },
  store: () => interpreter.current.kiploStore,
  ready: null,
  restart: (test) => startInterpreter(test),
};

document.getElementById('restart').addEventListener('click', () => {
  startInterpreter();
  if (!touch) terminal.focus();
});
startInterpreter().then(links.open);
if (!touch) terminal.focus();
