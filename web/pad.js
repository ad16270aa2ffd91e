// The on-screen pad under the screen: the X pad's cross, the break button
// with B and A, and the Y pad's cross. Pressed with the mouse, a pen or
// fingers, several at once; a pointer keeps its button (pointer capture)
// until it is lifted or dragged off the button, so that no release goes
// unseen.
import { held, keyCode, typeButton } from './keys.js';

// Each button's place: [its name, the pad's part, the place in that part].
const LAYOUT = [
  ['X1', 'x', 'up'], ['X2', 'x', 'right'], ['X3', 'x', 'down'], ['X4', 'x', 'left'],
  ['BREAK', 'middle', 'break'], ['B', 'middle', 'b'], ['A', 'middle', 'a'],
  ['Y1', 'y', 'up'], ['Y2', 'y', 'right'], ['Y3', 'y', 'down'], ['Y4', 'y', 'left'],
];
const LABELS = { BREAK: 'Break' };
const KEY_NAMES = { ' ': 'Space', '\x1b': 'Esc' };

function holdWhilePressed(element, code) {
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

(() => {
  const pad = document.getElementById('pad');
  const groups = {};
  for (const group of ['x', 'middle', 'y']) {
    groups[group] = document.createElement('div');
    groups[group].className = `pad-${group}`;
    pad.append(groups[group]);
  }
  for (const [name, group, place] of LAYOUT) {
    const code = keyCode(name);
    const key = String.fromCharCode(code);
    const label = LABELS[name] || name;
    const keyName = KEY_NAMES[key] || key;
    const element = document.createElement('button');
    element.type = 'button';
    element.tabIndex = -1;  // the keys themselves serve the keyboard
    element.className = `pad-button pad-${place}`;
    element.dataset.key = keyName;
    element.setAttribute('aria-label', `${label} (${keyName})`);
    const big = group === 'middle' ? label : keyName;
    const small = group === 'middle' ? keyName : label;
    element.innerHTML = `<span>${big}</span><small>${small}</small>`;
    groups[group].append(element);
    held.shown.set(code, element);
    holdWhilePressed(element, code);
  }
  pad.addEventListener('mousedown', (event) => event.preventDefault());
  pad.addEventListener('contextmenu', (event) => event.preventDefault());
})();
