// Gamepads in the browser's standard layout, polled every animation frame:
// the D-pad and the left stick are the X pad, the right stick the Y pad; of
// the face buttons the lower is A, the right B, the left and the upper the
// Y pad's left (Y4) and up (Y1); Start and Select (Back) are the break button.
import { BUTTONS } from './device.js';
import { held, typeButton } from './keys.js';

const GAMEPAD_BUTTONS = [
  // [the standard layout's button index, the device's button]
  [12, 'X1'], [15, 'X2'], [13, 'X3'], [14, 'X4'],  // the D-pad: up, right, down, left
  [0, 'A'], [1, 'B'], [2, 'Y4'], [3, 'Y1'],        // the face buttons: lower, right, left, upper
  [9, 'BREAK'], [8, 'BREAK'],                      // Start, Select
];
const GAMEPAD_STICKS = [
  // [the axes across and down, the buttons for up, right, down, left]
  [0, 1, ['X1', 'X2', 'X3', 'X4']],  // the left stick
  [2, 3, ['Y1', 'Y2', 'Y3', 'Y4']],  // the right stick
];
const STICK_DEAD_ZONE = 0.5;  // a stick pushed less than half way counts for nothing

// The names of the buttons the gamepads hold now.
function heldOnGamepads() {
  const names = new Set();
  const gamepads = navigator.getGamepads ? navigator.getGamepads() : [];
  for (const gamepad of gamepads) {
    if (!gamepad || !gamepad.connected) continue;
    for (const [index, name] of GAMEPAD_BUTTONS) {
      const button = gamepad.buttons[index];
      if (button && (button.pressed || button.value > 0.5)) names.add(name);
    }
    for (const [across, down, [up, right, below, left]] of GAMEPAD_STICKS) {
      const x = gamepad.axes[across] || 0, y = gamepad.axes[down] || 0;
      if (y < -STICK_DEAD_ZONE) names.add(up);
      if (x > STICK_DEAD_ZONE) names.add(right);
      if (y > STICK_DEAD_ZONE) names.add(below);
      if (x < -STICK_DEAD_ZONE) names.add(left);
    }
  }
  return names;
}

(function pollGamepads() {
  const names = heldOnGamepads();
  for (const { name, key } of BUTTONS) {
    const code = key.charCodeAt(0);
    const holding = held.holds(code, 'gamepad');
    if (names.has(name) && !holding) {
      held.take(code, 'gamepad');
      typeButton(code);
    } else if (!names.has(name) && holding) {
      held.drop(code, 'gamepad');
    }
  }
  requestAnimationFrame(pollGamepads);
})();
