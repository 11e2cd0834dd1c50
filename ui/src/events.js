// The five events from the backend, merged into the page's state.
import { listen } from './bridge.js';
import { refreshVideos } from './backgrounds.js';
import { consoleInstance, renderConsoleState, takeLines } from './console.js';
import { explainCrash } from './crash.js';
import { loadInstances, selectedInstance } from './instances.js';
import { reloadJump } from './jump.js';
import { clearBusy, placeInOrder, renderStatus, setBusy } from './statusbar.js';
import { findInstance, hooks, state } from './state.js';
import { dropWaitingPlay, jobsOn, startWaitingPlay, takeJobs } from './jobs.js';
import { takeUpdateProgress } from './updates.js';

const CLEARING_STAGES = new Set(['Ready', 'Stopped', 'Playing']);

// One list fetch at a time; `again` asks for one more after it, for a list
// that has changed since the running one was asked.
const lists = { fetch: null, again: false };

function fetchList() {
  if (lists.fetch) {
    lists.again = true;
    return;
  }
  lists.fetch = loadInstances().finally(() => {
    lists.fetch = null;
    renderStatus();
    if (lists.again) {
      lists.again = false;
      fetchList();
    }
  });
}

// An id the list does not know yet (an instance a pack install made) is
// fetched for: while one fetch runs, further events ask for one more after
// it, since the running one may have been answered before the instance's
// record was written.
function fetchForUnknown(id) {
  if (!findInstance(id)) fetchList();
}

function redraw(id) {
  startWaitingPlay();
  renderStatus();
  if (consoleInstance() === id) renderConsoleState();
}

export function onProgress(progress) {
  const { id, stage } = progress;
  fetchForUnknown(id);
  const before = state.busy.get(id);
  if (CLEARING_STAGES.has(stage)) clearBusy(id);
  else setBusy({ id, stage, done: progress.done || 0, total: progress.total || 0 });
  if (stage === 'Ready' || stage === 'Stopped') state.prefetching.delete(id);
  if (stage === 'Ready' || stage === 'Playing') state.prefetchFailed.delete(id);
  // A Play waiting for an instance whose job stopped, or whose game started,
  // has nothing left to start.
  if (stage === 'Stopped' || stage === 'Playing') dropWaitingPlay(id);
  // A failed install has taken its new instance away again.
  if (stage === 'Stopped') fetchList();
  redraw(id);
  const after = state.busy.get(id);
  if ((before && before.stage) !== (after && after.stage)) hooks.renderPlay();
}

// Once no job holds the instance, a progress line one of them left is over;
// the stages a Play of this page set itself stay until that Play goes on.
export function onJobs(payload) {
  const { id } = payload;
  fetchForUnknown(id);
  takeJobs(payload);
  const progress = state.busy.get(id);
  if (!jobsOn(id).length && progress && !progress.own) clearBusy(id);
  else placeInOrder(id);
  redraw(id);
  hooks.renderPlay();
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
    listen('jobs', onJobs),
    listen('game', onGame),
    listen('game-log', takeLines),
    listen('update', takeUpdateProgress),
  ]);
}
