// The jobs this page started on an instance (an install, an update, a
// removal, a move, a restore, a pack's update or a set's switch), so that its
// card, the hero and the instance dialog show what runs, and that Play,
// Delete and a move wait for it: the backend refuses those meanwhile.
// A modpack install makes its instance as it goes; its job takes the first
// progress id the list does not know, so the pack is named by the title the
// player chose until the list names it.
import { hooks, state } from './state.js';

// {id, name, title}; id is null for a pack install until its instance shows
const jobs = [];

function changed() {
  hooks.renderPlay();
  hooks.renderStatus();
}

export function startJob(id, name, title = null) {
  const job = { id, name, title };
  jobs.push(job);
  changed();
  return job;
}

// A Play that waited for the prefetch and then for this job starts now.
export function endJob(job) {
  const at = jobs.indexOf(job);
  if (at >= 0) jobs.splice(at, 1);
  const waiting = state.waitingPlay;
  if (waiting && waiting.id === job.id && !jobOn(job.id) && !state.prefetching.has(job.id)) {
    state.waitingPlay = null;
    hooks.play(waiting.id, waiting.quick);
  }
  changed();
}

// Runs work() as a job on the instance; answers what work answers.
export async function runJob(id, name, work) {
  const job = startJob(id, name);
  try {
    return await work();
  } finally {
    endJob(job);
  }
}

// The name of the oldest job running on the instance, or null.
export function jobOn(id) {
  const job = jobs.find((j) => j.id === id);
  return job ? job.name : null;
}

// A progress id the list does not know goes to the oldest pack install
// still without its instance.
export function claimProgress(id) {
  if (jobs.some((j) => j.id === id)) return;
  const job = jobs.find((j) => j.id === null && j.title);
  if (job) job.id = id;
}

// The title a pack install still running on the id asked for, or null.
export function jobTitle(id) {
  const job = jobs.find((j) => j.id === id && j.title);
  return job ? job.title : null;
}

// What Play, Delete and a move wait for on the instance: a job of this page,
// or the backend's own preparation; null when nothing runs.
export function waitsFor(id) {
  const job = jobOn(id);
  if (job) return job;
  const progress = state.busy.get(id);
  return progress ? progress.stage : null;
}

// What a button that needs the instance alone says while something runs on it.
export function waitingTitle(label, what) {
  return `${label} waits for: ${what}`;
}
