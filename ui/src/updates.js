// Launcher updates: one check at a time, the Update pill, the download
// percentage from "update" events, and installing with the "Updating" card.
import { invoke } from './bridge.js';
import { byId } from './dom.js';
import { closeDialog, confirmDialog, openDialog, wireDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { runningInstances, state } from './state.js';

export const FIRST_CHECK_MS = 3000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
export const INSTALL_DELAY_MS = 1400;

const flow = {
  checking: false,
  percent: null,
  ready: null, // {version, notes}
  outcome: null, // 'none' | 'error' after a check
};

export function updateReady() {
  return flow.ready;
}

function lineText() {
  if (flow.checking) {
    return flow.percent === null ? 'Checking for a new version' : `Downloading the new version: ${flow.percent}%`;
  }
  if (flow.ready) return `Version ${flow.ready.version} is downloaded and ready.`;
  if (flow.outcome === 'none') return `You have the newest version (v${state.version}).`;
  if (flow.outcome === 'error') return "Couldn't reach the update server. It tries again next time the launcher opens.";
  return `v${state.version}`;
}

export function renderUpdates() {
  byId('update-line').textContent = lineText();
  const button = byId('update-button');
  button.textContent = flow.ready ? 'Restart to update' : 'Check now';
  const pill = byId('update-pill');
  pill.hidden = !flow.ready;
  pill.title = flow.ready ? `Version ${flow.ready.version} is ready to install` : '';
}

// "update" {version, done, total}
export function takeUpdateProgress({ done, total }) {
  flow.percent = total ? Math.floor((done / total) * 100) : 0;
  renderUpdates();
}

export async function checkForUpdate({ byButton = false } = {}) {
  if (flow.checking) return;
  flow.checking = true;
  flow.percent = null;
  renderUpdates();
  try {
    const answer = await invoke('update_check');
    flow.ready = answer && answer.version ? { version: String(answer.version), notes: String(answer.notes || '') } : null;
    flow.outcome = flow.ready ? null : 'none';
    if (byButton) {
      toast(flow.ready ? `Version ${flow.ready.version} is ready. Press Update at the top right.` : 'The launcher is up to date.',
        { kind: 'good' });
    }
  } catch (error) {
    flow.outcome = 'error';
    if (byButton) fail(error);
  } finally {
    flow.checking = false;
    flow.percent = null;
    renderUpdates();
  }
}

export async function installUpdate() {
  const ready = flow.ready;
  if (!ready) return;
  if (runningInstances().length) {
    const yes = await confirmDialog({
      title: 'Update while playing?',
      body: "The game keeps running, but the launcher closes for a moment, so its console stops showing this game's output.",
      yes: 'Update now',
    });
    if (!yes) return;
  }
  byId('updating-version').textContent = `Version ${ready.version}`;
  byId('updating-notes').textContent = ready.notes;
  byId('updating-notes').hidden = !ready.notes;
  const card = byId('updating');
  openDialog(card);
  setTimeout(async () => {
    try {
      await invoke('update_install');
    } catch (error) {
      closeDialog(card);
      flow.ready = null;
      flow.outcome = null;
      renderUpdates();
      fail(error);
    }
  }, INSTALL_DELAY_MS);
}

export function wireUpdates() {
  wireDialog(byId('updating'), { dismissable: false });
  byId('update-pill').addEventListener('click', installUpdate);
  byId('update-button').addEventListener('click', () => {
    if (flow.ready) installUpdate();
    else checkForUpdate({ byButton: true });
  });
  setTimeout(function timedCheck() {
    if (!flow.ready) checkForUpdate();
    setTimeout(timedCheck, CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
}
