// The play view's hero: the selected instance, its version line and when it
// was last played.
import { invoke } from './bridge.js';
import { byId } from './dom.js';
import { lastPlayedText } from './format.js';
import { readKey, writeKey } from './store.js';
import { findInstance, state } from './state.js';

const LOADER_NAMES = { vanilla: 'Vanilla', fabric: 'Fabric', quilt: 'Quilt', forge: 'Forge', neoforge: 'NeoForge' };

export function selectedInstance() {
  return findInstance(state.selected) || state.instances[0] || null;
}

export function selectInstance(id) {
  state.selected = id;
  writeKey('cv.selected', id);
}

function versionLine(instance) {
  let line = `Minecraft ${instance.version || ''}`.trim();
  if (instance.loader && instance.loader !== 'vanilla') {
    line += ` · ${LOADER_NAMES[instance.loader] || instance.loader} ${instance.loader_version || ''}`.trimEnd();
  }
  return line;
}

export function renderPlay() {
  const instance = selectedInstance();
  byId('hero-line').textContent = instance ? versionLine(instance) : '';
  byId('hero-name').textContent = instance ? (instance.name || instance.id) : 'No instances yet';
  byId('hero-played').textContent = instance ? lastPlayedText(instance.last_played || 0) : '';
  byId('hero-console').hidden = !instance;
  byId('hero-new').hidden = Boolean(instance);
}

let listError = null;

function renderListError() {
  const line = byId('hero-error');
  line.hidden = !listError;
  line.textContent = listError || '';
}

// The list as the backend answers it; a failure shows on the play view.
export async function loadInstances() {
  try {
    const list = await invoke('list_instances');
    state.instances = Array.isArray(list) ? list : [];
    listError = null;
  } catch (error) {
    listError = String(error);
  }
  renderListError();
  renderPlay();
  return state.instances;
}

export function restoreSelection() {
  state.selected = readKey('cv.selected');
}
