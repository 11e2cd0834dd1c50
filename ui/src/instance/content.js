// The Content tab: everything installed in the instance (mods, resource
// packs, shaders and the worlds' data packs) in one list with a search, a
// sort and a chip per kind, 20 rows a page. Each row is switched and removed
// by its own kind's command.
import { invoke } from '../bridge.js';
import { listOf } from '../format.js';
import { el, icon, picture } from '../dom.js';
import { hooks } from '../state.js';
import { isOn, matches, removeItem, titleOf, toggleItem } from '../contentrow.js';
import { selectInstance } from '../instances.js';
import { alive, closeInstance } from './session.js';
import { packBanner } from './pack.js';

export const PAGE_ROWS = 20;

const NOTHING_INSTALLED = 'Nothing installed yet.';
const NOTHING_MATCHES = 'Nothing matches.';

const KINDS = [
  { id: 'all', label: 'All' },
  { id: 'mod', label: 'Mods', one: 'Mod' },
  { id: 'resourcepack', label: 'Resource packs', one: 'Resource pack' },
  { id: 'shader', label: 'Shaders', one: 'Shader' },
  { id: 'datapack', label: 'Data packs', one: 'Data pack' },
];

const SORTS = [
  { id: 'az', label: 'Name (A-Z)' },
  { id: 'za', label: 'Name (Z-A)' },
  { id: 'on', label: 'Switched on first' },
];

const text = (value) => (value == null ? '' : String(value));

function tabState(s) {
  s.tabs.content ||= { query: '', sort: 'az', kind: 'all', page: 1, busy: new Set(), nodes: null };
  return s.tabs.content;
}

// Both lists at once; a list that fails gives none. The newest load wins.
export async function loadContent(s) {
  const current = s.contentLoads.next();
  const read = (call) => call.then(listOf, () => []);
  const [mods, packs] = await Promise.all([
    read(invoke('list_mods', { instance: s.id })),
    read(invoke('list_datapacks', { instance: s.id })),
  ]);
  if (!alive(s) || !current()) return;
  s.items = [...mods, ...packs];
  s.loaded = true;
  if (s.tab === 'content') renderContent(s);
}

const byName = (a, b) => titleOf(a).localeCompare(titleOf(b), 'en', { sensitivity: 'base' });

function sorted(items, sort) {
  const list = [...items];
  if (sort === 'za') return list.sort((a, b) => byName(b, a));
  if (sort === 'on') return list.sort((a, b) => (Number(isOn(b)) - Number(isOn(a))) || byName(a, b));
  return list.sort(byName);
}

// The pages a pager shows: the first, the last, the current one and its
// neighbours, with "…" in each gap.
export function pageMarks(page, pages) {
  const shown = [...new Set([1, page - 1, page, page + 1, pages])].filter((p) => p >= 1 && p <= pages).sort((a, b) => a - b);
  const marks = [];
  let last = 0;
  for (const p of shown) {
    if (last && p - last > 1) marks.push('…');
    marks.push(p);
    last = p;
  }
  return marks;
}

async function toggle(s, item) {
  const st = tabState(s);
  st.busy.add(item.file);
  if (s.tab === 'content') renderContent(s);
  await toggleItem(s.id, item);
  st.busy.delete(item.file);
  await loadContent(s);
}

async function remove(s, item) {
  if (await removeItem(s.id, item, () => alive(s))) await loadContent(s);
}

function row(s, item) {
  const title = titleOf(item);
  const kind = KINDS.find((k) => k.id === item.kind);
  const line = [kind ? kind.one : text(item.kind), text(item.version)].filter(Boolean).join(' · ');
  return el('div', { class: `content-row${isOn(item) ? '' : ' off'}`, data: { file: text(item.file), kind: text(item.kind) } },
    picture(item.icon, title, 'content-icon'),
    el('div', { class: 'content-text' },
      el('span', { class: 'content-title', text: title }),
      el('span', { class: 'content-line', text: line }),
      item.description ? el('span', { class: 'content-description', text: text(item.description) }) : null,
      item.authors ? el('span', { class: 'content-authors', text: text(item.authors) }) : null),
    el('input', {
      class: 'switch content-switch',
      attrs: { type: 'checkbox', role: 'switch', 'aria-label': `${title} on`, checked: isOn(item), disabled: tabState(s).busy.has(item.file) },
      on: { change: () => toggle(s, item) },
    }),
    el('button', {
      class: 'icon-button content-remove',
      attrs: { type: 'button', title: `Remove ${title}`, 'aria-label': `Remove ${title}` },
      on: { click: () => remove(s, item) },
    }, icon('trash')));
}

