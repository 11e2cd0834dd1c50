// The instances store: the list as the backend answers it, the selection,
// and the version line and main button every view shows for an instance.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { readKey, writeKey } from './store.js';
import { findInstance, hooks, state } from './state.js';
import { loaderName } from './loaders.js';
import { endJob, jobOn, jobTitle, startJob, waitingTitle } from './jobs.js';
import { clearBusy } from './statusbar.js';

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
// close" shows beside it. A job of this page shows by its name: the launch
// would be refused while it runs.
export function mainButton(instance) {
  const { id } = instance;
  if (instance.running) return { label: 'Playing', disabled: true, running: true };
  const job = jobOn(id);
  if (job) {
    const waiting = state.waitingPlay && state.waitingPlay.id === id;
    return { label: waiting ? 'Starting soon' : job, disabled: true, running: false, title: waitingTitle('Play', job) };
  }
  if (state.prefetching.has(id)) {
    const waiting = state.waitingPlay && state.waitingPlay.id === id;
    return { label: waiting ? 'Starting soon' : 'Play', disabled: false, running: false };
  }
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

// A modpack install (from the catalogue, a file or a share code) under the
// title the player chose; answers what work answers. A failed one has taken
// its instance away again: the list is read afresh and the marks of ids it
// no longer holds go, unless another pack install still makes them.
export async function installPack(title, work) {
  const job = startJob(null, `Installing ${title}`, title);
  try {
    return await work();
  } catch (error) {
    await loadInstances();
    for (const id of [...state.busy.keys()]) {
      if (!findInstance(id) && (id === job.id || jobTitle(id) === null)) clearBusy(id);
    }
    throw error;
  } finally {
    endJob(job);
  }
}
