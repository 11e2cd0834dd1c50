// Play: the check of the mods before it, the launch, and the background
// preparation (prefetch) that Play can wait for.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { readKey } from './store.js';
import { fail, toast } from './toast.js';
import { findInstance, hooks, runningInstances, state } from './state.js';
import { clearBusy, renderStatus, setBusy } from './statusbar.js';
import { openConsole } from './console.js';
import { openCheck } from './check.js';
import { jobOn } from './jobs.js';
import { loadInstances, selectedInstance } from './instances.js';

export const CHECKING = 'Checking the mods';
export const GETTING_READY = 'Getting ready';
export const PREFETCH_DELAY_MS = 4000;

function redraw() {
  renderStatus();
  hooks.renderPlay();
}

// A busy mark of our own; `unmark` leaves a mark that progress replaced.
function mark(id, stage) {
  const progress = { id, stage, done: 0, total: 0 };
  setBusy(progress);
  redraw();
  return progress;
}

function unmark(progress) {
  if (state.busy.get(progress.id) !== progress) return;
  clearBusy(progress.id);
  redraw();
}

function problemsOf(answer) {
  return listOf(answer?.problems);
}

// Whether Play goes on after the check. A check that cannot run never stands
// in the way; a Play that stops here clears its own mark.
async function checkFirst(instance) {
  const { id } = instance;
  const progress = mark(id, CHECKING);
  // Meanwhile the game may have started, or something else made it busy.
  const overtaken = () => Boolean(findInstance(id)?.running) || state.busy.get(id) !== progress;
  let problems = [];
  try {
    problems = problemsOf(await invoke('preflight', { instance: id }));
  } catch {
    problems = [];
  }
  if (overtaken()) {
    unmark(progress);
    return false;
  }
  if (!problems.length) return true;
  let mods = [];
  try {
    const answer = await invoke('list_mods', { instance: id });
    if (Array.isArray(answer)) mods = answer;
  } catch {
    mods = [];
  }
  const go = !overtaken() && (await openCheck(instance, problems, mods));
  if (!go || overtaken()) {
    unmark(progress);
    return false;
  }
  return true;
}

// quick: {world} or {server}, or null.
export async function play(id, quick = null) {
  const instance = findInstance(id);
  if (!instance || instance.running) return;
  if (state.prefetching.has(id)) {
    state.waitingPlay = { id, quick: quick || null };
    toast('Starting as soon as the game files are in.');
    hooks.renderPlay();
    return;
  }
  // The launch would be refused while a job of this page runs on it.
  if (state.busy.has(id) || jobOn(id)) return;
  const preflight = !(state.settings && state.settings.preflight === false);
  if (!instance.dev && preflight && !(await checkFirst(instance))) return;
  mark(id, GETTING_READY);
  if (readKey('cv.console') !== 'off') openConsole(id, { fresh: true });
  try {
    await invoke('launch_instance', { id, quick: quick || null });
  } catch (error) {
    clearBusy(id);
    redraw();
    fail(error);
  }
  await loadInstances();
  renderStatus();
}

// Gets an instance's game files in the background so that Play starts sooner.
// Errors are left for Play to report.
export async function prefetch(id) {
  const instance = findInstance(id);
  if (!instance || !(state.settings && state.settings.prefetch === true) || instance.dev) return;
  if (state.busy.has(id) || state.prefetching.has(id) || runningInstances().length) return;
  state.prefetching.add(id);
  hooks.renderPlay();
  let failed = false;
  try {
    await invoke('install_instance', { id });
  } catch {
    failed = true;
  }
  state.prefetching.delete(id);
  // A call that fails (refused as already getting ready, say) sends no "Ready",
  // so a Play waiting for it is dropped: a later "Ready" of another preparation
  // must not start a game nobody expects. A call that succeeds sent its
  // "Ready" before answering; the page may get the two in either order, so
  // the waiting Play is left for that event.
  if (failed && state.waitingPlay && state.waitingPlay.id === id) state.waitingPlay = null;
  hooks.renderPlay();
}

// A new instance (never installed, never played) is prefetched soon after start.
export function prefetchAfterStart() {
  setTimeout(() => {
    const instance = selectedInstance();
    if (instance && !instance.profile && !instance.last_played) prefetch(instance.id);
  }, PREFETCH_DELAY_MS);
}
