// The play view: the hero with the selected instance and its main button,
// "Jump back in", and the instances shelf with one card per instance.
import { invoke } from './bridge.js';
import { byId, el, icon } from './dom.js';
import { lastPlayedText } from './format.js';
import { fail, toast } from './toast.js';
import { confirmDialog } from './dialogs.js';
import { findInstance, hooks, instanceName, state } from './state.js';
import { instancesError, loadInstances, mainButton, selectInstance, selectedInstance, versionLine } from './instances.js';
import { openConsole } from './console.js';
import { loaderName, loaderPicture } from './loaders.js';
import { renderJump } from './jump.js';
import { jobsOn, jobsText, waitingTitle, waitsFor } from './jobs.js';

const DEV_NOTE = 'Test mode until Microsoft sign-in is approved. Your mods and settings carry over.';

// "12 min played" below an hour (at least 1), "2.5 h played" below 10 hours,
// "14 h played" above.
export function playTimeText(seconds) {
  if (seconds < 3600) return `${Math.max(1, Math.floor(seconds / 60))} min played`;
  const hours = seconds / 3600;
  return hours < 10 ? `${(Math.floor(hours * 10) / 10).toFixed(1)} h played` : `${Math.floor(hours)} h played`;
}

function playedLine(instance) {
  const played = lastPlayedText(instance.last_played || 0);
  return instance.play_seconds ? `${played} · ${playTimeText(instance.play_seconds)}` : played;
}

function renderHero(instance) {
  byId('hero-line').textContent = instance ? versionLine(instance) : '';
  byId('hero-name').textContent = instance ? (instance.name || instance.id) : 'No instances yet';
  byId('hero-played').textContent = instance ? playedLine(instance) : '';
  const dev = Boolean(instance && instance.dev);
  byId('hero-tag').hidden = !dev;
  byId('hero-dev').hidden = !dev;
  byId('hero-dev').textContent = DEV_NOTE;
  for (const id of ['hero-play', 'hero-console', 'hero-content', 'hero-folder']) byId(id).hidden = !instance;
  byId('hero-new').hidden = Boolean(instance);
  const button = byId('hero-play');
  const stop = byId('hero-stop');
  if (!instance) {
    stop.hidden = true;
    return;
  }
  const face = mainButton(instance);
  button.textContent = face.label;
  button.disabled = face.disabled;
  button.title = face.title || '';
  stop.hidden = !face.running;
}

const PREFETCH_FAILED = 'Download failed. Play tries again.';

// The card's line: {text, title}; the title tells why a download failed.
function cardState(instance) {
  const { id } = instance;
  if (instance.running) return { text: 'Playing' };
  const jobs = jobsText(jobsOn(id));
  if (jobs) return { text: jobs };
  if (state.busy.has(id)) return { text: 'Getting ready' };
  const failed = state.prefetchFailed.get(id);
  return failed ? { text: PREFETCH_FAILED, title: failed, failed: true } : null;
}

// waits: what the tool waits for, which disables it; null when it is free.
function toolButton(name, label, run, waits = null) {
  const title = waits ? waitingTitle(label, waits) : label;
  return el('button', {
    class: 'icon-button card-tool',
    attrs: { type: 'button', title, 'aria-label': title, 'data-tool': name, disabled: Boolean(waits) },
    on: { click: (event) => { event.stopPropagation(); run(); } },
  }, icon(name));
}

