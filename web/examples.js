// The example programs in a menu below the console: choosing one loads it
// as LOAD does, from the site's examples/ folder, and runs nothing.
import { files, loadProgram } from './files.js';

const EXAMPLES = 'examples';        // the site's folder, and its list index.json
const EXAMPLE_FOLDER = '/examples';  // where a chosen example is put for LOAD, outside the store

const menu = document.getElementById('examples');

async function fillMenu() {
  let names = [];
  try {
    const response = await fetch(`${EXAMPLES}/index.json`);
    if (response.ok) names = await response.json();
  } catch (error) {
    // No list to be had: the menu stays empty.
  }
  menu.append(...names.map((name) => new Option(name, name)));
}

menu.addEventListener('change', async () => {
  const name = menu.value;
  menu.value = '';
  if (!name) return;
  let bytes;
  try {
    const response = await fetch(`${EXAMPLES}/${encodeURIComponent(name)}`);
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch (error) {
    files.say(`The example ${name} could not be fetched: ${error.message}.`);
    return;
  }
  files.say(`Loading ${name} at the prompt...`);
  if (await loadProgram(EXAMPLE_FOLDER, name, bytes)) {
    files.say(`Loaded the example ${name}: LIST shows it, RUN runs it.`);
  } else {
    files.say(`The example ${name} did not load; the console says why.`);
  }
});

fillMenu();
