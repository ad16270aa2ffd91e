// The program pane: the stored program as text, in an editor a phone can
// use. "Show the stored program" lists it from the interpreter's program;
// "Use this program" replaces the program as typing NEW and then the pane's
// lines at the prompt would, and shows each line's error against it. Text
// that could not be typed whole changes nothing.
import { LAST_LINE_NUMBER, LONGEST_LINE } from './device.js';
import { interpreter } from './interpreter.js';
import { editor, enterLines } from './line_editor.js';
import { sjis } from './shift_jis.js';

const pane = document.getElementById('program');
const toggle = document.getElementById('program-toggle');
const text = document.getElementById('program-text');
const status = document.getElementById('program-status');
const errors = document.getElementById('program-errors');

function report(summary, lines = []) {
  status.textContent = summary;
  errors.replaceChildren(...lines.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
}

// Resolves once the interpreter waits at its prompt, saying so while it does not.
async function atPrompt() {
  if (!editor.isWaiting()) report('Waiting for the prompt: a program runs (Stop breaks it).');
  await editor.prompt();
  return interpreter.kiplo;
}

// Puts the stored program into the pane, as the interpreter lists it now.
async function show() {
  const kiplo = await atPrompt();
  if (!kiplo) return;
  const lines = [];
  kiplo.kiploProgramLine = (line) => lines.push(line);
  if (!kiplo._web_list_program()) {
    report('The program could not be listed.');
    return;
  }
  const bytes = new Uint8Array(lines.reduce((size, line) => size + line.length, 0));
  lines.reduce((at, line) => (bytes.set(line, at), at + line.length), 0);
  // A byte that is part of no character shows as one that has no code, so
  // that the pane's text never goes back changed.
  text.value = sjis.decoder('\ufffd').decode(bytes).replace(/\r\n/g, '\n');
  const count = text.value.split('\n').length - 1;
  report(count === 0 ? 'No program is stored.' : `The stored program, ${count} line${count === 1 ? '' : 's'}.`);
}

// Why the pane's line [line] cannot be typed at the prompt, or '' when it can.
function unfit(line) {
  if (/[\x00-\x1f\x7f]/.test(line)) return 'it holds a control character, which the console does not type';
  const bytes = sjis.encode(line);
  if (!bytes) return 'a character in it has no Shift_JIS code';
  if (bytes.length > LONGEST_LINE) return `it is ${bytes.length} bytes long, more than ${LONGEST_LINE}`;
  const number = /^\d+/.exec(line);
  if (!number) return 'it does not begin with a line number';
  const value = Number(number[0]);
  if (value < 1 || value > LAST_LINE_NUMBER) return `its line number ${number[0]} is not one of 1 to ${LAST_LINE_NUMBER}`;
  return '';
}

async function use() {
  const lines = text.value.split(/\r\n|\r|\n/).map((line, index) => ({ line, row: index + 1 }))
    .filter(({ line }) => line.trim() !== '');
  const refused = lines.map(({ line, row }) => ({ row, why: unfit(line) })).filter(({ why }) => why);
  if (refused.length > 0) {
    report('Nothing was changed: the pane holds lines that cannot be typed.',
      refused.map(({ row, why }) => `Row ${row}: ${why}.`));
    return;
  }
  if (!(await atPrompt())) return;
  report(`Typing ${lines.length} lines after NEW...`);
  const answers = await enterLines(['new', ...lines.map(({ line }) => line)]);
  if (!answers) return;
  // Each line's answer: nothing, or an error message, which ends with a bell
  // (and the prompt that follows it).
  const failed = lines.map(({ line, row }, i) => ({ line, row, answer: answers[i + 1] }))
    .filter(({ answer }) => answer.includes('\x07'));
  if (failed.length === 0) {
    await show();
    report(`The program is now the pane's ${lines.length} line${lines.length === 1 ? '' : 's'}, listed again.`);
    return;
  }
  const message = (answer) => answer.split('\n').find((line) => line.includes('\x07')).replace('\x07', '');
  report(`${lines.length - failed.length} of the ${lines.length} lines are stored; these were refused:`,
    failed.map(({ row, line, answer }) => `Row ${row}, ${line}: ${message(answer)}`));
}

toggle.addEventListener('click', () => {
  pane.hidden = !pane.hidden;
  toggle.setAttribute('aria-expanded', String(!pane.hidden));
  if (!pane.hidden) {
    show();
    pane.scrollIntoView({ block: 'nearest' });
  }
});
document.getElementById('program-show').addEventListener('click', show);
document.getElementById('program-use').addEventListener('click', use);
