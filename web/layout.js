// The page's layout on any screen from 320 px wide: the screen canvas scaled
// to the room it has, its pixels kept crisp, with the pad under it; the
// console beside the screen where both fit, else below the pad; and the
// terminal's rows and columns fitted to the box the console gets.
import { fitAddon, terminal } from './console.js';
import { editor } from './line_editor.js';
import { screen as device } from './screen.js';

const MIN_CONSOLE_COLUMNS = 28;   // a row of the device's screen, at the least
const WIDE_CONSOLE_COLUMNS = 80;  // what the console takes before the screen grows
const GAP = 16;                   // the page's margin and the room between its parts
const NARROW_GAP = 8;             // the same on a phone
const NARROW = 480;               // below this width the page is a phone's
// A screen that must shrink snaps down to whole device pixels per canvas
// pixel, which keeps it crisp, unless that loses more than this of its size.
const SNAP_LOSS = 0.15;

const canvas = device.canvas;  // its size in pixels set by screen.js
const main = document.querySelector('main');
const consoleBox = document.getElementById('console');
const terminalBox = document.getElementById('terminal');

// The size of the terminal's cell in CSS pixels, measured as the terminal
// measures it: a row of wide Latin letters in its font.
function terminalCell() {
  const probe = document.createElement('span');
  probe.style.cssText = 'position: absolute; visibility: hidden; white-space: pre; line-height: normal';
  probe.style.fontFamily = terminal.options.fontFamily;
  probe.style.fontSize = `${terminal.options.fontSize}px`;
  probe.textContent = 'W'.repeat(32);
  document.body.append(probe);
  const box = probe.getBoundingClientRect();
  probe.remove();
  return { width: box.width / 32, height: Math.ceil(box.height) };
}
const cell = terminalCell();

// The CSS width of the canvas for [room] by [height] CSS pixels of space: a
// whole number of times its size where it fits once, otherwise the largest
// size that keeps whole device pixels per canvas pixel, otherwise all the room.
function screenWidth(room, height) {
  const scale = Math.min(room / canvas.width, height / canvas.height);
  if (scale >= 1) return canvas.width * Math.floor(scale);
  const ratio = devicePixelRatio || 1;
  const pixels = Math.floor(scale * ratio);
  if (pixels >= 1 && pixels / (scale * ratio) >= 1 - SNAP_LOSS) return canvas.width * pixels / ratio;
  return Math.floor(canvas.width * scale);
}

// The height of what stands below the terminal in the console, with the
// status line at its least: a longer message may then grow the page at the
// bottom, and moves nothing above it.
function heightBelowTerminal() {
  const status = document.getElementById('file-status');
  const least = parseFloat(getComputedStyle(status).minHeight) || 0;
  return consoleBox.getBoundingClientRect().bottom - terminalBox.getBoundingClientRect().bottom -
    status.getBoundingClientRect().height + least;
}

function layOut() {
  const width = document.body.clientWidth;
  const height = window.innerHeight;
  const gap = width < NARROW ? NARROW_GAP : GAP;
  const chrome = 12;  // the terminal's padding and scroll bar
  const consoleMin = MIN_CONSOLE_COLUMNS * cell.width + chrome;
  const consoleWide = WIDE_CONSOLE_COLUMNS * cell.width + chrome;
  // Side by side when the screen at its own size and a console of the least
  // width fit in a row; the screen then grows only into what a wide console leaves.
  const beside = width >= canvas.width + consoleMin + 3 * gap;
  const room = beside ? Math.max(canvas.width, width - 3 * gap - consoleWide) : width - 2 * gap;
  const screen = screenWidth(room, height - 2 * gap);
  main.classList.toggle('beside', beside);
  main.classList.toggle('narrow', width < NARROW);
  main.style.setProperty('--gap', `${gap}px`);
  main.style.setProperty('--screen-width', `${screen}px`);
  canvas.style.width = `${screen}px`;
  canvas.style.height = `${screen * canvas.height / canvas.width}px`;
  consoleBox.style.maxWidth = beside ? `${Math.ceil(consoleWide)}px` : '';
  // Beside the screen the console reaches down to the window's bottom edge;
  // below the pad it fills the window once scrolled to, up to a screenful
  // of rows.
  const rows = Math.floor((height - 2 * gap - heightBelowTerminal() - chrome) / cell.height);
  const wanted = Math.max(8, beside ? rows : Math.min(rows, 24));
  terminalBox.style.height = `${wanted * cell.height + 8}px`;
  fitTerminal();
}

// Fits the terminal to its box, never narrower than a row of the screen.
function fitTerminal() {
  const dimensions = fitAddon.proposeDimensions();
  if (!dimensions || !(dimensions.cols > 0) || !(dimensions.rows > 0)) return;
  const cols = Math.max(MIN_CONSOLE_COLUMNS, dimensions.cols);
  if (cols !== terminal.cols || dimensions.rows !== terminal.rows) editor.resize(cols, dimensions.rows);
}

let queued = false;
function layOutSoon() {
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => {
    queued = false;
    layOut();
  });
}

layOut();
window.addEventListener('resize', layOutSoon);
// The page's width changes as its scroll bar comes and goes; what only
// makes the page longer, such as a message, moves nothing.
let pageWidth = document.body.clientWidth;
new ResizeObserver(() => {
  if (document.body.clientWidth === pageWidth) return;
  pageWidth = document.body.clientWidth;
  layOutSoon();
}).observe(document.documentElement);
