// The device's buttons on the page: who holds each (the keyboard, a pointer
// on the on-screen pad, a gamepad), the keys held anywhere on the page, which
// feed scan and the break test, and the keys typed into the screen canvas,
// which feed wait.
import { BUTTONS } from './device.js';
import { terminal } from './console.js';
import { interpreter } from './interpreter.js';
import { editor } from './line_editor.js';
import { screen } from './screen.js';
import { sjis } from './shift_jis.js';

// The code the interpreter's key map knows a button's key by.
export const keyCode = (name) => BUTTONS.find((button) => button.name === name).key.charCodeAt(0);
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
// Decided as the key goes down, before the interpreter hears the button: a
// P that breaks the program may otherwise find the interpreter reading a line
// by the time the terminal sees the key.
function noteButtonKeyDown(event, code) {
  if (!BUTTON_KEYS.has(code) || event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
  const kiplo = interpreter.kiplo;
  const running = kiplo && !editor.isWaiting() && !editor.justHandedOut() && !kiplo.kiploAsksForLine();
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
export const held = (() => {
  const holders = new Map();  // key code -> the set of what holds it
  const shown = new Map();    // key code -> its button on the pad, lit while held
  function take(code, by) {
    if (!holders.has(code)) holders.set(code, new Set());
    const set = holders.get(code);
    if (set.has(by)) return;
    set.add(by);
    if (set.size > 1) return;
    if (interpreter.kiplo) interpreter.kiplo._web_key_event(code, 1);
    shown.get(code)?.classList.add('held');
  }
  function drop(code, by) {
    const set = holders.get(code);
    if (!set || !set.delete(by) || set.size > 0) return;
    if (interpreter.kiplo) interpreter.kiplo._web_key_event(code, 0);
    shown.get(code)?.classList.remove('held');
  }
  // Tells the interpreter afresh what is held: a new one holds nothing yet.
  function tell() {
    const kiplo = interpreter.kiplo;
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
export function typeButton(code) {
  if (interpreter.kiplo) interpreter.kiplo._web_typed_char(code);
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

screen.canvas.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
  let code = -1;
  if (event.key === 'Escape') code = 0x1b;
  else if (event.key === 'Enter') code = 0x0d;
  else if ([...event.key].length === 1) code = sjis.codeOf(event.key);
  if (code < 0) return;
  event.preventDefault();  // a space would scroll the page
  typeButton(code);
});
// A click on a screen half scrolled out of view leaves the page where it is.
screen.canvas.addEventListener('pointerdown', () => screen.canvas.focus({ preventScroll: true }));
