// The project page: one catalogue project with its install button, versions,
// gallery and light box, and its cleaned description.
import { errorText, invoke } from './bridge.js';
import { byId, el, isPictureAddress, picture } from './dom.js';
import { closeDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { listOf, timeAgo } from './format.js';
import { fail } from './toast.js';
import { hooks } from './state.js';
import { describe } from './describe.js';
import { SOURCES, categoryLabel, compactCount, installProject, refusal } from './mods.js';
import { installKey, isInstalled, mods, modsInstance } from './modstate.js';
import { newest } from './newest.js';

const SIDES = { required: 'Needed', optional: 'Optional', unsupported: 'Not needed' };

// The page shown: {hit, page, error}; closing drops the opening's answer.
const shown = { hit: null, page: null, error: null, openings: newest(), kind: 'mod' };

const isHttps = (url) => typeof url === 'string' && url.startsWith('https://');

function openAddress(url) {
  if (url) invoke('open_url', { url }).catch(fail);
}

function installButton(page) {
  const pack = shown.kind === 'modpack';
  const key = installKey(page.source, page.id);
  const installing = mods.installing.has(key);
  const done = !pack && isInstalled(page.source, page.id);
  const instance = modsInstance();
  let label = pack ? 'Install as instance' : `Install to ${instance ? instance.name || instance.id : ''}`;
  if (done) label = 'Installed';
  if (installing) label = 'Installing';
  return el('button', {
    class: 'button primary', text: label, attrs: { type: 'button', id: 'project-install', disabled: installing || done || Boolean(refusal()) },
    on: { click: () => installProject({ source: page.source, id: page.id, title: page.title, icon: page.icon }) },
  });
}

function versionsButton(page) {
  if (shown.kind === 'modpack' || !modsInstance()) return null;
  const item = mods.installed.find((i) => i.source === page.source && i.project === page.id);
  return el('button', {
    class: 'button ghost', text: 'Versions', attrs: { type: 'button', id: 'project-versions' },
    on: {
      click: () => hooks.openVersions({
        instance: mods.instance, source: page.source, project: page.id, kind: shown.kind,
        current: item ? item.version || '' : '', title: page.title, icon: page.icon || '', crashed: false,
      }, () => {}),
    },
  });
}

function numbers(page) {
  const likes = page.source === 'curseforge' ? 'likes' : 'followers';
  const facts = [`${compactCount(page.downloads)} downloads`, `${compactCount(page.follows)} ${likes}`];
  const updated = Date.parse(page.updated);
  if (!Number.isNaN(updated)) facts.push(`Updated ${timeAgo(updated)}`);
  if (page.license) facts.push(page.license);
  return el('p', { class: 'project-facts' }, ...facts.map((f) => el('span', { text: f })));
}

function sides(page) {
  const parts = [];
  if (SIDES[page.client]) parts.push(`Client: ${SIDES[page.client]}`);
  if (SIDES[page.server]) parts.push(`Server: ${SIDES[page.server]}`);
  return parts.length ? el('p', { class: 'project-sides' }, ...parts.map((p) => el('span', { text: p }))) : null;
}

function galleryPicture(url, className) {
  const img = el('img', { class: className, attrs: { alt: '', loading: 'lazy', decoding: 'async' } });
  img.referrerPolicy = 'no-referrer';
  img.src = url;
  return img;
}

function gallery(page) {
  const pictures = listOf(page.gallery).filter((g) => isHttps(g.url));
  if (!pictures.length) return null;
  return el('div', { class: 'project-gallery' }, ...pictures.map((g) => {
    const picture = galleryPicture(g.url, 'gallery-picture');
    const button = el('button', {
      class: 'gallery-item', attrs: { type: 'button', title: g.title || '', 'aria-label': g.title || 'Picture' },
      on: { click: () => openLightbox(g) },
    }, picture);
    // A picture that cannot load leaves no empty frame behind.
    picture.addEventListener('error', () => { button.hidden = true; }, { once: true });
    return button;
  }));
}

function links(page) {
  const list = listOf(page.links).filter((l) => isHttps(l.url));
  return list.length ? el('div', { class: 'project-links' }, ...list.map((l) => el('button', {
    class: 'button ghost', text: l.label, attrs: { type: 'button' }, on: { click: () => openAddress(l.url) },
  }))) : null;
}

function renderPage(page) {
  const categories = listOf(page.categories);
  const sourceName = SOURCES[page.source] || 'Modrinth';
  return [
    el('header', { class: 'project-head' },
      picture(isPictureAddress(page.icon) ? page.icon : '', page.title, 'project-icon'),
      el('div', { class: 'project-titles' },
        el('h2', { text: page.title || '', attrs: { id: 'project-title' } }),
        page.authors ? el('p', { class: 'project-authors', text: `by ${page.authors}` }) : null,
        numbers(page))),
    el('div', { class: 'project-actions' },
      installButton(page),
      versionsButton(page),
      isHttps(page.url) ? el('button', {
        class: 'button ghost', text: sourceName, attrs: { type: 'button', id: 'project-site' },
        on: { click: () => openAddress(page.url) },
      }) : null),
    el('p', { class: 'project-summary', text: page.summary || '' }),
    categories.length ? el('div', { class: 'project-categories' },
      ...categories.map((c) => el('span', { class: 'tag', text: categoryLabel(c) }))) : null,
    sides(page),
    gallery(page),
    links(page),
    el('div', { class: 'project-body', attrs: { id: 'project-body' } }, describe(page.body, page.markdown === true)),
  ];
}

export function renderProject() {
  if (!isOpen(byId('project'))) return;
  const box = byId('project-content');
  if (shown.error !== null) {
    box.replaceChildren(el('p', { class: 'form-error', text: shown.error }));
  } else if (!shown.page) {
    box.replaceChildren(el('p', { class: 'project-loading', text: shown.hit.title || '' }));
  } else {
    box.replaceChildren(...renderPage(shown.page).filter(Boolean));
  }
}

// hit: {source, id, title, icon}
export async function openProject(hit) {
  const current = shown.openings.next();
  Object.assign(shown, { hit, page: null, error: null, kind: mods.kind });
  openDialog(byId('project'));
  renderProject();
  try {
    const page = await invoke('project_details', { source: hit.source, id: hit.id });
    if (!current()) return;
    shown.page = page || {};
  } catch (error) {
    if (!current()) return;
    shown.error = errorText(error);
  }
  renderProject();
}

function closeProject() {
  shown.openings.drop();
  closeDialog(byId('project'));
}

function openLightbox(item) {
  if (!isHttps(item.full || item.url)) return;
  byId('lightbox-frame').replaceChildren(galleryPicture(isHttps(item.full) ? item.full : item.url, 'lightbox-picture'));
  byId('lightbox-caption').textContent = item.title || '';
  openDialog(byId('lightbox'));
}

export function wireProject() {
  wireDialog(byId('project'), { onClose: () => shown.openings.drop() });
  byId('project-close').addEventListener('click', closeProject);
  const lightbox = byId('lightbox');
  wireDialog(lightbox);
  lightbox.addEventListener('click', () => closeDialog(lightbox));
}
