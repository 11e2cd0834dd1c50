// "Import .mrpack": a modpack file from this PC set up as a new instance.
import { invokeBytes } from './bridge.js';
import { byId } from './dom.js';
import { installPack } from './instances.js';
import { fail, toast } from './toast.js';

// "Better End.mrpack" -> "Better End"
export function packTitle(fileName) {
  return String(fileName).replace(/\.(mrpack|zip)$/i, '');
}

async function importFile(file) {
  const title = packTitle(file.name);
  let sent;
  try {
    // Held by no variable: the request has its own copy, and a pack of
    // hundreds of MB must not stay in memory while the install runs.
    sent = invokeBytes('import_mrpack', new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    fail(error);
    return;
  }
  // A failure's sentence takes its place: the install is over.
  const settingUp = toast(`Setting up ${title}...`);
  try {
    const made = (await installPack(sent)).instance;
    toast(`${made.name || made.id} is ready. Minecraft downloads the first time you press Play.`, { kind: 'good' });
  } catch (error) {
    settingUp.remove();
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
