// The new-instance view: Mojang's versions to pick from (release lines as
// cards, other kinds as rows), a loader and its version, a name, and Create.
import { errorText, invoke } from './bridge.js';
import { listOf, onFirstUse } from './format.js';
import { byId, el, showLine } from './dom.js';
import { newestDialog } from './dialogs.js';
import { stillOf, thumbOf } from './backgrounds.js';
import { LOADERS, loaderName, loaderPicture } from './loaders.js';
import { loadInstances, selectInstance } from './instances.js';
import { toast } from './toast.js';
import { hooks, state } from './state.js';
import { newest } from './newest.js';

export const LOADER_DELAY_MS = 250;

// Update names of release lines and of the drops within them.
const DROPS = [
  ['1.21', 'Tricky Trials'], ['1.21.2', 'Bundles of Bravery'], ['1.21.4', 'The Garden Awakens'],
  ['1.21.5', 'Spring to Life'], ['1.21.6', 'Chase the Skies'], ['1.21.9', 'The Copper Age'],
  ['1.21.11', 'Mounts of Mayhem'], ['1.20', 'Trails & Tales'], ['1.19', 'The Wild Update'],
  ['1.18', 'Caves & Cliffs: Part II'], ['1.17', 'Caves & Cliffs: Part I'], ['1.16', 'Nether Update'],
  ['1.15', 'Buzzy Bees'], ['1.14', 'Village & Pillage'], ['1.13', 'Update Aquatic'], ['1.12', 'World of Color'],
  ['1.11', 'Exploration Update'], ['1.10', 'Frostburn Update'], ['1.9', 'Combat Update'], ['1.8', 'Bountiful Update'],
];

const LINE_TEXTS = {
  '1.21': 'Trial chambers, the breeze and the mace, then bundles, the pale garden and more in its drops.',
  '1.20': 'Cherry groves, archaeology, camels, sniffers and armour trims.',
  '1.19': 'The deep dark and its warden, mangrove swamps, frogs and the allay.',
  '1.18': 'Taller mountains and far deeper caves, with the world reaching down to -64.',
  '1.17': 'Copper, amethyst, goats, axolotls and glow squid.',
  '1.16': 'New Nether biomes, piglins, striders and netherite.',
  '1.15': 'Bees, hives and honey, and a long round of fixes.',
  '1.14': 'Villages rebuilt, villager jobs, pillagers and raids.',
  '1.13': 'Living oceans: dolphins, coral reefs, shipwrecks and the trident.',
  '1.12': 'Concrete, glazed terracotta, parrots and the recipe book.',
  '1.11': 'Woodland mansions, llamas, and shulker boxes that keep their items.',
  '1.10': 'Polar bears, fossils, husks and strays.',
  '1.9': 'Shields, a second hand, new combat timing and the cities of the End.',
  '1.8': 'Ocean monuments, rabbits, banners and slime blocks.',
};

const KIND_TEXTS = {
  snapshot: 'A test build of what comes next. Worlds played in it may not open in other versions.',
  old: 'An early version of the game, from before its full release.',
};

const LINE_ART = {
  '1.21': 'clip-stellar-black-hole', '1.20': 'clip-massive-black-hole', '1.19': 'torus',
  '1.18': 'clip-emission-nebula', '1.17': 'settings', '1.16': 'crimson', '1.15': 'emerald',
  '1.14': 'violet', '1.13': 'accounts', '1.12': 'core', '1.8': 'ember',
};
// Lines without art of their own take these in turn, in the list's order.
const OTHER_ART = ['clip-interstallar', 'quasar', 'clip-ultramassive-black-hole', 'clip-intermediate-black-hole',
  'clip-singularity', 'home', 'mods', 'clip-galactic-core', 'clip-galactic-nebula', 'clip-molecular-cloud'];

const FILTERS = { release: (v) => v.type === 'release', snapshot: (v) => v.type === 'snapshot', old: (v) => v.type.startsWith('old_') };

const monthFormat = onFirstUse(() => new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric', timeZone: 'UTC' }));
const dayFormat = onFirstUse(() => new Intl.DateTimeFormat('en-US', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }));

function dated(format, time) {
  const when = Date.parse(time);
  return Number.isNaN(when) ? '' : format().format(when);
}

function numbers(id) {
  return id.split('.').map((part) => Number.parseInt(part, 10) || 0);
}

function notAfter(a, b) {
  const x = numbers(a);
  const y = numbers(b);
  for (let i = 0; i < Math.max(x.length, y.length); i += 1) {
    if ((x[i] || 0) !== (y[i] || 0)) return (x[i] || 0) < (y[i] || 0);
  }
  return true;
}

