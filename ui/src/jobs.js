// The jobs that hold each instance, as the launcher says in its "jobs" event,
// whoever started them (this page, another window, the tray): what its card,
// the hero and the instance dialog show, and what Play, Delete and a move wait
// for, as the launcher refuses those meanwhile. And the one Play that waits
// until nothing holds its instance.
import { listOf } from './format.js';
import { hooks, state } from './state.js';

// The launcher's answer to a job its instance's other jobs keep out.
export const BUSY_REFUSAL = 'This instance is already getting ready.';
// The game files' install, which this page's prefetch runs: a Play may wait
// for it, so it leaves Play pressable.
export const GAME_FILES_JOB = 'Getting the game files';

// The "jobs" event {id, jobs}: every job holding the instance now, oldest first.
export function takeJobs({ id, jobs }) {
  const names = listOf(jobs).map(String);
  if (names.length) state.jobs.set(id, names);
  else state.jobs.delete(id);
}

export function jobsOn(id) {
  return state.jobs.get(id) || [];
}

// All of them, as one line; null for none.
export function jobsText(names) {
  return names.length ? names.join(', ') : null;
}

// What Delete and a move wait for: the jobs on the instance, else a progress
// stage the backend or a Play of this page marked it with; null when free.
export function waitsFor(id) {
  const progress = state.busy.get(id);
  return jobsText(jobsOn(id)) || (progress ? progress.stage : null);
}

// What keeps a Play from starting now, as waitsFor, but the game files this
// page fetches ahead: a Play waits for those (see play).
export function playWaitsFor(id) {
  if (!state.prefetching.has(id)) return waitsFor(id);
  const names = [...jobsOn(id)];
  const files = names.indexOf(GAME_FILES_JOB);
  if (files >= 0) names.splice(files, 1);
  return jobsText(names);
}

// What a button that needs the instance alone says while something runs on it.
export function waitingTitle(label, what) {
  return `${label} waits for: ${what}`;
}

export function playIsWaiting(id) {
  return Boolean(state.waitingPlay && state.waitingPlay.id === id);
}

export function dropWaitingPlay(id) {
  if (playIsWaiting(id)) state.waitingPlay = null;
}

// The waiting Play starts once nothing holds its instance: no job, no
// progress stage, no prefetch of this page.
export function startWaitingPlay() {
  const waiting = state.waitingPlay;
  if (!waiting) return;
  const { id } = waiting;
  if (state.prefetching.has(id) || state.busy.has(id) || jobsOn(id).length) return;
  state.waitingPlay = null;
  hooks.play(id, waiting.quick);
}
