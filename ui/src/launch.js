// Play: the check of the mods before it, the launch, and the background
// preparation (prefetch) that Play can wait for.
import { errorText, invoke } from './bridge.js';
import { listOf } from './format.js';
import { readKey } from './store.js';
import { fail, toast } from './toast.js';
import { findInstance, hooks, runningInstances, state } from './state.js';
import { clearBusy, renderStatus, setBusy } from './statusbar.js';
import { openConsole } from './console.js';
import { openCheck } from './check.js';
import { BUSY_REFUSAL, dropWaitingPlay, jobsOn, playWaitsFor, setWaitingPlay, startWaitingPlay } from './jobs.js';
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
  const progress = { id, stage, done: 0, total: 0, own: true };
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
  const overtaken = () => Boolean(findInstance(id)?.running) || state.busy.get(id) !== progress || jobsOn(id).length > 0;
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

function waitToPlay(id, quick, text) {
  setWaitingPlay(id, quick);
  toast(text);
  hooks.renderPlay();
}

// quick: {world} or {server}, or null. A Play the page's prefetch holds back
// waits for it; one that a job holds back does nothing, or with `waits`
// starts once the job is done. The launch would be refused meanwhile.
export async function play(id, quick = null, { waits = false } = {}) {
  const instance = findInstance(id);
  if (!instance || instance.running) return;
  const what = playWaitsFor(id);
  if (!what && state.prefetching.has(id)) {
    waitToPlay(id, quick, 'Starting as soon as the game files are in.');
    return;
  }
  if (what) {
    if (waits) waitToPlay(id, quick, `${instance.name || id} starts as soon as this is done: ${what}.`);
    return;
  }
  const preflight = !(state.settings && state.settings.preflight === false);
  if (!instance.dev && preflight && !(await checkFirst(instance))) return;
  // The launch gets the files a failed prefetch left undone.
  state.prefetchFailed.delete(id);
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
// Answers null when it does not start, else a promise of why the download
// failed (null once the files are in). A failure is Play's to report; the
// card says meanwhile that the download failed.
export function prefetch(id) {
  const instance = findInstance(id);
  if (!instance || !(state.settings && state.settings.prefetch === true) || instance.dev) return null;
  if (state.busy.has(id) || jobsOn(id).length || state.prefetching.has(id) || runningInstances().length) return null;
  state.prefetching.add(id);
  state.prefetchFailed.delete(id);
  hooks.renderPlay();
  return fetchAhead(id);
}

async function fetchAhead(id) {
  let failure = null;
  try {
    await invoke('install_instance', { id });
  } catch (error) {
    failure = errorText(error);
  }
  state.prefetching.delete(id);
  // A call that fails sends no "Ready", so a Play waiting for it is dropped:
  // a later "Ready" of another preparation must not start a game nobody
  // expects. A refusal leaves the files to the job that holds the instance.
  // A call that succeeds sent its "Ready" and let go of its mark before
  // answering, but the page may hear those after the answer: the waiting
  // Play starts once nothing holds the instance.
  if (failure) dropWaitingPlay(id);
  if (failure === BUSY_REFUSAL) failure = null;
  if (failure) state.prefetchFailed.set(id, failure);
  startWaitingPlay();
  hooks.renderPlay();
  return failure;
}

// A new instance (never installed, never played) is prefetched soon after start.
export function prefetchAfterStart() {
  setTimeout(() => {
    const instance = selectedInstance();
    if (instance && !instance.profile && !instance.last_played) prefetch(instance.id);
  }, PREFETCH_DELAY_MS);
}