// "1.21.4" -> "1.21"
export function lineOf(id) {
  return id.split('.').slice(0, 2).join('.');
}

// The drop a release belongs to: the latest named one of its line not after it.
export function updateName(id) {
  let best = null;
  for (const [key, name] of DROPS) {
    if (lineOf(key) === lineOf(id) && notAfter(key, id) && (!best || notAfter(best[0], key))) best = [key, name];
  }
  return best ? best[1] : '';
}

function lineName(line) {
  const drop = DROPS.find(([key]) => key === line);
  return drop ? drop[1] : '';
}

// A release shows its line's art, a pre-release its numbered line's.
function artOf(version) {
  const numbered = /^\d+\.\d+/.exec(version.id);
  const line = version.type === 'release' ? lineOf(version.id) : numbered && numbered[0];
  return (line && view.art.get(line)) || 'home';
}

function kindName(type) {
  if (type === 'release') return 'Release';
  if (type === 'snapshot') return 'Snapshot';
  if (type === 'old_beta') return 'Beta';
  if (type === 'old_alpha') return 'Alpha';
  return type;
}

const view = {
  list: null, // [{id, type, releaseTime}], newest first
  latest: '',
  art: new Map(), // release line -> background id
  asking: false,
  error: null,
  filter: 'release',
  search: '',
  picked: null, // version id
  loader: 'vanilla',
  loaderVersions: null, // null while not known
  loaderError: null,
  loaderVersion: '',
  loaderAsks: newest(),
  loaderTimer: 0,
  creating: false,
};

function takeVersions(answer) {
  const versions = listOf(answer?.versions);
  view.list = versions.filter((v) => v && typeof v.id === 'string' && typeof v.type === 'string')
    .map((v) => ({ id: v.id, type: v.type, releaseTime: String(v.releaseTime || '') }));
  view.latest = answer && typeof answer.latest_release === 'string' ? answer.latest_release : '';
  view.art = new Map(Object.entries(LINE_ART));
  let next = 0;
  for (const version of view.list) {
    const line = lineOf(version.id);
    if (version.type === 'release' && !view.art.has(line)) view.art.set(line, OTHER_ART[next++ % OTHER_ART.length]);
  }
}

function findVersion(id) {
  return (view.list || []).find((v) => v.id === id) || null;
}

function lineVersions(line) {
  return view.list.filter((v) => v.type === 'release' && lineOf(v.id) === line);
}

function matches(version, query) {
  if (!query) return true;
  if (version.id.toLowerCase().includes(query)) return true;
  return version.type === 'release' && updateName(version.id).toLowerCase().includes(query);
}

// What the list shows: {key, versions (all of its line, for a card), pick}.
function visibleItems() {
  if (!view.list) return [];
  const query = view.search.trim().toLowerCase();
  const shown = view.list.filter((v) => FILTERS[view.filter](v) && matches(v, query));
  if (view.filter !== 'release') return shown.map((v) => ({ key: v.id, versions: [v], pick: v.id }));
  const items = [];
  for (const version of shown) {
    const line = lineOf(version.id);
    if (!items.some((item) => item.key === line)) items.push({ key: line, versions: lineVersions(line), pick: version.id });
  }
  return items;
}

function pickedKey() {
  const version = findVersion(view.picked);
  if (!version) return null;
  return view.filter === 'release' && version.type === 'release' ? lineOf(version.id) : version.id;
}

function cardNode(item) {
  const newest = item.versions[0];
  const count = item.versions.length;
  return el('button', {
    class: 'version-card',
    attrs: { type: 'button', role: 'option', 'aria-selected': String(item.key === pickedKey()) },
    data: { key: item.key },
    on: { click: () => pick(item.pick) },
  },
  el('img', { class: 'version-card-art', attrs: { src: thumbOf(artOf(newest)), alt: '' } }),
  el('span', { class: 'version-card-top' },
    item.versions.some((v) => v.id === view.latest) ? el('span', { class: 'tag', text: 'Latest' }) : null,
    el('span', { class: 'version-card-meta', text: count > 1 ? `${count} versions` : dated(monthFormat, newest.releaseTime) })),
  el('span', { class: 'version-card-line', text: item.key }),
  el('span', { class: 'version-card-name', text: lineName(item.key) || `Released ${dated(monthFormat, newest.releaseTime)}` }));
}

function rowNode(item) {
  const version = item.versions[0];
  return el('button', {
    class: 'version-row',
    attrs: { type: 'button', role: 'option', 'aria-selected': String(item.key === pickedKey()) },
    data: { key: item.key },
    on: { click: () => pick(version.id) },
  },
  el('span', { class: 'version-row-id', text: version.id }),
  el('span', { class: 'version-row-kind', text: kindName(version.type) }),
  el('span', { class: 'version-row-date', text: dated(dayFormat, version.releaseTime) }));
}