function chips(s, shown) {
  const st = tabState(s);
  return KINDS.map((k) => el('button', {
    class: 'chip', data: { kind: k.id },
    attrs: { type: 'button', 'aria-pressed': String(st.kind === k.id) },
    on: { click: () => { st.kind = k.id; st.page = 1; renderContent(s); } },
  }, k.label, ' ', el('span', { class: 'chip-count', text: k.id === 'all' ? shown.length : shown.filter((i) => i.kind === k.id).length })));
}

function pager(s, pages) {
  const st = tabState(s);
  if (pages < 2) return [];
  return pageMarks(st.page, pages).map((mark) => (mark === '…'
    ? el('span', { class: 'pager-gap', text: '…' })
    : el('button', {
      class: 'chip pager-page', text: mark,
      attrs: { type: 'button', 'aria-current': mark === st.page ? 'page' : false },
      on: { click: () => { st.page = mark; renderContent(s); } },
    })));
}

// The banner, chips, rows and pager, from what is held; the search field
// and the sort stay as they are.
export function renderContent(s) {
  const st = tabState(s);
  if (!st.nodes) return;
  st.nodes.banner.replaceChildren(...[packBanner(s)].filter(Boolean));
  const shown = s.items.filter((item) => matches(item, st.query));
  const ofKind = sorted(st.kind === 'all' ? shown : shown.filter((item) => item.kind === st.kind), st.sort);
  const pages = Math.max(1, Math.ceil(ofKind.length / PAGE_ROWS));
  st.page = Math.min(Math.max(1, st.page), pages);
  st.nodes.chips.replaceChildren(...chips(s, shown));
  st.nodes.list.replaceChildren(...ofKind.slice((st.page - 1) * PAGE_ROWS, st.page * PAGE_ROWS).map((item) => row(s, item)));
  st.nodes.pager.replaceChildren(...pager(s, pages));
  // Said only once the lists answered: before that, nothing is known yet.
  st.nodes.empty.hidden = !s.loaded || ofKind.length > 0;
  st.nodes.empty.textContent = s.items.length ? NOTHING_MATCHES : NOTHING_INSTALLED;
}

function addContent(s) {
  selectInstance(s.id);
  closeInstance();
  hooks.renderPlay();
  hooks.showView('mods');
}

export function drawContent(s, body) {
  const st = tabState(s);
  const restart = (change) => (event) => { change(event.target.value); st.page = 1; renderContent(s); };
  st.nodes = {
    banner: el('div', { class: 'content-banner' }),
    chips: el('div', { class: 'filter content-chips', attrs: { role: 'group', 'aria-label': 'Show' } }),
    list: el('div', { class: 'content-list' }),
    pager: el('nav', { class: 'pager', attrs: { 'aria-label': 'Pages' } }),
    empty: el('p', { class: 'instance-empty content-empty', attrs: { hidden: true } }),
  };
  body.append(st.nodes.banner,
    el('div', { class: 'content-tools' },
      el('input', {
        class: 'field content-search',
        attrs: { type: 'search', placeholder: 'Search', 'aria-label': 'Search the content', value: st.query, spellcheck: 'false', autocomplete: 'off' },
        on: { input: restart((value) => { st.query = value; }) },
      }),
      el('select', { class: 'field content-sort', attrs: { 'aria-label': 'Sort' }, on: { change: restart((value) => { st.sort = value; }) } },
        SORTS.map((o) => el('option', { text: o.label, attrs: { value: o.id, selected: o.id === st.sort } }))),
      el('button', { class: 'button ghost content-add', text: 'Add content', attrs: { type: 'button' }, on: { click: () => addContent(s) } })),
    st.nodes.chips, st.nodes.list, st.nodes.empty, st.nodes.pager);
  renderContent(s);
}
