// The cosmetics page: the player on the 3D preview in the look being picked,
// capes, wings and hats from the catalogue with what can be worn, saving the
// look, emotes, and presets of a skin with a look.
import { errorText, invoke, invokeBytes } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, showLine } from './dom.js';
import { confirmDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { hooks, state } from './state.js';
import { clipAddress } from './backgrounds.js';
import { bytesOf, isPngAddress } from './skinpicture.js';
import { newest } from './newest.js';

/* global __CV_STORE_PAGE__ */
// The store's page, a setting of the build handed to the bundler.
const STORE_PAGE = typeof __CV_STORE_PAGE__ === 'string' ? __CV_STORE_PAGE__ : 'https://corvane.net/store';
const MANNEQUIN = 'cosmetics/mannequin.png';
const SLOTS = ['cape', 'wings', 'head'];
const EMPTY = { cape: null, wings: null, head: null };

const page = {
  catalog: null, // kept for the page's life
  saved: { ...EMPTY },
  picked: { ...EMPTY },
  owned: [],
  store: null,
  presets: [],
  emotes: [],
  skin: { address: MANNEQUIN, variant: 'classic' },
  tab: 'cape',
  collection: '',
  viewer: null,
  entries: newest(),
};

function signedIn() {
  return state.accounts.some((account) => account.selected);
}

function lookOf(value) {
  const look = {};
  for (const slot of SLOTS) look[slot] = value && typeof value[slot] === 'string' ? value[slot] : null;
  return look;
}

function sameLook(a, b) {
  return SLOTS.every((slot) => (a[slot] ?? null) === (b[slot] ?? null));
}

function items(slot) {
  const list = page.catalog && page.catalog[slot];
  return listOf(list);
}

function itemOf(slot, id) {
  return items(slot).find((item) => item.id === id) || null;
}

// ---- what can be worn ------------------------------------------------------

function storeEntry(store, slot, id) {
  const list = listOf(store?.items?.[slot]);
  return list.find((entry) => entry && entry.id === id) || null;
}

// A cape always; wings and hats when owned, free, or a goal that was reached.
export function wearable(slot, id, owned, store) {
  if (slot === 'cape') return true;
  if ((owned || []).some((entry) => entry && entry.slot === slot && entry.id === id)) return true;
  const entry = storeEntry(store, slot, id);
  return Boolean(entry && (entry.status === 'free' || (entry.status === 'goal' && entry.reached === true)));
}

// The card's tag for what can't be worn yet.
export function tagOf(slot, id, owned, store) {
  if (wearable(slot, id, owned, store)) return '';
  const entry = storeEntry(store, slot, id);
  if (!entry) return 'Store';
  if (entry.status === 'paid') return `A$${(Number(entry.price) / 100).toFixed(2)}`;
  if (entry.status === 'goal') return 'Goal';
  return 'Locked';
}

function unwearable() {
  return SLOTS.filter((slot) => page.picked[slot] && !wearable(slot, page.picked[slot], page.owned, page.store));
}

// ---- the preview -----------------------------------------------------------

let previewScript = null;

// The viewer's bundle, loaded the first time a page needs it.
export function loadPreview3D() {
  if (!previewScript) {
    previewScript = new Promise((resolve, reject) => {
      if (window.Preview3D) {
        resolve(window.Preview3D);
        return;
      }
      const script = document.createElement('script');
      script.src = 'preview3d.js';
      script.onload = () => (window.Preview3D ? resolve(window.Preview3D) : reject(new Error('no viewer')));
      script.onerror = () => reject(new Error('no viewer'));
      document.head.append(script);
    });
    previewScript.catch(() => { previewScript = null; });
  }
  return previewScript;
}

async function ensureViewer() {
  if (page.viewer) return page.viewer;
  const Preview3D = await loadPreview3D();
  if (page.viewer) return page.viewer;
  page.viewer = new Preview3D(byId('cosmetics-stage'), { catalog: page.catalog || {}, clip: clipAddress });
  window.addEventListener('resize', () => page.viewer.ok && page.viewer.resize());
  return page.viewer;
}

function runViewer() {
  const viewer = page.viewer;
  if (!viewer || !viewer.ok) return;
  viewer.resize();
  viewer.stop();
  // The loop ends once the page shows another view.
  const step = () => {
    if (state.view !== 'cosmetics') {
      viewer.frame = 0;
      return;
    }
    viewer.frame = requestAnimationFrame(step);
    viewer.draw();
  };
  viewer.frame = requestAnimationFrame(step);
}

async function showOnViewer() {
  try {
    const viewer = await ensureViewer();
    if (!viewer.ok) return;
    viewer.catalog = page.catalog || {};
    await viewer.setSkin(page.skin.address, page.skin.variant);
    await viewer.setLook(page.picked);
    renderFly();
  } catch {
    // the stage stays empty; the lists still work
  }
}

// ---- the side --------------------------------------------------------------

function renderActions() {
  const main = byId('cosmetics-main');
  const note = byId('cosmetics-note');
  const blocked = unwearable();
  main.disabled = false;
  if (!signedIn()) {
    main.textContent = 'Add account';
    showLine(note, '');
  } else if (blocked.length) {
    main.textContent = 'Get it in the store';
    const item = itemOf(blocked[0], page.picked[blocked[0]]);
    showLine(note, `${item ? item.name : 'This'} isn't yours yet. Get it in the store, then save it here.`);
  } else {
    main.textContent = 'Save cosmetics';
    main.disabled = sameLook(page.picked, page.saved);
    showLine(note, '');
  }
  byId('cosmetics-undo').disabled = sameLook(page.picked, page.saved);
  renderFly();
}

function renderFly() {
  const button = byId('cosmetics-fly');
  const viewer = page.viewer;
  button.hidden = !(viewer && viewer.ok && viewer.canFly());
  button.setAttribute('aria-pressed', String(Boolean(viewer && viewer.flying)));
}

async function mainAction() {
  if (!signedIn()) {
    hooks.addAccount();
    return;
  }
  const blocked = unwearable();
  if (blocked.length) {
    const slot = blocked[0];
    invoke('open_url', { url: `${STORE_PAGE}#${slot}-${page.picked[slot]}` }).catch(fail);
    return;
  }
  await saveLook(page.picked);
}

function takeSaved(answer) {
  page.saved = lookOf(answer.look);
  page.picked = { ...page.saved };
  if (Array.isArray(answer.owned) && answer.owned.length) page.owned = answer.owned;
}

// Null for every empty slot.
async function saveLook(look) {
  try {
    const answer = await invoke('cosmetics_set', { look: lookOf(look) });
    takeSaved(answer);
    toast(answer.shared ? 'Saved. Everyone with the Corvane client sees it on you now.' : "Saved. It's on you in your game now.", { kind: 'good' });
    refresh();
    return true;
  } catch (error) {
    fail(error);
    return false;
  }
}

function undo() {
  page.picked = { ...page.saved };
  refresh();
}

function togglePick(slot, id) {
  page.picked = { ...page.picked, [slot]: page.picked[slot] === id ? null : id };
  refresh();
}

// ---- the cards -------------------------------------------------------------

// A cape shows the outer face of its texture; the rest their thumbnail.
function cardPicture(item, slot) {
  const address = item.thumb || item.texture;
  if (!address) return null;
  if (slot === 'cape') {
    const canvas = el('canvas', { class: 'look-picture cape', attrs: { width: 10, height: 16, 'aria-hidden': 'true' } });
    const image = new Image();
    image.onload = () => canvas.getContext('2d').drawImage(image, 1, 1, 10, 16, 0, 0, 10, 16);
    image.src = `cosmetics/${address}`;
    return canvas;
  }
  return el('img', { class: `look-picture ${slot}`, attrs: { alt: '', loading: 'lazy', decoding: 'async', src: `cosmetics/${address}` } });
}

function itemCard(slot, item) {
  const tag = tagOf(slot, item.id, page.owned, page.store);
  const picked = page.picked[slot] === item.id;
  return el('button', {
    class: `look-card${picked ? ' picked' : ''}`,
    attrs: { type: 'button', 'aria-pressed': String(picked), title: item.description || '' },
    data: { id: item.id },
    on: { click: () => togglePick(slot, item.id) },
  }, cardPicture(item, slot), el('span', { class: 'look-name', text: item.name }), tag ? el('span', { class: 'look-tag', text: tag }) : null);
}

function collectionsOf(slot) {
  const used = new Set(items(slot).map((item) => item.collection).filter(Boolean));
  const known = listOf(page.catalog?.collections);
  return known.filter((c) => used.has(c.id));
}

function renderCollections(slot) {
  const box = byId('cosmetics-collections');
  const list = slot === 'cape' ? [] : collectionsOf(slot);
  box.hidden = list.length < 2;
  if (box.hidden) return list;
  const chip = (id, name, thumb) => el('button', {
    class: 'chip', attrs: { type: 'button', 'aria-pressed': String(page.collection === id) },
    on: { click: () => { page.collection = id; renderTab(); } },
  }, thumb ? el('img', { class: 'chip-picture', attrs: { src: `cosmetics/${thumb}`, alt: '' } }) : null, name);
  box.replaceChildren(chip('', 'All'), ...list.map((c) => chip(c.id, c.name, c.thumb)));
  return list;
}

function renderItems(slot) {
  const grid = byId('cosmetics-cards');
  const collections = renderCollections(slot);
  if (slot === 'cape' || collections.length === 0) {
    grid.replaceChildren(...items(slot).map((item) => itemCard(slot, item)));
    return;
  }
  const shown = collections.filter((c) => !page.collection || c.id === page.collection);
  grid.replaceChildren(...shown.map((c) => el('section', { class: 'look-collection' },
    el('h3', { class: 'look-collection-name', text: c.name }),
    el('div', { class: 'look-cards' }, ...items(slot).filter((item) => item.collection === c.id).map((item) => itemCard(slot, item))))));
}

function renderEmotes() {
  const viewer = page.viewer;
  const playing = viewer && viewer.ok ? viewer.playing() : null;
  byId('cosmetics-cards').replaceChildren(...page.emotes.map((emote) => el('button', {
    class: `look-card emote${playing === emote.id ? ' picked' : ''}`,
    attrs: { type: 'button', 'aria-pressed': String(playing === emote.id) },
    on: { click: () => playEmote(emote) },
  }, el('span', { class: 'look-name', text: emote.name }),
  el('span', { class: 'look-length', text: emote.loop ? 'Keeps going' : `${emote.length} s` }))));
}

function playEmote(emote) {
  const viewer = page.viewer;
  if (!viewer || !viewer.ok) return;
  viewer.playEmote(emote, () => { if (page.tab === 'emotes') renderEmotes(); });
  renderEmotes();
}

function presetCard(preset) {
  const picture = isPngAddress(preset.picture)
    ? el('img', { class: 'look-picture preset', attrs: { src: preset.picture, alt: '' } })
    : null;
  return el('div', { class: 'look-card preset' }, picture,
    el('span', { class: 'look-name', text: preset.name }),
    el('div', { class: 'preset-actions' },
      el('button', { class: 'button ghost', text: 'Wear', attrs: { type: 'button' }, on: { click: () => wearPreset(preset) } }),
      el('button', { class: 'button ghost', text: 'Delete', attrs: { type: 'button', 'aria-label': `Delete ${preset.name}` }, on: { click: () => deletePreset(preset) } })));
}

function renderPresets() {
  byId('cosmetics-cards').replaceChildren(...page.presets.map(presetCard));
}

function renderTab() {
  for (const chip of byId('cosmetics-tabs').querySelectorAll('.chip')) chip.setAttribute('aria-pressed', String(chip.dataset.tab === page.tab));
  byId('preset-form').hidden = page.tab !== 'presets';
  if (page.tab === 'emotes' || page.tab === 'presets') byId('cosmetics-collections').hidden = true;
  if (page.tab === 'emotes') renderEmotes();
  else if (page.tab === 'presets') renderPresets();
  else renderItems(page.tab);
}

function refresh() {
  renderActions();
  renderTab();
  if (page.viewer && page.viewer.ok) page.viewer.setLook(page.picked).then(renderFly, () => {});
}

// ---- presets ---------------------------------------------------------------

async function loadPresets() {
  try {
    const list = await invoke('presets_list');
    page.presets = listOf(list);
  } catch {
    page.presets = [];
  }
  if (page.tab === 'presets') renderPresets();
}

async function savePreset(event) {
  event.preventDefault();
  const name = byId('preset-name').value;
  try {
    const preset = await invoke('preset_save', {
      name,
      skin: isPngAddress(page.skin.address) ? page.skin.address : '',
      variant: page.skin.variant === 'slim' ? 'slim' : 'classic',
      look: lookOf(page.picked),
    });
    byId('preset-name').value = '';
    toast(`Saved ${preset.name}. It's in the game's Presets tab too.`, { kind: 'good' });
    await loadPresets();
  } catch (error) {
    fail(error);
  }
}

// The skin goes first; when it is refused nothing else changes.
async function wearPreset(preset) {
  if (isPngAddress(preset.picture)) {
    try {
      const profile = await invokeBytes('upload_skin', bytesOf(preset.picture), { 'x-variant': preset.variant === 'slim' ? 'slim' : 'classic' });
      takeProfileSkin(profile);
      hooks.skinChanged();
    } catch (error) {
      fail(error);
      return;
    }
  }
  try {
    takeSaved(await invoke('cosmetics_set', { look: lookOf(preset) }));
    toast(`You're wearing ${preset.name}.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  }
  refresh();
  showOnViewer();
}

async function deletePreset(preset) {
  const yes = await confirmDialog({ title: `Delete ${preset.name}?`, body: 'The preset goes from the launcher and from the game\'s Presets tab.', yes: 'Delete' });
  if (!yes) return;
  try {
    await invoke('preset_delete', { id: preset.id });
  } catch (error) {
    fail(error);
  }
  await loadPresets();
}

// ---- entering --------------------------------------------------------------

function takeProfileSkin(profile) {
  if (profile && isPngAddress(profile.skin)) page.skin = { address: profile.skin, variant: profile.variant === 'slim' ? 'slim' : 'classic' };
  else page.skin = { address: MANNEQUIN, variant: 'classic' };
}

async function loadCatalog() {
  if (page.catalog) return;
  try {
    const answer = await fetch('cosmetics/catalog.json');
    page.catalog = answer.ok ? await answer.json() : {};
  } catch {
    page.catalog = {};
  }
}

async function loadEmotes() {
  if (page.emotes.length) return;
  try {
    const answer = await fetch('cosmetics/emotes.json');
    const list = answer.ok ? await answer.json() : [];
    page.emotes = listOf(list);
  } catch {
    page.emotes = [];
  }
  if (page.tab === 'emotes') renderEmotes();
}

export async function enterCosmetics() {
  const current = page.entries.next();
  const problem = byId('cosmetics-problem');
  const account = signedIn();
  const catalog = loadCatalog();
  const view = invoke('cosmetics_get').then((answer) => {
    if (!current()) return;
    page.owned = listOf(answer.owned);
    page.store = answer.store ?? null;
    page.saved = lookOf(answer.look);
    page.picked = { ...page.saved };
    showLine(problem, answer.problem ? `Your purchases can't show: ${answer.problem}` : '');
  }, (error) => {
    if (current()) showLine(problem, errorText(error));
  });
  const profile = account
    ? invoke('get_profile').then((answer) => { if (current()) takeProfileSkin(answer); }, () => { if (current()) takeProfileSkin(null); })
    : Promise.resolve(takeProfileSkin(null));
  renderActions();
  await Promise.all([catalog, view, profile]);
  if (!current()) return;
  refresh();
  loadPresets();
  loadEmotes();
  await showOnViewer();
  if (current()) runViewer();
}

export function wireCosmetics() {
  for (const chip of byId('cosmetics-tabs').querySelectorAll('.chip')) {
    chip.addEventListener('click', () => {
      page.tab = chip.dataset.tab;
      page.collection = '';
      renderTab();
    });
  }
  byId('cosmetics-main').addEventListener('click', mainAction);
  byId('cosmetics-undo').addEventListener('click', undo);
  byId('cosmetics-fly').addEventListener('click', () => {
    if (!page.viewer || !page.viewer.ok) return;
    page.viewer.fly(!page.viewer.flying);
    renderFly();
  });
  byId('preset-form').addEventListener('submit', savePreset);
}
