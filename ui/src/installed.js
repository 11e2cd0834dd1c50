// The mods page's Installed tab: the instance's content of one kind, its
// search and filters, the look for newer versions, switching and removing,
// and the review that applies updates.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, picture } from './dom.js';
import { closeDialog, openDialog, wireDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { findInstance, hooks, state } from './state.js';
import { mods, modsInstance } from './modstate.js';
import { isOn, matches, removeItem, titleOf, toggleItem } from './contentrow.js';
import { newest } from './newest.js';

const FILTERS = [['all', 'All'], ['on', 'On'], ['off', 'Off'], ['updates', 'Updates']];
const CATALOGUES = new Set(['modrinth', 'curseforge']);
const RUNNING = 'Close Minecraft first: its mods are in use while it runs.';
const BIG_NOTE = 'A big update is a new main version of a mod (2.x to 3.x): its settings, or worlds made with it, may need a look afterwards.';

const tab = {
  filter: 'all',
  // file name -> {file, kind, version, from, changelog, big}, for `updatesFor`
  updates: new Map(),
  updatesFor: null,
  checking: false,
  checkFailed: false,
  checks: newest(),
  // only the newest list_mods answer is drawn: a list asked before a check
  // must not put back what the check has since identified
  lists: newest(),
  // the file names being updated; one set at a time
  updating: new Set(),
  // files unticked in the open review
  unticked: new Set(),
};

export async function loadInstalled() {
  const id = mods.instance;
  if (!id) {
    mods.installed = [];
    mods.installedFor = null;
    return;
  }
  const current = tab.lists.next();
  let list = [];
  try {
    const answer = await invoke('list_mods', { instance: id });
    list = listOf(answer);
  } catch (error) {
    if (mods.tab === 'installed' && id === mods.instance && current()) fail(error);
  }
  if (id !== mods.instance || !current()) return;
  mods.installed = list;
  mods.installedFor = id;
  if (state.view === 'mods') hooks.renderMods();
}

function pendingFor(item) {
  return tab.updatesFor === mods.instance ? tab.updates.get(item.file) || null : null;
}

const FILTER_TESTS = {
  all: () => true,
  on: isOn,
  off: (item) => !isOn(item),
  updates: (item) => Boolean(pendingFor(item)),
};

function searched() {
  return mods.installed.filter((item) => item.kind === mods.kind && matches(item, mods.query));
}

// The updates of the files the tab lists, in the list's order: the status
// line, "Update all", the Updates chip and the review count the same files,
// and a file the check named but the list no longer holds is none of them.
function pendingUpdates() {
  if (tab.updatesFor !== mods.instance) return [];
  return mods.installed.filter((item) => item.kind === mods.kind).map(pendingFor).filter(Boolean);
}

// ---- the look for newer versions ----

async function checkUpdates({ manual = false } = {}) {
  const id = mods.instance;
  if (!id) return;
  const current = tab.checks.next();
  tab.updatesFor = id;
  tab.updates = new Map();
  tab.checking = true;
  tab.checkFailed = false;
  renderInstalled();
  let found = null;
  try {
    const answer = await invoke('check_updates', { instance: id });
    found = listOf(answer);
  } catch {
    found = null;
  }
  if (!current()) return;
  tab.checking = false;
  tab.checkFailed = found === null;
  for (const update of found || []) tab.updates.set(update.file, update);
  if (manual && found && !found.length) toast('Everything is up to date.');
  if (state.view === 'mods' && mods.tab === 'installed') renderInstalled();
  // The check names the files it identified in the instance's content.json,
  // but its answer does not say whether it did: the list is read again after
  // every check that went through, for the rows and the hits' marks.
  if (found && id === mods.instance) await loadInstalled();
}

export function enterInstalled() {
  hooks.renderMods();
  if (mods.kind !== 'modpack' && mods.instance && tab.updatesFor !== mods.instance) checkUpdates();
}

function statusLine() {
  if (tab.updatesFor !== mods.instance) return '';
  if (tab.checking) return 'Checking Modrinth for newer versions';
  if (tab.checkFailed) return "Couldn't check for updates just now.";
  const n = pendingUpdates().length;
  if (!n) return 'Everything is up to date.';
  const instance = modsInstance();
  return `${n} ${n === 1 ? 'update' : 'updates'} for ${instance ? instance.version : ''}`;
}

function renderHead() {
  byId('updates-status').textContent = statusLine();
  const button = byId('updates-button');
  const n = pendingUpdates().length;
  button.hidden = mods.kind === 'modpack' || !mods.instance;
  button.textContent = n ? `Update all ${n}` : 'Check for updates';
  button.disabled = tab.checking || tab.updating.size > 0;
}

function renderFilters(items) {
  byId('installed-filters').replaceChildren(...FILTERS.map(([id, label]) => el('button', {
    class: 'chip',
    attrs: { type: 'button', 'aria-pressed': String(tab.filter === id) },
    data: { filter: id },
    on: { click: () => { tab.filter = id; renderInstalled(); } },
  }, label, ' ', el('span', { class: 'chip-count', text: items.filter(FILTER_TESTS[id]).length }))));
}

// ---- one row ----

function versionsArgs(item) {
  return {
    instance: mods.instance, source: item.source, project: item.project, kind: item.kind,
    current: item.version || '', title: titleOf(item), icon: item.icon || '', crashed: false,
  };
}

async function toggle(item) {
  await toggleItem(mods.instance, item);
  await loadInstalled();
}

async function remove(item) {
  if (await removeItem(mods.instance, item)) await loadInstalled();
}

function titleLink(item) {
  const title = titleOf(item);
  if (!CATALOGUES.has(item.source) || !item.project) return el('span', { class: 'item-title', text: title });
  return el('button', {
    class: 'item-title link', text: title, attrs: { type: 'button' },
    on: { click: () => hooks.openProject({ source: item.source, id: item.project, title, icon: item.icon || '' }) },
  });
}

function row(item) {
  const update = pendingFor(item);
  const busy = tab.updating.size > 0;
  const tools = [];
  if (update) {
    tools.push(el('button', {
      class: 'button primary', text: 'Update', attrs: { type: 'button', disabled: busy },
      on: { click: () => applyUpdates([item.file]) },
    }));
  }
  if (CATALOGUES.has(item.source) && item.project) {
    tools.push(el('button', {
      class: 'button ghost item-versions', text: 'Versions', attrs: { type: 'button' },
      on: { click: () => hooks.openVersions(versionsArgs(item), () => loadInstalled()) },
    }));
  }
  if (item.kind === 'mod') {
    tools.push(el('input', {
      class: 'switch',
      attrs: { type: 'checkbox', role: 'switch', checked: isOn(item), 'aria-label': `${titleOf(item)} on` },
      on: { change: () => toggle(item) },
    }));
  }
  tools.push(el('button', {
    class: 'icon-button item-remove', text: '×', attrs: { type: 'button', title: 'Remove', 'aria-label': 'Remove' },
    on: { click: () => remove(item) },
  }));
  return el('div', { class: `item${isOn(item) ? '' : ' off'}`, data: { file: item.file } },
    picture(item.icon, titleOf(item), 'item-icon'),
    el('div', { class: 'item-lines' },
      el('div', { class: 'item-top' }, titleLink(item),
        el('span', { class: 'item-version', text: item.version || '' }),
        update && update.big ? el('span', { class: 'tag big', text: 'Big update' }) : null),
      el('p', { class: 'item-description', text: item.description || '' }),
      item.authors ? el('p', { class: 'item-authors', text: item.authors }) : null,
      update && update.changelog ? el('details', { class: 'item-notes' },
        el('summary', { text: 'Release notes' }),
        el('p', { class: 'notes-text', text: update.changelog })) : null),
    el('div', { class: 'item-tools' }, ...tools));
}

export function renderInstalled() {
  if (state.view !== 'mods' || mods.tab !== 'installed') return;
  renderHead();
  const items = searched();
  renderFilters(items);
  const shown = items.filter(FILTER_TESTS[tab.filter]);
  byId('installed-list').replaceChildren(...shown.map(row));
  const empty = byId('installed-empty');
  empty.hidden = shown.length > 0;
  empty.textContent = items.length ? 'Nothing matches.' : 'Nothing installed yet.';
}

// ---- applying updates ----

async function applyUpdates(files) {
  const id = mods.instance;
  if (!files.length || tab.updating.size) return;
  const instance = findInstance(id);
  if (instance && instance.running) {
    toast(RUNNING, { kind: 'bad' });
    return;
  }
  for (const file of files) tab.updating.add(file);
  renderInstalled();
  renderReview();
  try {
    const n = Number(await invoke('update_mods', { instance: id, files })) || 0;
    closeDialog(byId('review'));
    toast(n === 1 ? 'Updated 1 file to its newest version.' : `Updated ${n} files to their newest versions.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  } finally {
    tab.updating.clear();
  }
  await loadInstalled();
  if (id === mods.instance) await checkUpdates();
  renderReview();
}

function ticked() {
  return pendingUpdates().filter((update) => !tab.unticked.has(update.file));
}

function reviewRow(update) {
  const item = mods.installed.find((i) => i.file === update.file);
  const title = item ? titleOf(item) : update.file;
  return el('label', { class: 'review-row', data: { file: update.file } },
    el('input', {
      attrs: { type: 'checkbox', checked: !tab.unticked.has(update.file) },
      on: {
        change: (event) => {
          if (event.target.checked) tab.unticked.delete(update.file);
          else tab.unticked.add(update.file);
          renderReview();
        },
      },
    }),
    el('span', { class: 'review-lines' },
      el('span', { class: 'review-title', text: title }),
      el('span', { class: 'review-versions', text: `${update.from || ''} → ${update.version || ''}` }),
      update.big ? el('span', { class: 'tag big', text: 'Big update' }) : null,
      update.changelog ? el('span', { class: 'notes-text', text: update.changelog }) : null));
}

function renderReview() {
  const list = byId('review-list');
  const rows = pendingUpdates();
  // Ticks change in place; the rows are drawn when the review opens.
  if (list.childElementCount !== rows.length) list.replaceChildren(...rows.map(reviewRow));
  const chosen = ticked();
  const go = byId('review-go');
  go.textContent = chosen.length ? `Update ${chosen.length}` : 'Nothing ticked';
  go.disabled = !chosen.length || tab.updating.size > 0;
  const big = byId('review-big');
  big.hidden = !chosen.some((update) => update.big);
  big.textContent = BIG_NOTE;
}

function openReview() {
  tab.unticked = new Set();
  byId('review-list').replaceChildren(...pendingUpdates().map(reviewRow));
  renderReview();
  openDialog(byId('review'));
}

export function wireInstalled() {
  byId('updates-button').addEventListener('click', () => {
    if (pendingUpdates().length) openReview();
    else checkUpdates({ manual: true });
  });
  wireDialog(byId('review'));
  byId('review-close').addEventListener('click', () => closeDialog(byId('review')));
  byId('review-go').addEventListener('click', () => applyUpdates(ticked().map((update) => update.file)));
}
