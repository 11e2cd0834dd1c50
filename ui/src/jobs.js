// The jobs that hold each instance, as the launcher says in its "jobs" event,
// whoever started them (this page, another window, the tray): what its card,
// the hero and the instance dialog show, and what Play, Delete and a move wait
// for, as the launcher refuses those meanwhile. And the one Play that waits
// until nothing holds its instance, kept in the tab's session storage so the
// page that starts again after its web process ended still starts it.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { findInstance, hooks, state } from './state.js';

// The launcher's answer to a job its instance's other jobs keep out.
export const BUSY_REFUSAL = 'This instance is already getting ready.';
// The game files' install, which this page's prefetch runs: a Play may wait
// for it, so it leaves Play pressable.
export const GAME_FILES_JOB = 'Getting the game files';

const WAITING_PLAY_KEY = 'cv.waiting-play';

// The ids a "jobs" event named while the start's list_jobs was on its way.
let heardSince = null;

// Told the id of every "jobs" event, once it is taken.
const watchers = [];

export function watchJobs(watcher) {
  watchers.push(watcher);
}

// The "jobs" event {id, jobs}: every job holding the instance now, oldest first.
export function takeJobs({ id, jobs }) {
  if (heardSince) heardSince.add(id);
  const names = listOf(jobs).map(String);
  if (names.length) state.jobs.set(id, names);
  else state.jobs.delete(id);
  for (const watcher of watchers) watcher(id);
}

// A page that starts while jobs run (the window's page started again, say)
// asks what holds each instance now: the "jobs" events to take, as the
// launcher would send them. An event heard meanwhile is as new as the answer
// for its instance, so it stays. A failure leaves the events to tell.
export async function loadJobs() {
  heardSince = new Set();
  try {
    const held = await invoke('list_jobs');
    const heard = heardSince;
    const answered = Object.entries(held || {}).map(([id, jobs]) => ({ id, jobs }));
    const gone = [...state.jobs.keys()].filter((id) => !(held && id in held)).map((id) => ({ id, jobs: [] }));
    return [...answered, ...gone].filter(({ id }) => !heard.has(id));
  } catch {
    return [];
  } finally {
    heardSince = null;
  }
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

function keepWaitingPlay(waiting) {
  state.waitingPlay = waiting;
  try {
    if (waiting) sessionStorage.setItem(WAITING_PLAY_KEY, JSON.stringify(waiting));
    else sessionStorage.removeItem(WAITING_PLAY_KEY);
  } catch {
    // kept for this page only
  }
}

export function setWaitingPlay(id, quick) {
  keepWaitingPlay({ id, quick: quick || null });
}

export function dropWaitingPlay(id) {
  if (playIsWaiting(id)) keepWaitingPlay(null);
}

// At the start, once the instances and their jobs are known: the Play an
// earlier page of this window left waiting waits on, or starts now that
// nothing holds its instance.
export function resumeWaitingPlay() {
  let waiting = null;
  try {
    waiting = JSON.parse(sessionStorage.getItem(WAITING_PLAY_KEY) || 'null');
  } catch {
    waiting = null;
  }
  const instance = waiting && typeof waiting.id === 'string' ? findInstance(waiting.id) : null;
  keepWaitingPlay(instance && !instance.running ? { id: instance.id, quick: waiting.quick || null } : null);
  startWaitingPlay();
  hooks.renderPlay();
}

// The waiting Play starts once nothing holds its instance: no job, no
// progress stage, no prefetch of this page.
export function startWaitingPlay() {
  const waiting = state.waitingPlay;
  if (!waiting) return;
  const { id } = waiting;
  if (state.prefetching.has(id) || state.busy.has(id) || jobsOn(id).length) return;
  keepWaitingPlay(null);
  hooks.play(id, waiting.quick);
}
