// Links: a stored program in the page's address, in its fragment
// "#name=NAME&program=DATA", where DATA is the file's bytes as SAVE wrote
// them, compressed (raw deflate) and in base64url. Opening such an address
// loads the program, as LOAD does, and runs nothing.
import { LONGEST_LINE } from './device.js';
import { files, loadProgram, storeName } from './files.js';
import { interpreter } from './interpreter.js';
import { editor } from './line_editor.js';

const LINK_BYTES = 65536;          // the most a link's program inflates to
const LINK_CHARACTERS = 90000;     // the longest fragment taken; the bytes above fit in it
const LINK_NAME_CHARACTERS = 64;   // the longest name kept from a link
const LINK_FOLDER = '/link';       // where a link's program is put for LOAD, outside the store

export const links = (() => {
  // The bytes of a stream, or null once there are more than [limit] of them.
  async function readAtMost(stream, limit) {
    const reader = stream.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        reader.cancel().catch(() => {});
        return null;
      }
      chunks.push(value);
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return bytes;
  }

  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // The bytes of base64url [text], or null when it is not that.
  function unbase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(binary, (char) => char.charCodeAt(0));
  }

  async function share(name, bytes) {
    if (bytes.length > LINK_BYTES) {
      files.say(`${name} is too long for a link: ${bytes.length} bytes, at most ${LINK_BYTES}.`);
      return;
    }
    const packed = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const data = base64url(await readAtMost(packed, Infinity));
    const fragment = `name=${encodeURIComponent(name)}&program=${data}`;
    // Replacing the address fires no hashchange: the page does not load its own link.
    history.replaceState(null, '', '#' + fragment);
    let copied = false;
    try {
      await navigator.clipboard.writeText(location.href);
      copied = true;
    } catch (error) {
      // No clipboard for this page: the address bar holds the link anyway.
    }
    files.say(`The page's address now holds ${name}${copied ? ', and the clipboard a copy' : ''}: ` +
      'open it to load the program.');
  }

  // The program in [fragment] (without its '#'), or the reason it holds none.
  async function unpack(fragment) {
    if (fragment.length > LINK_CHARACTERS) return { reason: `it is longer than ${LINK_CHARACTERS} characters` };
    const fields = new URLSearchParams(fragment);
    if (!fields.has('program')) return { reason: 'it holds no program' };
    const packed = unbase64url(fields.get('program'));
    if (!packed) return { reason: 'its program is not in base64url' };
    let bytes;
    try {
      const inflated = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      bytes = await readAtMost(inflated, LINK_BYTES);
    } catch (error) {
      return { reason: 'its program does not inflate' };
    }
    if (!bytes) return { reason: `its program inflates to more than ${LINK_BYTES} bytes` };
    const lines = new TextDecoder('latin1').decode(bytes).split('\n').map((line) => line.replace(/\r$/, ''));
    if (lines[lines.length - 1] === '') lines.pop();
    if (lines.length === 0 || lines.some((line) => !/^\s*\d/.test(line) || line.includes('\0') || line.length > LONGEST_LINE)) {
      return { reason: 'it holds no program lines' };
    }
    const given = (fields.get('name') || '').slice(0, LINK_NAME_CHARACTERS);
    const name = /[^.]/.test(given) ? storeName(given, () => false) : 'program.bas';
    return { name, bytes };
  }

  // Loads the program in the page's address, if it holds one, once the
  // interpreter waits at its prompt.
  async function open() {
    const fragment = location.hash.slice(1);
    if (fragment === '') return;
    const program = await unpack(fragment);
    if (!program.bytes) {
      files.say(`The page's address holds no program to load: ${program.reason}. Nothing was changed.`);
      return;
    }
    await editor.prompt();
    if (await loadProgram(LINK_FOLDER, program.name, program.bytes)) {
      files.say(`Loaded ${program.name} from the link: LIST shows it, RUN runs it.`);
    } else if (interpreter.kiplo) {
      files.say(`The program ${program.name} from the link did not load; the console says why.`);
    }
  }

  document.getElementById('link').addEventListener('click', () => {
    const name = files.chosen();
    const store = interpreter.current.kiploStore;
    if (name && store.exists(name)) share(name, store.read(name));
  });
  window.addEventListener('hashchange', open);
  return { open };
})();
