// The four events from the backend, merged into the page's state.
import { listen } from './bridge.js';
import { refreshVideos } from './backgrounds.js';
import { consoleInstance, renderConsoleState, takeLines } from './console.js';
import { explainCrash } from './crash.js';
import { loadInstances, selectedInstance } from './instances.js';
import { reloadJump } from './jump.js';
import { clearBusy, renderStatus, setBusy } from './statusbar.js';
import { findInstance, hooks, state } from './state.js';
import { claimProgress, jobOn } from './jobs.js';
import { takeUpdateProgress } from './updates.js';

const CLEARING_STAGES = new Set(['Ready', 'Stopped', 'Playing']);

// One list fetch at a time for ids the list does not know yet.
let unknownFetch = null;

function fetchForUnknown() {
  if (unknownFetch) return;
  unknownFetch = loadInstances().finally(() => {
    unknownFetch = null;
    renderStatus();
  });
}

export function onProgress(progress) {
  const { id, stage } = progress;
  if (!findInstance(id)) {
    claimProgress(id);
    fetchForUnknown();
  }
  const before = state.busy.get(id);
  if (CLEARING_STAGES.has(stage)) clearBusy(id);
  else setBusy({ id, stage, done: progress.done || 0, total: progress.total || 0 });
  if (stage === 'Ready' || stage === 'Stopped') {
    state.prefetching.delete(id);
    const waiting = state.waitingPlay;
    // A job of this page on the instance keeps the Play waiting until it ends.
    if (waiting && waiting.id === id && !(stage === 'Ready' && jobOn(id))) {
      state.waitingPlay = null;
      if (stage === 'Ready') hooks.play(id, waiting.quick);
    }
  }
  renderStatus();
  if (consoleInstance() === id) renderConsoleState();
  const after = state.busy.get(id);
  if ((before && before.stage) !== (after && after.stage)) hooks.renderPlay();
}

export async function onGame({ id, running, code, forced }) {
  await loadInstances();
  refreshVideos();
  renderStatus();
  if (consoleInstance() === id) renderConsoleState();
  if (!running) reloadJump(selectedInstance());
  if (!running && code !== 0 && !forced) explainCrash(id, code);
}

export function listenToBackend() {
  return Promise.all([
    listen('progress', onProgress),
    listen('game', onGame),
    listen('game-log', takeLines),
    listen('update', takeUpdateProgress),
  ]);
}
