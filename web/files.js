// The stored programs below the console: the list of the store's files, and
// the buttons that download one and upload one into the store; and the
// loading of a program from outside the store, as LOAD does.
import { LONGEST_LINE } from './device.js';
import { interpreter } from './interpreter.js';
import { enterLines } from './line_editor.js';
import { sjis } from './shift_jis.js';

// The most Shift_JIS bytes of a store name that LOAD "NAME" still fits in
// a typed line, and the longest extension kept when a name is cut short.
const LONGEST_NAME = LONGEST_LINE - 'load ""'.length;
const LONGEST_EXTENSION = 16;

const nameBytes = (name) => sjis.encode(name).length;

// The store name for an uploaded file, one that LOAD "..." can be given:
// a character that cannot be typed between the quotes (a quote, a control
// character, one with no Shift_JIS code) or that would name a folder becomes
// '_', and so does the first of a name the store keeps for SAVE's own use
// ([isTemporary] tells those). A name too long for LOAD "..." to fit in a
// line loses the end of its stem; its extension stays.
export function storeName(fileName, isTemporary) {
  let name = Array.from(fileName, (char) => (/["/\\]/.test(char) || sjis.codeOf(char) < 0 ? '_' : char)).join('');
  if (isTemporary(name)) name = '_' + name.slice(1);
  if (nameBytes(name) <= LONGEST_NAME) return name;
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 && nameBytes(name.slice(dot)) <= LONGEST_EXTENSION ? name.slice(dot) : '';
  const stem = Array.from(name.slice(0, name.length - extension.length));
  while (nameBytes(stem.join('') + extension) > LONGEST_NAME) stem.pop();
  return stem.join('') + extension;
}

// What the status line says of an uploaded file stored as [name]. Each
// character is kept or replaced by one, so a name with fewer was shortened.
export function storedStatus(fileName, name) {
  let how = '';
  if (name !== fileName) how = ` as ${name}, a name LOAD can take`;
  if (Array.from(name).length < Array.from(fileName).length) how += ', shortened so that its LOAD fits in a line';
  return `Stored ${fileName}${how}; type LOAD "${name}" to load it.`;
}

// Offers [blob] to the browser as a download named [name].
export function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

export const files = (() => {
  const list = document.getElementById('file-list');
  const status = document.getElementById('file-status');
  const upload = document.getElementById('upload');

  function refresh() {
    const current = interpreter.current;
    if (!current || !current.kiploStarted) return;
    const chosen = list.value;
    const names = current.kiploStore.list();
    list.replaceChildren(...names.map((name) => new Option(name, name)));
    if (names.length === 0) list.replaceChildren(new Option('(none saved)', ''));
    if (names.includes(chosen)) list.value = chosen;
    document.getElementById('download').disabled = names.length === 0;
    document.getElementById('link').disabled = names.length === 0;
  }

  document.getElementById('download').addEventListener('click', () => {
    const name = list.value;
    const current = interpreter.current;
    if (!name || !current.kiploStore.exists(name)) return;
    // The bytes exactly as SAVE wrote them: Shift_JIS with CR LF line ends.
    const blob = new Blob([current.kiploStore.read(name)], { type: 'application/octet-stream' });
    download(blob, /\.[^.]*$/.test(name) ? name : name + '.bas');
  });

  upload.addEventListener('change', async () => {
    const file = upload.files[0];
    upload.value = '';
    const current = interpreter.current;
    if (!file || !current || !current.kiploStarted) return;
    const name = storeName(file.name, current.kiploStore.isTemporary);
    current.kiploStore.write(name, new Uint8Array(await file.arrayBuffer()));
    status.textContent = storedStatus(file.name, name);
    refresh();
  });

  return {
    refresh,
    // The stored program chosen in the list, or '' for none.
    chosen: () => list.value,
    say: (text) => { status.textContent = text; },
    problem: (text) => { status.textContent = text; console.warn(text); },
  };
})();

// Loads [bytes] as the program file [name] from [folder], outside the store,
// with a LOAD that the console shows as if typed. Resolves with true once
// the program is loaded, false when LOAD refused it (the console says why)
// or no interpreter runs.
export async function loadProgram(folder, name, bytes) {
  const kiplo = interpreter.kiplo;
  if (!kiplo) return false;
  const path = `${folder}/${name}`;
  kiplo.kiploWriteScratch(path, bytes);
  const answers = await enterLines([`load "${path}"`]);
  return answers !== null && !answers[0].includes('\x07');
}
