// The mods page: its frame, the catalogue search, the hits and installing
// from them. Its state lives in modstate.js, the Installed tab in
// installed.js.
import { invoke, errorText } from './bridge.js';
import { byId, el, picture } from './dom.js';
import { listOf, onFirstUse, timeAgo } from './format.js';
import { fail, toast } from './toast.js';
import { findInstance, hooks, state } from './state.js';
import { loaderName } from './loaders.js';
import { installPack as runPackInstall } from './instances.js';
import { BUSY_REFUSAL, watchJobs } from './jobs.js';
import { installKey, isInstalled, mods, modsInstance } from './modstate.js';
import { enterInstalled, loadInstalled, renderInstalled, wireInstalled } from './installed.js';

export const SEARCH_DELAY_MS = 320;
const PLACEHOLDERS = 6;

export const KINDS = [
  { id: 'mod', label: 'Mods', folder: 'mods', plural: 'mods' },
  { id: 'resourcepack', label: 'Resource packs', folder: 'resourcepacks', plural: 'resource packs' },
  { id: 'shader', label: 'Shaders', folder: 'shaderpacks', plural: 'shader packs' },
  { id: 'modpack', label: 'Modpacks', folder: '', plural: 'modpacks' },
];

export const SOURCES = { modrinth: 'Modrinth', curseforge: 'CurseForge' };

const CATEGORIES = {
  mod: ['optimization', 'utility', 'adventure', 'technology', 'magic', 'decoration', 'storage', 'equipment',
    'mobs', 'worldgen', 'food', 'game-mechanics', 'transportation', 'social', 'library'],
  resourcepack: ['vanilla-like', 'realistic', 'simplistic', 'themed', 'combat', 'gui', 'tweaks', 'audio', 'fonts', 'models'],
  shader: ['vanilla-like', 'semi-realistic', 'realistic', 'fantasy', 'cartoon', 'potato', 'screenshot'],
  modpack: ['optimization', 'adventure', 'technology', 'magic', 'multiplayer', 'quests', 'lightweight',
    'kitchen-sink', 'challenging', 'combat'],
};

export const SORTS = [
  ['', 'Best match'], ['downloads', 'Most downloaded'], ['follows', 'Most followed'],
  ['updated', 'Recently updated'], ['newest', 'Newest'],
];

const compact = onFirstUse(() => new Intl.NumberFormat('en', { notation: 'compact', maximumFractionDigits: 1 }));

export function compactCount(n) {
  return compact().format(Number(n) || 0);
}