function renderList() {
  const note = byId('new-note');
  const list = byId('new-list');
  let text = '';
  if (view.asking) text = "Loading Mojang's version list";
  else if (view.error) text = view.error;
  const items = visibleItems();
  if (!text && view.list && !items.length) text = 'Nothing matches.';
  note.textContent = text;
  note.hidden = !text;
  note.classList.toggle('failed', Boolean(view.error) && !view.asking);
  list.classList.toggle('cards', view.filter === 'release');
  list.replaceChildren(...items.map(view.filter === 'release' ? cardNode : rowNode));
  for (const chip of byId('new-filter').querySelectorAll('[data-filter]')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.filter === view.filter));
  }
}

function renderPicked() {
  const version = findVersion(view.picked);
  byId('new-hint').hidden = Boolean(version);
  byId('new-picked').hidden = !version;
  const art = byId('new-art');
  art.style.setProperty('background-image', version ? `url("${stillOf(artOf(version))}")` : 'none');
  if (!version) return;
  const release = version.type === 'release';
  byId('new-kind').textContent = kindName(version.type);
  byId('new-version').textContent = `Minecraft ${version.id}`;
  byId('new-drop').textContent = release ? updateName(version.id) : '';
  byId('new-date').textContent = dated(dayFormat, version.releaseTime);
  byId('new-description').textContent = release ? (LINE_TEXTS[lineOf(version.id)] || '')
    : KIND_TEXTS[version.type === 'snapshot' ? 'snapshot' : 'old'];
  const exact = byId('new-exact');
  const siblings = release ? lineVersions(lineOf(version.id)) : [];
  exact.hidden = siblings.length < 2;
  exact.replaceChildren(...(siblings.length < 2 ? [] : siblings.map((v) => {
    const drop = updateName(v.id);
    return el('option', { text: drop ? `${v.id} · ${drop}` : v.id, attrs: { value: v.id, selected: v.id === version.id } });
  })));
}

function renderLoaders() {
  for (const button of byId('new-loaders').querySelectorAll('[data-loader]')) {
    button.setAttribute('aria-pressed', String(button.dataset.loader === view.loader));
  }
  byId('new-loader-line').textContent = LOADERS.find((l) => l.id === view.loader).line;
  const box = byId('new-loader-version');
  const name = loaderName(view.loader);
  box.hidden = view.loader === 'vanilla' || !view.picked;
  if (box.hidden) {
    box.replaceChildren();
    return;
  }
  let note = null;
  if (view.loaderError) note = el('p', { class: 'form-error', text: view.loaderError });
  else if (!view.loaderVersions) note = el('p', { class: 'new-loader-note', text: `Loading ${name} versions` });
  else if (!view.loaderVersions.length) note = el('p', { class: 'new-loader-note', text: `No ${name} for ${view.picked} yet` });
  if (note) {
    box.replaceChildren(note);
    return;
  }
  const select = el('select', {
    class: 'field', attrs: { id: 'new-loader-select', 'aria-label': `${name} version` },
    on: { change: (event) => { view.loaderVersion = event.target.value; } },
  }, view.loaderVersions.map((v, i) => el('option', {
    text: i === 0 ? `${v} (newest)` : v, attrs: { value: v, selected: v === view.loaderVersion },
  })));
  box.replaceChildren(select);
}

function render() {
  renderList();
  renderPicked();
  renderLoaders();
}

// The loader's versions for the picked version, asked once changes settle;
// only the newest request's answer is drawn.
function scheduleLoaderVersions() {
  clearTimeout(view.loaderTimer);
  view.loaderAsks.drop();
  view.loaderVersions = null;
  view.loaderError = null;
  view.loaderVersion = '';
  if (view.loader !== 'vanilla' && view.picked) view.loaderTimer = setTimeout(askLoaderVersions, LOADER_DELAY_MS);
}

async function askLoaderVersions() {
  const current = view.loaderAsks.now();
  const { loader, picked } = view;
  let versions = null;
  let error = null;
  try {
    const answer = await invoke('get_loader_versions', { loader, mcVersion: picked });
    versions = listOf(answer).map(String);
  } catch (failure) {
    error = errorText(failure);
  }
  if (!current()) return;
  view.loaderVersions = versions;
  view.loaderError = error;
  view.loaderVersion = versions && versions.length ? versions[0] : '';
  if (view.loaderVersion) showError(null);
  renderLoaders();
}

function pick(id) {
  if (view.picked !== id) {
    view.picked = id;
    scheduleLoaderVersions();
  }
  showError(null);
  render();
}

