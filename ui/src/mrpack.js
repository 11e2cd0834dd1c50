// "Import .mrpack": a modpack file from this PC set up as a new instance.
import { invokeBytes } from './bridge.js';
import { byId } from './dom.js';
import { installPack, loadInstances, selectInstance } from './instances.js';
import { fail, toast } from './toast.js';

// "Better End.mrpack" -> "Better End"
export function packTitle(fileName) {
  return String(fileName).replace(/\.(mrpack|zip)$/i, '');
}

async function importFile(file) {
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    fail(error);
    return;
  }
  const title = packTitle(file.name);
  toast(`Setting up ${title}...`);
  try {
    const result = await installPack(title, () => invokeBytes('import_mrpack', bytes));
    const made = result.instance;
    selectInstance(made.id);
    await loadInstances();
    toast(`${made.name || made.id} is ready. Minecraft downloads the first time you press Play.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  }
}

export function pickMrpack() {
  byId('mrpack-file').click();
}

export function wireMrpack() {
  const input = byId('mrpack-file');
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    // Cleared, so picking the same file again is a change too.
    input.value = '';
    if (file) importFile(file);
  });
}
