// After a game ends with an error: the explanation with what the player can
// do about it, or a toast with the exit code when no cause is known.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el } from './dom.js';
import { closeDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { hooks, instanceName } from './state.js';
import { openConsole } from './console.js';
import { catalogueMod } from './check.js';
import { newest } from './newest.js';

// The instance the open dialog is about; a newer crash takes the dialog over.
const shown = { id: null, reports: newest() };

function codeToast(id, code) {
  toast(`Minecraft closed with an error (code ${code}).`, {
    kind: 'bad',
    action: { label: 'Console', run: () => openConsole(id) },
  });
}

// The toast and Play follow only a switch that worked; the Play waits for
// the switch's own job to let go, and for any other job on the instance.
async function switchOffAndPlay(id, culprit) {
  const name = culprit.name || culprit.file;
  try {
    await invoke('toggle_mod', { instance: id, kind: 'mod', file: culprit.file });
  } catch (error) {
    fail(error);
    return;
  }
  closeDialog(byId('crash'));
  toast(`${name} is off. Switch it back on any time under Content.`, { kind: 'good' });
  hooks.play(id, null, { waits: true });
}

function actionButton(label, run, kind = 'ghost') {
  return el('button', { class: `button ${kind}`, text: label, attrs: { type: 'button' }, on: { click: run } });
}

function fixButtons(id, report, mods) {
  const culprits = listOf(report.culprits);
  const buttons = [];
  for (const culprit of culprits) {
    buttons.push(actionButton(`Switch off ${culprit.name || culprit.file} and play`, () => switchOffAndPlay(id, culprit)));
  }
  for (const culprit of culprits) {
    const mod = catalogueMod(mods, culprit.file);
    if (!mod) continue;
    buttons.push(actionButton(`Pick another version of ${culprit.name || culprit.file}`, () => {
      closeDialog(byId('crash'));
      hooks.openVersions({
        instance: id, source: mod.source, project: mod.project, kind: mod.kind || 'mod',
        current: mod.version || '', title: mod.title || culprit.name, crashed: true,
      }, () => {});
    }));
  }
  if (report.fix === 'memory' || report.fix === 'java') {
    buttons.push(actionButton('Open Settings', () => {
      closeDialog(byId('crash'));
      hooks.showView('settings');
    }));
  }
  return buttons;
}

// Which culprits are installed catalogue mods; only asked when it matters.
async function installedMods(id, report) {
  if (!Array.isArray(report.culprits) || !report.culprits.length) return [];
  try {
    const answer = await invoke('list_mods', { instance: id });
    return listOf(answer);
  } catch {
    return [];
  }
}

export async function explainCrash(id, code) {
  const current = shown.reports.next();
  let report = null;
  try {
    report = await invoke('crash_report', { id });
  } catch {
    report = null;
  }
  if (!current()) return;
  if (!report) {
    codeToast(id, code);
    return;
  }
  const mods = await installedMods(id, report);
  if (!current()) return;
  shown.id = id;
  byId('crash-title').textContent = `${instanceName(id)} crashed`;
  byId('crash-heading').textContent = report.title || '';
  byId('crash-detail').textContent = report.detail || '';
  byId('crash-fixes').replaceChildren(...fixButtons(id, report, mods));
  if (!isOpen(byId('crash'))) openDialog(byId('crash'));
}

export function wireCrash() {
  const dialog = byId('crash');
  wireDialog(dialog);
  byId('crash-close').addEventListener('click', () => closeDialog(dialog));
  byId('crash-console').addEventListener('click', () => {
    closeDialog(dialog);
    if (shown.id) openConsole(shown.id);
  });
}
