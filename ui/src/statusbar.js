// The status bar: the instance that became busy last, its stage and counts or
// the jobs running on it, or "Ready"; on the right the running games or the
// launcher's version.
import { byId } from './dom.js';
import { withSeparators } from './format.js';
import { findInstance, instanceName, runningInstances, state } from './state.js';
import { jobsOn, jobsText } from './jobs.js';

// An instance the list does not hold yet (a pack install has just made it)
// is named by its jobs until it does, never by its folder's id.
export function statusText(id) {
  const progress = state.busy.get(id);
  const jobs = jobsText(jobsOn(id));
  const known = Boolean(findInstance(id));
  const label = known ? instanceName(id) : (jobs || id);
  let detail = progress ? progress.stage : (known ? jobs : null);
  if (progress && progress.total) detail += `   ${withSeparators(progress.done)} / ${withSeparators(progress.total)}`;
  return detail ? `${label}: ${detail}` : label;
}

export function renderStatus() {
  const track = byId('status-track');
  const fill = byId('status-fill');
  const lastId = state.busyOrder[state.busyOrder.length - 1];
  const busy = lastId !== undefined;
  const progress = busy ? state.busy.get(lastId) : null;
  track.classList.toggle('busy', busy);
  track.classList.toggle('indeterminate', busy && !(progress && progress.total));
  if (busy) {
    byId('status-text').textContent = statusText(lastId);
    const share = progress && progress.total ? Math.min(1, progress.done / progress.total) : 0;
    fill.style.setProperty('width', `${(share * 100).toFixed(2)}%`);
  } else {
    byId('status-text').textContent = 'Ready';
    fill.style.setProperty('width', '0%');
  }
  const playing = runningInstances();
  const names = byId('status-playing');
  names.hidden = playing.length === 0;
  byId('status-playing-names').textContent = playing.map((instance) => instance.name || instance.id).join(', ');
  byId('version').hidden = playing.length > 0;
  byId('version').textContent = `v${state.version}`;
}

// An instance keeps its place while it has progress or jobs, and leaves the
// order when it has neither.
export function placeInOrder(id) {
  const busy = state.busy.has(id) || jobsOn(id).length > 0;
  const at = state.busyOrder.indexOf(id);
  if (busy && at < 0) state.busyOrder.push(id);
  else if (!busy && at >= 0) state.busyOrder.splice(at, 1);
}

// The busy map is the one place progress is merged.
export function setBusy(progress) {
  state.busy.set(progress.id, progress);
  placeInOrder(progress.id);
}

export function clearBusy(id) {
  state.busy.delete(id);
  placeInOrder(id);
}
