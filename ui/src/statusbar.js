// The status bar: the instance that became busy last, its stage and counts,
// or "Ready"; on the right the running games or the launcher's version.
import { byId } from './dom.js';
import { withSeparators } from './format.js';
import { findInstance, instanceName, runningInstances, state } from './state.js';
import { jobTitle } from './jobs.js';

// An instance a pack install is making is named by the pack's title until
// the list holds it, never by its folder's id.
function shownName(id) {
  return (!findInstance(id) && jobTitle(id)) || instanceName(id);
}

export function statusText(progress) {
  let text = `${shownName(progress.id)}: ${progress.stage}`;
  if (progress.total) text += `   ${withSeparators(progress.done)} / ${withSeparators(progress.total)}`;
  return text;
}

export function renderStatus() {
  const track = byId('status-track');
  const fill = byId('status-fill');
  const lastId = state.busyOrder[state.busyOrder.length - 1];
  const progress = lastId === undefined ? null : state.busy.get(lastId);
  track.classList.toggle('busy', Boolean(progress));
  track.classList.toggle('indeterminate', Boolean(progress && !progress.total));
  if (progress) {
    byId('status-text').textContent = statusText(progress);
    const share = progress.total ? Math.min(1, progress.done / progress.total) : 0;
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

// The busy map is the one place progress is merged.
export function setBusy(progress) {
  if (!state.busy.has(progress.id)) state.busyOrder.push(progress.id);
  state.busy.set(progress.id, progress);
}

export function clearBusy(id) {
  state.busy.delete(id);
  state.busyOrder = state.busyOrder.filter((other) => other !== id);
}
