// The device's screen on the page's canvas: 28 x 18 cells of 16 x 16 pixels
// on white, in a gray edge of 8, painted from the interpreter's window cells in
// the animation frame after they change; and its picture, to download.
import { SCREEN_COLUMNS as COLUMNS, SCREEN_ROWS as ROWS } from './device.js';
import { download } from './files.js';
import { interpreter } from './interpreter.js';
import { sjis } from './shift_jis.js';

const CELL = 16;
const EDGE = 8;  // the gray round the cells
const FONT = '16px IPAGothic, "IPA Gothic", "IPAexGothic", "Noto Sans CJK JP", "Noto Sans Mono CJK JP", ' +
  '"MS Gothic", Osaka, monospace';

export const screen = (() => {
  const canvas = document.getElementById('screen');
  canvas.width = COLUMNS * CELL + 2 * EDGE;
  canvas.height = ROWS * CELL + 2 * EDGE;
  const context = canvas.getContext('2d', { alpha: false });
  const left = EDGE, top = EDGE;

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
    const current = interpreter.current;
    if (current && current.kiploStarted && current._web_take_repaint()) {
      const address = current._web_window_cells();
      paint(current.HEAPU16.subarray(address / 2, address / 2 + COLUMNS * ROWS));
    }
    requestAnimationFrame(frame);
  }
  paint(new Uint16Array(COLUMNS * ROWS).fill(0x20));
  requestAnimationFrame(frame);

  // The screen as a PNG at twice its size, each of its pixels two by two
  // of the picture's.
  function picture() {
    const big = document.createElement('canvas');
    big.width = canvas.width * 2;
    big.height = canvas.height * 2;
    const bigContext = big.getContext('2d', { alpha: false });
    bigContext.imageSmoothingEnabled = false;
    bigContext.drawImage(canvas, 0, 0, big.width, big.height);
    return new Promise((resolve) => big.toBlob(resolve, 'image/png'));
  }
  document.getElementById('picture').addEventListener('click', async () => {
    download(await picture(), 'kiplo-screen.png');
  });
  return { canvas };
})();
