// After a game ends with an error: the explanation, or a toast with the code.
import { invoke } from './bridge.js';
import { byId } from './dom.js';
import { closeDialog, openDialog, wireDialog } from './dialogs.js';
import { toast } from './toast.js';
import { instanceName } from './state.js';
import { openConsole } from './console.js';

let crashedId = null;

export async function explainCrash(id, code) {
  let report = null;
  try {
    report = await invoke('crash_report', { id });
  } catch {
    report = null;
  }
  if (!report) {
    toast(`Minecraft closed with an error (code ${code}).`, {
      kind: 'bad',
      action: { label: 'Console', run: () => openConsole(id) },
    });
    return;
  }
  crashedId = id;
  byId('crash-title').textContent = `${instanceName(id)} crashed`;
  byId('crash-heading').textContent = report.title || '';
  byId('crash-detail').textContent = report.detail || '';
  openDialog(byId('crash'));
}

export function wireCrash() {
  const dialog = byId('crash');
  wireDialog(dialog);
  byId('crash-close').addEventListener('click', () => closeDialog(dialog));
  byId('crash-console').addEventListener('click', () => {
    closeDialog(dialog);
    if (crashedId) openConsole(crashedId);
  });
}
