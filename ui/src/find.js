// Find (Ctrl+K): one box over everything. The index holds instances, Play,
// worlds and servers, installed content, friends, pages, settings rows and
// actions, in that order; typed words filter it and a score orders it.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el } from './dom.js';
import { closeDialog, closeOpenDialogs, isOpen, openDialog, wireDialog } from './dialogs.js';
import { fail } from './toast.js';
import { hooks, state } from './state.js';
import { selectInstance, selectedInstance, versionLine } from './instances.js';
import { worldsWork } from './jump.js';
import { friendList } from './friends.js';
import { newest } from './newest.js';
import { playWaitsFor, waitingTitle } from './jobs.js';

export const MOST_ITEMS = 40;
export const MOST_INSTANCES = 12;
const NOTE_LENGTH = 90;

const PAGES = [['play', 'Play'], ['mods', 'Mods'], ['skins', 'Skins'], ['cosmetics', 'Cosmetics'],
  ['screenshots', 'Screenshots'], ['settings', 'Settings']];
const CONTENT_KINDS = { mod: 'Mod', resourcepack: 'Resource pack', shader: 'Shader pack' };

const find = {
  openings: newest(), // older lookups no longer redraw
  recents: new Map(), // instance id -> {worlds, servers}, for the page's life
  asked: new Set(), // instances whose recents were asked for (answered or not)
  mods: new Map(), // instance id -> installed items, asked at each opening
  shown: [],
  active: 0,
};

const item = (kind, label, description, run) => ({ kind, label: String(label), description: String(description || ''), run });

// A Play into the instance, or, while something holds it, an item that says
// what Play waits for and does nothing.
function playItem(kind, label, description, instance, quick) {
  const waits = playWaitsFor(instance.id);
  if (!waits) return item(kind, label, description, () => hooks.play(instance.id, quick));
  return item(kind, label, waitingTitle('Play', waits), null);
}

// As its card does: selected, on the play view, its dialog open.
function openInstance(id) {
  selectInstance(id);
  hooks.showView('play');
  hooks.renderPlay();
  hooks.openInstanceDialog(id);
}

function openInstalled(id, query, kind) {
  selectInstance(id);
  hooks.openInstalled(id, query, kind);
}

function contentItems(instance) {
  const items = find.mods.get(instance.id) || [];
  return items.filter((m) => CONTENT_KINDS[m.kind]).map((m) => {
    const title = m.title || m.file;
    return item(CONTENT_KINDS[m.kind], title, instance.name || instance.id, () => openInstalled(instance.id, title, m.kind));
  });
}

function recentItems(instance) {
  const recents = find.recents.get(instance.id);
  if (!recents) return [];
  const name = instance.name || instance.id;
  const worlds = worldsWork(instance.version) ? listOf(recents.worlds) : [];
  const servers = listOf(recents.servers);
  return [
    ...worlds.map((w) => playItem('World', w.id, name, instance, { world: w.id })),
    ...servers.map((s) => playItem('Server', s.name || s.address, `${name} · ${s.address}`, instance, { server: s.address })),
  ];
}

function settingItems() {
  const rows = Array.from(document.querySelectorAll('#settings-body .group > .row')).filter((row) => !row.hidden);
  return rows.map((row) => {
    const label = row.querySelector('.row-label');
    const note = row.querySelector('.row-note');
    // The label's own words, not the value shown beside them ("4 GB").
    const words = label ? Array.from(label.childNodes).filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('') : '';
    return item('Setting', words.trim(), note ? note.textContent.trim().slice(0, NOTE_LENGTH) : '', () => {
      hooks.showView('settings');
      row.scrollIntoView({ block: 'center' });
      const control = row.querySelector('input, button, select');
      if (control) control.focus();
    });
  });
}

function actionItems() {
  const selected = selectedInstance();
  return [
    item('Action', 'New instance', '', () => hooks.openNewInstance()),
    item('Action', 'From other launchers', '', () => hooks.openOtherLaunchers()),
    item('Action', 'Join with a code', '', () => hooks.openJoin()),
    item('Action', 'Party', '', () => hooks.openParty()),
    item('Action', 'Add a friend', '', () => hooks.openFriends({ focusAdd: true })),
    selected ? item('Action', 'Check for mod updates', selected.name || selected.id, () => hooks.checkModUpdates(selected.id)) : null,
    item('Action', 'Open the launcher folder', '', () => invoke('open_data_folder').catch(fail)),
  ].filter(Boolean);
}

export function buildIndex() {
  const instances = state.instances;
  return [
    ...instances.map((i) => item('Instance', i.name || i.id, versionLine(i), () => openInstance(i.id))),
    ...instances.filter((i) => !i.running).map((i) => playItem('Play', `Play ${i.name || i.id}`, versionLine(i), i, null)),
    ...instances.flatMap(recentItems),
    ...instances.flatMap(contentItems),
    ...friendList().map((f) => item('Friend', f.name || '', f.online ? f.version : '', () => hooks.openFriends())),
    ...PAGES.map(([view, label]) => item('Page', label, '', () => hooks.showView(view))),
    ...settingItems(),
    ...actionItems(),
  ];
}

