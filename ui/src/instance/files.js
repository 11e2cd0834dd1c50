// The Files tab: the game directory one folder at a time, breadcrumbs back
// up, and the folder shown opened in the file manager.
import { errorText, invoke } from '../bridge.js';
import { el, icon } from '../dom.js';
import { byteSize, listOf, timeAgo } from '../format.js';
import { fail } from '../toast.js';
import { instanceName } from '../state.js';
import { ticketed } from './session.js';

function tabState(s) {
  s.tabs.files ||= { rel: '' };
  return s.tabs.files;
}

const join = (rel, name) => (rel ? `${rel}/${name}` : name);

function crumbs(s, rel, go) {
  const parts = rel ? rel.split('/') : [];
  const nodes = [el('button', { class: 'crumb', text: instanceName(s.id), attrs: { type: 'button', 'aria-current': parts.length ? false : 'location' }, on: { click: () => go('') } })];
  parts.forEach((part, at) => {
    const to = parts.slice(0, at + 1).join('/');
    nodes.push(el('span', { class: 'crumb-gap', text: '/', attrs: { 'aria-hidden': 'true' } }),
      el('button', { class: 'crumb', text: part, attrs: { type: 'button', 'aria-current': at === parts.length - 1 ? 'location' : false }, on: { click: () => go(to) } }));
  });
  return nodes;
}

function entryRow(entry, rel, go) {
  const name = String(entry.name ?? '');
  if (entry.dir) {
    return el('button', { class: 'file-row folder', attrs: { type: 'button' }, on: { click: () => go(join(rel, name)) } },
      icon('folder'), el('span', { class: 'file-name', text: name }));
  }
  return el('div', { class: 'file-row' },
    el('span', { class: 'file-name', text: name }),
    el('span', { class: 'file-size', text: byteSize(Number(entry.size) || 0) }),
    el('span', { class: 'file-age', text: entry.modified ? timeAgo(Number(entry.modified) * 1000) : '' }));
}

export function drawFiles(s, body) {
  const st = tabState(s);
  const nav = el('nav', { class: 'crumbs', attrs: { 'aria-label': 'Folder' } });
  const list = el('div', { class: 'file-list' });
  const open = el('button', {
    class: 'button ghost files-open', text: 'Open in the file manager', attrs: { type: 'button' },
    on: { click: () => invoke('open_dir', { instance: s.id, rel: st.rel }).catch(fail) },
  });
  body.append(el('div', { class: 'files-tools' }, nav, open), list);

  const go = async (rel) => {
    st.rel = rel;
    const current = ticketed(s, st);
    nav.replaceChildren(...crumbs(s, rel, go));
    let entries;
    try {
      entries = await invoke('list_dir', { instance: s.id, rel });
    } catch (error) {
      if (!current()) return;
      // A folder that fails sends the player back to the top.
      st.rel = '';
      nav.replaceChildren(...crumbs(s, '', go));
      list.replaceChildren(el('p', { class: 'form-error files-error', text: errorText(error) }),
        el('button', { class: 'button ghost files-top', text: 'Back to the top', attrs: { type: 'button' }, on: { click: () => go('') } }));
      return;
    }
    if (!current()) return;
    list.replaceChildren(...listOf(entries).map((entry) => entryRow(entry, rel, go)));
  };
  go(st.rel);
}