function pickLoader(loader) {
  if (view.loader !== loader) {
    view.loader = loader;
    scheduleLoaderVersions();
  }
  showError(null);
  renderLoaders();
}

function showError(text) {
  showLine(byId('new-error'), text);
}

function setCreating(creating) {
  view.creating = creating;
  byId('new-create').disabled = creating;
  byId('new-create-play').disabled = creating;
}

async function create(andPlay) {
  if (view.creating) return;
  const version = view.picked;
  if (!version) {
    showError('Pick a Minecraft version first.');
    return;
  }
  const { loader } = view;
  const loaderVersion = loader === 'vanilla' ? '' : view.loaderVersion;
  if (loader !== 'vanilla' && !loaderVersion) {
    showError(`Pick a ${loaderName(loader)} version first.`);
    return;
  }
  showError(null);
  setCreating(true);
  let made;
  try {
    made = await invoke('create_instance', { name: byId('new-name').value.trim(), version, loader, loaderVersion });
  } catch (error) {
    showError(errorText(error));
    setCreating(false);
    return;
  }
  selectInstance(made.id);
  await loadInstances();
  setCreating(false);
  byId('new-name').value = '';
  hooks.showView('play');
  const name = made.name || made.id;
  if (andPlay) {
    hooks.play(made.id, null);
    return;
  }
  const prefetching = hooks.prefetch(made.id);
  if (!prefetching) {
    toast(`${name} is ready. Press Play and it downloads what it needs.`, { kind: 'good' });
    return;
  }
  const downloading = toast(`${name} is made. Its game files are downloading now, so Play starts sooner.`, { kind: 'good' });
  // A download that fails says no more that it runs; its card says it failed.
  prefetching.then((failure) => {
    if (failure) downloading.remove();
  });
}

// Asked once per page load; after a failure the next visit asks again.
async function askVersions() {
  if (view.list || view.asking) return;
  view.asking = true;
  view.error = null;
  renderList();
  try {
    takeVersions(await invoke('get_versions'));
  } catch (error) {
    view.error = errorText(error);
  }
  view.asking = false;
  render();
}

export function enterNewInstance() {
  buildLoaders();
  showError(null);
  render();
  askVersions();
}

export function openNewInstance() {
  hooks.showView('new');
}

function moveBy(step) {
  const items = visibleItems();
  if (!items.length) return;
  const at = items.findIndex((item) => item.key === pickedKey());
  const next = at < 0 ? 0 : Math.min(items.length - 1, Math.max(0, at + step));
  pick(items[next].pick);
  const node = byId('new-list').querySelector(`[data-key="${CSS.escape(items[next].key)}"]`);
  if (node) {
    node.focus();
    node.scrollIntoView({ block: 'nearest' });
  }
}

const STEPS = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

function onKey(event) {
  if (state.view !== 'new' || newestDialog() || !byId('account-menu').hidden) return;
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === 'Escape') {
    hooks.showView('play');
    return;
  }
  const step = STEPS[event.key];
  if (!step) return;
  // Fields keep their own arrows, but up and down leave the search for the list.
  const target = event.target;
  const inField = target instanceof HTMLElement && target.matches('input, select, textarea');
  if (inField && !(target.id === 'new-search' && (event.key === 'ArrowDown' || event.key === 'ArrowUp'))) return;
  event.preventDefault();
  moveBy(step);
}

// Built at the first visit, so their pictures do not load with the page's start.
function buildLoaders() {
  const box = byId('new-loaders');
  if (box.children.length) return;
  box.replaceChildren(...LOADERS.map((loader) => el('button', {
    class: 'loader-button', attrs: { type: 'button', 'aria-pressed': 'false' }, data: { loader: loader.id },
    on: { click: () => pickLoader(loader.id) },
  }, el('img', { class: 'loader-picture', attrs: { src: loaderPicture(loader.id), alt: '' } }),
  el('span', { class: 'loader-name', text: loader.name }))));
}

export function wireNewInstance() {
  for (const chip of byId('new-filter').querySelectorAll('[data-filter]')) {
    chip.addEventListener('click', () => {
      view.filter = chip.dataset.filter;
      renderList();
    });
  }
  byId('new-search').addEventListener('input', (event) => {
    view.search = event.target.value;
    renderList();
  });
  byId('new-exact').addEventListener('change', (event) => pick(event.target.value));
  byId('new-create').addEventListener('click', () => create(false));
  byId('new-create-play').addEventListener('click', () => create(true));
  // Before the bubbling listeners, so an open account menu is still seen as open.
  document.addEventListener('keydown', onKey, true);
}
