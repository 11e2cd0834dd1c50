// "Join with a code": look a share code up, then set its instance up here.
import { errorText, invoke } from './bridge.js';
import { byId, showLine } from './dom.js';
import { closeDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { counted } from './format.js';
import { loaderName } from './loaders.js';
import { installPack } from './instances.js';
import { fail, toast } from './toast.js';
import { newest } from './newest.js';

const CODE_LENGTH = 6;

// Letters and digits only, upper-cased: "abc-def" is "ABCDEF".
export function shareCode(text) {
  return String(text).replace(/[^A-Za-z0-9]/g, '').toUpperCase();
}

const join = {
  lookups: newest(), // closing or typing drops the one running
  code: '', // the code of that lookup
  found: null, // {code, answer} of the lookup shown
};

function showError(text) {
  showLine(byId('join-error'), text);
}

function showFound(found) {
  join.found = found;
  byId('join-found').hidden = !found;
  byId('join-add').hidden = !found;
  if (!found) return;
  const { name, version, loader, files, from } = found.answer;
  byId('join-name').textContent = name == null ? '' : String(name);
  let detail = `Minecraft ${version == null ? '' : version}, ${loaderName(loader)}, ${counted(files, 'file', 'files')} from Modrinth`;
  if (from != null && from !== '') detail += `, shared by ${from}`;
  byId('join-detail').textContent = detail;
}

async function lookUp() {
  const code = shareCode(byId('join-code').value);
  const current = join.lookups.next();
  join.code = code;
  showFound(null);
  if (code.length !== CODE_LENGTH) {
    showError('A code has 6 letters and numbers.');
    return;
  }
  showError(null);
  byId('join-look').disabled = true;
  try {
    const answer = await invoke('share_lookup', { code });
    if (current()) showFound({ code, answer: answer || {} });
  } catch (error) {
    if (current()) showError(errorText(error));
  } finally {
    if (current()) byId('join-look').disabled = false;
  }
}

async function addFound() {
  const found = join.found;
  if (!found) return;
  closeJoin();
  // A failure's sentence takes its place: the install is over.
  const settingUp = toast('Setting up the shared instance...');
  try {
    const made = (await installPack(invoke('share_import', { code: found.code }))).instance;
    toast(`${made.name || made.id} is ready. Press Play.`, { kind: 'good' });
  } catch (error) {
    settingUp.remove();
    fail(error);
  }
}

function closeJoin() {
  join.lookups.drop();
  byId('join-look').disabled = false;
  closeDialog(byId('join'));
}

export function openJoin() {
  if (isOpen(byId('join'))) return;
  join.lookups.drop();
  join.code = '';
  byId('join-code').value = '';
  byId('join-look').disabled = false;
  showError(null);
  showFound(null);
  openDialog(byId('join'));
  byId('join-code').focus();
}

export function wireJoin() {
  wireDialog(byId('join'), { onClose: closeJoin });
  byId('join-form').addEventListener('submit', (event) => {
    event.preventDefault();
    lookUp();
  });
  // A changed code no longer matches the lookup running or shown.
  byId('join-code').addEventListener('input', () => {
    if (shareCode(byId('join-code').value) === join.code) return;
    join.lookups.drop();
    join.code = '';
    byId('join-look').disabled = false;
    showFound(null);
  });
  byId('join-close').addEventListener('click', closeJoin);
  byId('join-add').addEventListener('click', addFound);
}