export function categoryLabel(slug) {
  if (slug === 'gui') return 'GUI';
  const words = String(slug).replace(/-/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export function kindOf(id) {
  return KINDS.find((k) => k.id === id) || KINDS[0];
}

// "{name} ({Loader} {version})" unless the name already says its version.
export function instanceLabel(instance) {
  const name = instance.name || instance.id;
  if (name.includes(instance.version || '')) return name;
  return `${name} (${loaderName(instance.loader)} ${instance.version})`;
}

// Why browsing cannot go on, as {text, button, run}; null when it can.
export function refusal() {
  if (mods.source === 'curseforge' && state.features.curseforge !== true) {
    return {
      text: "CurseForge isn't available in this version yet. Modrinth has most of the same mods.",
      button: 'Use Modrinth',
      run: () => setSource('modrinth'),
    };
  }
  if (mods.kind === 'modpack') return null;
  const instance = modsInstance();
  if (!instance) {
    return { text: 'Make an instance first, then add mods to it.', button: 'New instance', run: () => hooks.openNewInstance() };
  }
  if (mods.kind === 'mod' && (!instance.loader || instance.loader === 'vanilla')) {
    return {
      text: `${instance.name || instance.id} has no mod loader. Mods need a Fabric, Quilt, Forge or NeoForge instance.`,
      button: 'New instance',
      run: () => hooks.openNewInstance(),
    };
  }
  return null;
}

// ---- the frame ----

function renderSelector() {
  const select = byId('mods-instance');
  select.replaceChildren(...state.instances.map((instance) => el('option', {
    text: instanceLabel(instance), attrs: { value: instance.id, selected: instance.id === mods.instance },
  })));
  select.hidden = !state.instances.length;
  if (mods.instance) select.value = mods.instance;
}

function pressed(container, attr, value) {
  for (const button of byId(container).querySelectorAll(`[data-${attr}]`)) {
    button.setAttribute('aria-pressed', String(button.dataset[attr] === value));
  }
}

function renderCategories() {
  const box = byId('mods-categories');
  const shown = mods.tab === 'browse' && mods.source === 'modrinth' && !refusal();
  box.hidden = !shown;
  if (!shown) return;
  box.replaceChildren(...CATEGORIES[mods.kind].map((slug) => el('button', {
    class: 'chip',
    text: categoryLabel(slug),
    attrs: { type: 'button', 'aria-pressed': String(mods.category === slug) },
    data: { category: slug },
    on: { click: () => setCategory(mods.category === slug ? '' : slug) },
  })));
}

function renderRefusal() {
  const why = mods.tab === 'browse' || !modsInstance() ? refusal() : null;
  byId('mods-refusal').hidden = !why;
  if (!why) return null;
  byId('mods-refusal-text').textContent = why.text;
  byId('mods-refusal-action').textContent = why.button;
  return why;
}

export function renderMods() {
  const browse = mods.tab === 'browse';
  renderSelector();
  pressed('mods-tabs', 'tab', mods.tab);
  pressed('mods-kinds', 'kind', mods.kind);
  pressed('mods-source', 'source', mods.source);
  byId('mods-source').hidden = !(state.features.curseforge === true && browse);
  byId('mods-search').placeholder = browse ? `Search ${SOURCES[mods.source]}` : "Search what's installed";
  byId('mods-search').setAttribute('aria-label', byId('mods-search').placeholder);
  byId('mods-sort').hidden = !browse;
  byId('mods-folder').disabled = mods.kind === 'modpack' || !modsInstance();
  byId('mods-installed-count').textContent = String(mods.installed.filter((item) => item.kind === mods.kind).length);
  renderCategories();
  const refused = renderRefusal();
  byId('mods-browse').hidden = !browse || Boolean(refused);
  byId('mods-installed').hidden = browse || Boolean(refused);
  if (browse) renderHits();
  else renderInstalled();
}

// ---- hits ----

function placeholder() {
  return el('div', { class: 'hit placeholder', attrs: { 'aria-hidden': 'true' } },
    el('span', { class: 'hit-icon' }), el('span', { class: 'hit-lines' }));
}

function hitButton(hit) {
  const key = installKey(hit.source, hit.id);
  const installing = mods.installing.has(key);
  const done = mods.kind !== 'modpack' && isInstalled(hit.source, hit.id);
  return el('button', {
    class: `button ${done ? 'ghost' : 'primary'} hit-install`,
    text: installing ? 'Installing' : done ? 'Installed' : 'Install',
    attrs: { type: 'button', disabled: installing || done },
    on: { click: (event) => { event.stopPropagation(); installProject(hit); } },
  });
}

function hitRow(hit) {
  const art = mods.kind === 'resourcepack' || mods.kind === 'shader' ? (hit.preview || hit.icon) : hit.icon;
  const meta = [];
  if (hit.updated) meta.push(el('span', { text: `Updated ${timeAgo(Date.parse(hit.updated))}` }));
  meta.push(el('span', { class: 'hit-downloads', text: compactCount(hit.downloads) }));
  return el('div', {
    class: 'hit',
    data: { project: hit.id },
    attrs: { role: 'button', tabindex: '0' },
    on: {
      click: () => hooks.openProject(hit),
      keydown: (event) => { if (event.key === 'Enter') hooks.openProject(hit); },
    },
  },
  picture(art, hit.title, 'hit-icon'),
  el('div', { class: 'hit-lines' },
    el('div', { class: 'hit-top' },
      el('span', { class: 'hit-title', text: hit.title || '' }),
      hit.author ? el('span', { class: 'hit-author', text: `by ${hit.author}` }) : null),
    el('p', { class: 'hit-description', text: hit.description || '' }),
    el('div', { class: 'hit-meta' },
      ...listOf(hit.categories).map((c) => el('span', { class: 'tag', text: categoryLabel(c) })),
      ...meta)),
  hitButton(hit));
}

function renderHits() {
  const list = byId('mods-hits');
  if (!mods.hits.length && mods.searching) {
    list.replaceChildren(...Array.from({ length: PLACEHOLDERS }, placeholder));
  } else {
    list.replaceChildren(...mods.hits.map(hitRow));
  }
  const empty = byId('mods-empty');
  const text = mods.searchError || (!mods.searching && !mods.hits.length ? 'Nothing found. Try another search.' : '');
  empty.hidden = !text;
  empty.textContent = text;
  const more = byId('mods-more');
  more.hidden = !(mods.hits.length && mods.hits.length < mods.total);
  more.disabled = mods.searching;
}

function searchKey() {
  const instance = modsInstance();
  return JSON.stringify([mods.source, mods.kind, mods.query, mods.sort, mods.category,
    instance ? [instance.id, instance.version, instance.loader] : null]);
}

// offset 0 starts afresh; "Load more" passes the number of hits held.
export async function search({ more = false } = {}) {
  const current = mods.searches.next();
  if (!more) {
    mods.hits = [];
    mods.total = 0;
  }
  mods.searchError = null;
  mods.searchedFor = searchKey();
  if (refusal()) {
    mods.searching = false;
    renderMods();
    return;
  }
  mods.searching = true;
  renderMods();
  const instance = modsInstance();
  const pack = mods.kind === 'modpack';
  const args = {
    source: mods.source,
    query: mods.query,
    kind: mods.kind,
    mcVersion: pack || !instance ? '' : instance.version || '',
    loader: pack || !instance ? '' : instance.loader || '',
    offset: mods.hits.length,
    sort: mods.sort,
    category: mods.source === 'modrinth' && mods.category ? mods.category : null,
  };
  let answer = null;
  let error = null;
  try {
    answer = await invoke('search_mods', args);
  } catch (e) {
    error = errorText(e);
  }
  if (!current()) return;
  mods.searching = false;
  if (error) {
    mods.searchError = error;
  } else {
    const hits = listOf(answer?.hits);
    mods.hits = more ? mods.hits.concat(hits) : hits;
    mods.total = Number(answer && answer.total) || 0;
  }
  if (state.view === 'mods' && mods.tab === 'browse') renderMods();
}

let typingTimer = 0;

function typed() {
  mods.query = byId('mods-search').value;
  if (mods.tab !== 'browse') {
    renderMods();
    return;
  }
  clearTimeout(typingTimer);
  typingTimer = setTimeout(() => search(), SEARCH_DELAY_MS);
}

function startOver() {
  clearTimeout(typingTimer);
  if (mods.tab === 'browse') search();
  else enterInstalled();
}

export function setSource(source) {
  if (mods.source === source) return;
  mods.source = source;
  mods.category = '';
  startOver();
}

function setKind(kind) {
  if (mods.kind === kind) return;
  mods.kind = kind;
  mods.category = '';
  startOver();
}

function setCategory(category) {
  mods.category = category;
  startOver();
}

function setTab(tab) {
  if (mods.tab === tab) return;
  mods.tab = tab;
  mods.query = '';
  byId('mods-search').value = '';
  clearTimeout(typingTimer);
  if (tab === 'browse') search();
  else enterInstalled();
}

async function setInstance(id) {
  mods.instance = id;
  await loadInstalled();
  if (mods.tab === 'browse') search();
  else enterInstalled();
}

// ---- installing ----

export function skippedText(skipped) {
  const n = skipped.length;
  let names = skipped.slice(0, 3).join(', ');
  if (n > 3) names += ' and more';
  return `${n} ${n === 1 ? 'file' : 'files'} can only be downloaded from CurseForge's website: ${names}.`;
}

function installedText(title, files, added) {
  const n = Math.max(0, files.length - 1) + added.length;
  if (!n) return `Installed ${title}.`;
  return `Installed ${title} and ${n} ${n === 1 ? 'mod' : 'mods'} it needs.`;
}

async function installPack(hit) {
  const result = await runPackInstall(invoke('install_modpack', { source: hit.source, project: hit.id, title: hit.title || '' }));
  toast(`${hit.title} is ready as its own instance.`, {
    kind: 'good', action: { label: 'Go to Play', run: () => hooks.showView('play') },
  });
  const skipped = listOf(result?.skipped);
  if (skipped.length) toast(skippedText(skipped), { kind: 'bad' });
}

// The install and its fixer, as one job on the instance.
async function installAndFix(hit, instanceId, kind) {
  const files = await invoke('install_mod', {
    instance: instanceId, source: hit.source, project: hit.id, kind, title: hit.title || '', icon: hit.icon || '',
  });
  let added = [];
  let refused = null;
  try {
    const fixed = await invoke('fix_dependencies', { instance: instanceId });
    added = listOf(fixed?.added);
  } catch (error) {
    // A fixer that another job keeps out is worth a word, as the mods it
    // needs may be missing; other failures are left: what the mod needs is
    // checked again before Play.
    if (errorText(error) === BUSY_REFUSAL) refused = error;
  }
  return { files: listOf(files), added, refused };
}

async function installContent(hit, instanceId, kind) {
  const { files, added, refused } = await installAndFix(hit, instanceId, kind);
  toast(installedText(hit.title || '', files, added), { kind: 'good' });
  if (refused) fail(refused);
  if (instanceId === mods.instance) await loadInstalled();
}

// One install per project at a time; hit {source, id, title, icon}.
export async function installProject(hit) {
  const key = installKey(hit.source, hit.id);
  if (mods.installing.has(key) || refusal()) return;
  const kind = mods.kind;
  const instanceId = mods.instance;
  mods.installing.add(key);
  redrawInstalls();
  try {
    if (kind === 'modpack') await installPack(hit);
    else await installContent(hit, instanceId, kind);
  } catch (error) {
    fail(error);
  } finally {
    mods.installing.delete(key);
    redrawInstalls();
  }
}

function redrawInstalls() {
  if (state.view === 'mods') renderMods();
  hooks.renderProject();
}

// Installs this page did not start (it started again while they ran) show as
// installing, so no second install of one runs, until list_installs no
// longer names them: asked at start and again when their instance's jobs
// change, one ask at a time, and once more for a change heard meanwhile.
const asks = { running: false, again: false };

async function askInstalls(adopt) {
  asks.running = true;
  let list = null;
  try {
    list = listOf(await invoke('list_installs'));
  } catch {
    list = null;
  }
  asks.running = false;
  if (list) await takeInstalls(list, adopt);
  if (asks.again) {
    asks.again = false;
    await askInstalls(false);
  }
}

async function takeInstalls(list, adopt) {
  const named = new Map(list.map((install) => [installKey(install.source, install.project), install.instance]));
  if (adopt) {
    for (const [key, instance] of named) {
      if (mods.installing.has(key)) continue;
      mods.adopted.set(key, instance);
      mods.installing.add(key);
    }
  }
  const ended = [];
  for (const [key, instance] of mods.adopted) {
    if (named.has(key)) continue;
    mods.adopted.delete(key);
    mods.installing.delete(key);
    ended.push(instance);
  }
  redrawInstalls();
  if (ended.includes(mods.instance)) {
    await loadInstalled();
    redrawInstalls();
  }
}

export function resumeInstalls() {
  return askInstalls(true);
}

function jobsChanged(id) {
  if (asks.running) asks.again = true;
  else if ([...mods.adopted.values()].includes(id)) askInstalls(false);
}

// ---- entering and wiring ----

// The page follows the play view's selection whenever that changed (the
// instance dialog's "Add content" selects its instance, then comes here).
export async function enterMods() {
  if (state.selected !== mods.followed || !findInstance(mods.instance)) {
    mods.followed = state.selected;
    const selected = findInstance(state.selected) || state.instances[0] || null;
    mods.instance = selected ? selected.id : null;
  }
  renderMods();
  // Read afresh: the instance dialog may have changed the content meanwhile.
  await loadInstalled();
  if (mods.tab === 'installed') enterInstalled();
  else if (mods.searchedFor !== searchKey()) search();
  else renderMods();
}

// The Installed tab of the followed instance, searched for query among the
// content of kind (find's content items and "Check for mod updates").
export function showInstalled(query = '', kind = 'mod') {
  mods.tab = 'installed';
  mods.kind = KINDS.some((k) => k.id === kind) ? kind : 'mod';
  mods.query = query;
  byId('mods-search').value = query;
  clearTimeout(typingTimer);
  if (state.view === 'mods') enterMods();
  else hooks.showView('mods');
}

// After something else changed the instance's content.
export async function contentChanged(id) {
  if (id !== mods.instance) return;
  await loadInstalled();
}

export function wireMods() {
  hooks.renderMods = renderMods;
  watchJobs(jobsChanged);
  mods.source = state.modSource || 'modrinth';
  byId('mods-sort').replaceChildren(...SORTS.map(([value, label]) => el('option', { text: label, attrs: { value } })));
  byId('mods-kinds').replaceChildren(...KINDS.map((k) => el('button', {
    class: 'chip', text: k.label, attrs: { type: 'button', 'aria-pressed': 'false' }, data: { kind: k.id },
    on: { click: () => setKind(k.id) },
  })));
  for (const button of byId('mods-tabs').querySelectorAll('[data-tab]')) {
    button.addEventListener('click', () => setTab(button.dataset.tab));
  }
  for (const button of byId('mods-source').querySelectorAll('[data-source]')) {
    button.addEventListener('click', () => setSource(button.dataset.source));
  }
  byId('mods-instance').addEventListener('change', (event) => setInstance(event.target.value));
  byId('mods-search').addEventListener('input', typed);
  byId('mods-sort').addEventListener('change', (event) => {
    mods.sort = event.target.value;
    startOver();
  });
  byId('mods-more').addEventListener('click', () => search({ more: true }));
  byId('mods-refusal-action').addEventListener('click', () => {
    const why = refusal();
    if (why) why.run();
  });
  byId('mods-folder').addEventListener('click', () => {
    const instance = modsInstance();
    if (!instance || mods.kind === 'modpack') return;
    invoke('open_instance_folder', { id: instance.id, sub: kindOf(mods.kind).folder }).catch(fail);
  });
  wireInstalled();
}