function card(instance, selectedId) {
  const { id } = instance;
  const status = cardState(instance);
  return el('div', {
    class: `card${id === selectedId ? ' selected' : ''}${instance.running ? ' running' : ''}`,
    data: { id },
  },
  el('button', {
    class: 'card-main',
    attrs: { type: 'button', 'aria-pressed': String(id === selectedId) },
    on: { click: () => chooseCard(id) },
  },
  el('img', { class: 'card-picture', attrs: { src: loaderPicture(instance.loader), alt: '', decoding: 'async' } }),
  el('span', { class: 'card-tag', text: instance.dev ? 'Test mode' : loaderName(instance.loader) }),
  status ? el('span', {
    class: `card-state${status.failed ? ' failed' : ''}`,
    // A job's line keeps to one row; its title holds all of it.
    text: status.text, attrs: { title: status.title || status.text },
  }) : null,
  el('span', { class: 'card-name', text: instance.name || id }),
  el('span', { class: 'card-version', text: instance.version || '' }),
  el('span', { class: 'card-played', text: lastPlayedText(instance.last_played || 0) })),
  el('div', { class: 'card-tools' },
    toolButton('console', 'Console', () => openConsole(id)),
    toolButton('folder', 'Open the folder', () => openFolder(id)),
    toolButton('trash', 'Delete', () => deleteInstance(id), waitsFor(id))));
}

// A job on an id the list does not hold: a pack install before its instance
// is made (its archive or share code still being fetched), or made but not
// listed yet. Named by its jobs until the list holds it.
function pendingCard(id) {
  const jobs = jobsText(jobsOn(id));
  return el('div', { class: 'card card-pending', data: { pending: id } },
    el('div', { class: 'card-main' },
      el('img', { class: 'card-picture', attrs: { src: loaderPicture('vanilla'), alt: '', decoding: 'async' } }),
      el('span', { class: 'card-state', text: jobs, attrs: { title: jobs } })));
}

function pendingIds() {
  return [...state.jobs.keys()].filter((id) => !findInstance(id));
}

function renderCards(selected) {
  byId('shelf-count').textContent = String(state.instances.length);
  const selectedId = selected ? selected.id : null;
  byId('cards').replaceChildren(
    ...state.instances.map((instance) => card(instance, selectedId)),
    ...pendingIds().map(pendingCard),
    el('button', { class: 'card card-new', attrs: { type: 'button' }, on: { click: openNewInstance } },
      el('span', { class: 'card-new-plus', text: '+', attrs: { 'aria-hidden': 'true' } }),
      el('span', { class: 'card-name', text: 'New instance' })),
  );
}

export function renderPlay() {
  const instance = selectedInstance();
  renderListError();
  renderHero(instance);
  renderCards(instance);
  renderJump(instance);
}

function chooseCard(id) {
  selectInstance(id);
  renderPlay();
  hooks.openInstanceDialog(id);
}

export async function forceClose(id) {
  const yes = await confirmDialog({
    title: `Force close ${instanceName(id)}?`,
    body: "Minecraft stops straight away, so anything since its last autosave is lost. Quitting from the game's own menu is safer.",
    yes: 'Force close',
  });
  if (!yes) return;
  try {
    await invoke('stop_instance', { id });
  } catch (error) {
    fail(error);
  }
}

export async function deleteInstance(id) {
  const name = instanceName(id);
  const yes = await confirmDialog({
    title: `Delete ${name}?`,
    body: 'Its worlds, mods and settings go to the Trash. Game files shared with your other instances stay.',
    yes: 'Delete',
  });
  if (!yes) return;
  try {
    await invoke('delete_instance', { id });
    toast(`${name} is in the Trash.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  }
  await loadInstances();
}

function openFolder(id) {
  invoke('open_instance_folder', { id, sub: '' }).catch(fail);
}

function openNewInstance() {
  hooks.openNewInstance();
}

function renderListError() {
  const error = instancesError();
  const line = byId('hero-error');
  line.hidden = !error;
  line.textContent = error || '';
}

export function wirePlay() {
  const withSelected = (run) => () => {
    const instance = selectedInstance();
    if (instance) run(instance.id);
  };
  byId('hero-play').addEventListener('click', withSelected((id) => hooks.play(id, null)));
  byId('hero-stop').addEventListener('click', withSelected(forceClose));
  byId('hero-content').addEventListener('click', withSelected((id) => hooks.openInstanceDialog(id)));
  byId('hero-console').addEventListener('click', withSelected((id) => openConsole(id)));
  byId('hero-folder').addEventListener('click', withSelected(openFolder));
  byId('hero-new').addEventListener('click', openNewInstance);
}