// 0 the label is the query, 1 it begins with it, 2 one of its words begins
// with the first typed word, 3 anything else; settings rank half a step lower.
export function score(entry, query, words) {
  const label = entry.label.toLowerCase();
  let points = 3;
  if (label === query) points = 0;
  else if (label.startsWith(query)) points = 1;
  else if (label.split(/\s+/).some((word) => word.startsWith(words[0]))) points = 2;
  return entry.kind === 'Setting' ? points + 0.5 : points;
}

export function matches(index, typed) {
  const query = typed.trim().toLowerCase();
  if (!query) return index.filter((e) => e.kind === 'Play' || e.kind === 'Page' || e.kind === 'Action').slice(0, MOST_ITEMS);
  const words = query.split(/\s+/);
  return index
    .filter((e) => {
      const text = `${e.label} ${e.description} ${e.kind}`.toLowerCase();
      return words.every((word) => text.includes(word));
    })
    .map((e, order) => ({ e, order, points: score(e, query, words) }))
    .sort((a, b) => a.points - b.points || a.order - b.order)
    .slice(0, MOST_ITEMS)
    .map((scored) => scored.e);
}

function draw() {
  const typed = byId('find-input').value;
  find.shown = matches(buildIndex(), typed);
  find.active = Math.min(find.active, Math.max(0, find.shown.length - 1));
  const list = byId('find-list');
  list.replaceChildren(...find.shown.map((entry, i) => el('li', {
    class: `find-item${i === find.active ? ' active' : ''}${entry.run ? '' : ' waiting'}`,
    attrs: { role: 'option', 'aria-selected': String(i === find.active), 'aria-disabled': entry.run ? null : 'true' },
    on: { click: () => runItem(i), mousemove: () => setActive(i) },
  },
  el('span', { class: 'find-label', text: entry.label }),
  entry.description ? el('span', { class: 'find-description', text: entry.description }) : null,
  el('span', { class: 'find-kind', text: entry.kind }))));
  const none = byId('find-none');
  none.hidden = Boolean(find.shown.length) || !typed.trim();
  none.textContent = `Nothing called "${typed.trim()}".`;
}

function setActive(i) {
  if (i === find.active) return;
  find.active = i;
  const items = byId('find-list').children;
  for (let n = 0; n < items.length; n += 1) {
    items[n].classList.toggle('active', n === i);
    items[n].setAttribute('aria-selected', String(n === i));
  }
  if (items[i]) items[i].scrollIntoView({ block: 'nearest' });
}

// Every open dialog but the console closes before the item runs.
function runItem(i) {
  const entry = find.shown[i];
  if (!entry || !entry.run) return;
  closeFind();
  closeOpenDialogs([byId('console')]);
  entry.run();
}

// Asked once per page; a failure is forgotten so that a later opening asks again.
async function askRecents(id) {
  find.asked.add(id);
  try {
    find.recents.set(id, (await invoke('recents', { instance: id })) || {});
  } catch {
    find.asked.delete(id);
  }
}

// Decoration only: a failed lookup leaves its part of the index empty.
async function lookUp(current) {
  const instances = state.instances.filter((i) => !i.dev).slice(0, MOST_INSTANCES);
  const redraw = () => { if (current() && isOpen(byId('find'))) draw(); };
  await Promise.all(instances.flatMap((instance) => [
    find.asked.has(instance.id) ? null : askRecents(instance.id).then(redraw),
    invoke('list_mods', { instance: instance.id }).then((answer) => {
      find.mods.set(instance.id, listOf(answer));
      redraw();
    }, () => {}),
  ]));
}

export function openFind() {
  const dialog = byId('find');
  if (isOpen(dialog)) return;
  const current = find.openings.next();
  byId('find-input').value = '';
  find.active = 0;
  openDialog(dialog);
  draw();
  byId('find-input').focus();
  lookUp(current);
}

// Redrawn while open as the jobs on the instances come and go.
export function renderFind() {
  if (isOpen(byId('find'))) draw();
}

function closeFind() {
  find.openings.drop();
  closeDialog(byId('find'));
}

function onKey(event) {
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    if (!find.shown.length) return;
    const step = event.key === 'ArrowDown' ? 1 : -1;
    setActive((find.active + step + find.shown.length) % find.shown.length);
  } else if (event.key === 'Enter') {
    event.preventDefault();
    runItem(find.active);
  } else if (event.key === 'Escape') {
    // The search field would only clear itself first.
    event.preventDefault();
    closeFind();
  }
}

export function wireFind() {
  const dialog = byId('find');
  wireDialog(dialog, { onClose: () => find.openings.drop() });
  // A click on the backdrop lands on the dialog itself.
  dialog.addEventListener('click', (event) => { if (event.target === dialog) closeFind(); });
  byId('find-input').addEventListener('input', () => { find.active = 0; draw(); });
  byId('find-input').addEventListener('keydown', onKey);
  byId('find-button').addEventListener('click', openFind);
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'k') {
      event.preventDefault();
      if (isOpen(dialog)) byId('find-input').focus();
      else openFind();
    }
  });
}
