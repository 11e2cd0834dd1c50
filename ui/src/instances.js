// The instances store: the list as the backend answers it, the selection,
// and the version line and main button every view shows for an instance.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { readKey, writeKey } from './store.js';
import { findInstance, hooks, state } from './state.js';
import { loaderName } from './loaders.js';
import { playIsWaiting, playWaitsFor, waitingTitle } from './jobs.js';

let listError = null;

export function selectedInstance() {
  return findInstance(state.selected) || state.instances[0] || null;
}

export function selectInstance(id) {
  state.selected = id;
  writeKey('cv.selected', id);
}

export function restoreSelection() {
  state.selected = readKey('cv.selected');
}

export function versionLine(instance) {
  let line = `Minecraft ${instance.version || ''}`.trim();
  if (instance.loader && instance.loader !== 'vanilla') {
    line += ` · ${loaderName(instance.loader)} ${instance.loader_version || ''}`.trimEnd();
  }
  return line;
}

// The main button: its label, whether it is disabled, and whether "Force
// close" shows beside it. The jobs on the instance show by their names: the
// launch would be refused while they run.
export function mainButton(instance) {
  const { id } = instance;
  if (instance.running) return { label: 'Playing', disabled: true, running: true };
  const waiting = playIsWaiting(id);
  // Jobs, not a bare progress stage, which reads "Getting ready".
  const what = state.jobs.has(id) ? playWaitsFor(id) : null;
  if (what) {
    return { label: waiting ? 'Starting soon' : what, disabled: true, running: false, title: waitingTitle('Play', what) };
  }
  if (state.prefetching.has(id)) return { label: waiting ? 'Starting soon' : 'Play', disabled: false, running: false };
  if (state.busy.has(id)) return { label: 'Getting ready', disabled: true, running: false };
  return { label: 'Play', disabled: false, running: false };
}

// Why the last load failed, null once one worked; the play view shows it.
export function instancesError() {
  return listError;
}

// The list as the backend answers it; a failure keeps the list held.
export async function loadInstances() {
  try {
    const list = await invoke('list_instances');
    state.instances = listOf(list);
    listError = null;
  } catch (error) {
    listError = String(error);
  }
  hooks.renderPlay();
  return state.instances;
}

// A modpack install (from the catalogue, a file or a share code) answers its
// new instance, which is selected; the list is read afresh. Its card and the
// status bar follow the launcher's jobs and progress, a failure's too.
export async function installPack(sent) {
  const result = await sent;
  const made = result && result.instance;
  if (made && made.id) selectInstance(made.id);
  await loadInstances();
  return result;
}
