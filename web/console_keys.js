// The keys beside the console for a phone, whose keyboard lacks them: Stop,
// which breaks a running program or a wait as Ctrl-C does, and a row that
// sends Enter, Up and Down (the history) and Ctrl-C as the terminal would,
// and RUN typed whole.
// A tap on them leaves the focus where it was, so that no keyboard comes up.
import { editor } from './line_editor.js';

const SENT = { enter: '\r', up: '\x1b[A', down: '\x1b[B', 'ctrl-c': '\x03', run: 'run\r' };

const keys = document.getElementById('console-keys');
keys.addEventListener('pointerdown', (event) => event.preventDefault());
keys.addEventListener('mousedown', (event) => event.preventDefault());
document.getElementById('stop').addEventListener('click', () => editor.type(SENT['ctrl-c']));
for (const button of keys.querySelectorAll('[data-send]')) {
  button.addEventListener('click', () => editor.type(SENT[button.dataset.send]));
}
