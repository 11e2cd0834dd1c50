// The settings page: the Settings record saved whole 400 ms after the last
// change, the page's own switches in local storage, and the backgrounds grid.
import { invoke } from './bridge.js';
import { byId, el } from './dom.js';
import { gigabytes } from './format.js';
import { readKey, writeKey } from './store.js';
import { fail } from './toast.js';
import { hooks, state } from './state.js';
import { BACKGROUNDS, backgroundMode, backgroundPick, choosePick, chooseMode, thumbOf } from './backgrounds.js';

export const SAVE_DELAY_MS = 400;
export const SAVED_MARK_MS = 1600;
const MEMORY_MIN = 1024;
const MEMORY_MAX_UNKNOWN = 16384;
const MEMORY_NOTE = 'How much of this PC\'s memory the game may use.';

const SWITCH_KEYS = ['tuned_gc', 'minimize_on_launch', 'tray', 'preflight', 'fast_gpu', 'quiet_jei',
  'client_everywhere', 'prefetch', 'discord_status', 'friends_presence'];
const TEXT_KEYS = ['java_path', 'jvm_args'];

export function memoryMaximum(memoryMb) {
  if (!memoryMb) return MEMORY_MAX_UNKNOWN;
  return Math.min(32768, Math.max(2048, Math.floor((memoryMb - 2048) / 512) * 512));
}

let saveTimer = 0;
let savedTimer = 0;

function showSaved() {
  const mark = byId('saved-mark');
  mark.hidden = false;
  clearTimeout(savedTimer);
  savedTimer = setTimeout(() => { mark.hidden = true; }, SAVED_MARK_MS);
}

async function save() {
  try {
    await invoke('save_settings', { settings: { ...state.settings } });
    showSaved();
  } catch (error) {
    fail(error);
  }
}

// Every control into the held record, then the timer starts again.
function controlsChanged() {
  if (!state.settings) return;
  const record = { ...state.settings };
  record.memory_mb = Number(byId('set-memory').value);
  for (const key of SWITCH_KEYS) record[key] = byId(`set-${key}`).checked;
  for (const key of TEXT_KEYS) record[key] = byId(`set-${key}`).value.trim();
  state.settings = record;
  renderMemoryLabel();
  clearTimeout(saveTimer);
  saveTimer = setTimeout(save, SAVE_DELAY_MS);
}

function renderMemoryLabel() {
  byId('memory-label').textContent = gigabytes(Number(byId('set-memory').value));
}

export function renderMemory() {
  const slider = byId('set-memory');
  slider.min = String(MEMORY_MIN);
  slider.step = '512';
  slider.max = String(memoryMaximum(state.memoryMb));
  if (state.settings) slider.value = String(state.settings.memory_mb);
  let note = MEMORY_NOTE;
  if (state.memoryMb) note += ` This PC has ${Math.round(state.memoryMb / 1024)} GB.`;
  byId('memory-note').textContent = note;
  renderMemoryLabel();
}

export function renderSettings() {
  const body = byId('settings-body');
  body.hidden = !state.settings;
  if (!state.settings) return;
  for (const key of SWITCH_KEYS) byId(`set-${key}`).checked = Boolean(state.settings[key]);
  for (const key of TEXT_KEYS) byId(`set-${key}`).value = state.settings[key] || '';
  byId('set-console').checked = readKey('cv.console') !== 'off';
  byId('set-intro').checked = readKey('cv.intro') !== 'off';
  renderMemory();
  renderBackgroundChoice();
}

// Only a machine with both a fast and a saving adapter offers the switch.
export function showGpuRow(gpus) {
  if (!gpus || !gpus.fast || !gpus.saving) return;
  byId('fast_gpu-note').textContent = `This PC has two graphics chips. Minecraft starts on the ${gpus.fast} instead of the ${gpus.saving}, for more frames per second. Your own graphics offload setting for Java is left alone if you've set one.`;
  byId('row-fast_gpu').hidden = false;
}

// A failed read at start leaves the page empty until a visit succeeds.
export async function enterSettings() {
  buildBackgroundGrid();
  if (!state.settings) {
    try {
      state.settings = await invoke('get_settings');
    } catch {
      // still empty
    }
  }
  renderSettings();
}

function renderBackgroundChoice() {
  const mode = backgroundMode();
  for (const chip of byId('bg-modes').querySelectorAll('[data-mode]')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.mode === mode));
  }
  const pick = mode === 'one' ? backgroundPick() : null;
  for (const tile of byId('bg-grid').children) {
    tile.setAttribute('aria-pressed', String(tile.dataset.background === pick));
  }
}

// Built at the first visit: its 21 pictures are for this page alone and would
// otherwise load and decode with the page's start.
function buildBackgroundGrid() {
  const grid = byId('bg-grid');
  if (grid.children.length) return;
  grid.replaceChildren(...BACKGROUNDS.map((background) => el('button', {
    class: 'bg-tile',
    attrs: { type: 'button', title: background.name, 'aria-pressed': 'false' },
    data: { background: background.id },
    on: {
      click: () => {
        choosePick(background.id);
        renderBackgroundChoice();
        hooks.applyBackground();
      },
    },
  // loading before src: an address set first starts the load at once.
  }, el('img', { attrs: { alt: '', loading: 'lazy', decoding: 'async', src: thumbOf(background.id) } }),
  el('span', { class: 'bg-tile-name', text: background.name }))));
}

export function wireSettings() {
  byId('set-memory').addEventListener('input', controlsChanged);
  for (const key of SWITCH_KEYS) byId(`set-${key}`).addEventListener('change', controlsChanged);
  for (const key of TEXT_KEYS) byId(`set-${key}`).addEventListener('input', controlsChanged);
  byId('set-console').addEventListener('change', (event) => writeKey('cv.console', event.target.checked ? 'on' : 'off'));
  byId('set-intro').addEventListener('change', (event) => writeKey('cv.intro', event.target.checked ? 'on' : 'off'));
  byId('open-data-folder').addEventListener('click', () => invoke('open_data_folder').catch(fail));
  for (const chip of byId('bg-modes').querySelectorAll('[data-mode]')) {
    chip.addEventListener('click', () => {
      chooseMode(chip.dataset.mode);
      renderBackgroundChoice();
      hooks.applyBackground();
    });
  }
}
