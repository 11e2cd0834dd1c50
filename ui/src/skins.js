// The skins page: the profile's skin on a flat front view, arm styles,
// capes, saving and going back to the default; default skins, the skin
// library's packs and uploading a picture.
import { errorText, invoke, invokeBytes } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, showLine } from './dom.js';
import { confirmDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { hooks, state } from './state.js';
import { addressOf, bytesOf, drawFront, isPngAddress, loadPicture, looksSlim, pngSize } from './skinpicture.js';
import { newest } from './newest.js';

const MY_SKINS = 'My skins';
const SAVED = 'Skin saved. It shows in game the next time you join a world or server.';

const skins = {
  profile: null,
  // {address, variant, from: 'profile' | 'default' | 'library' | 'upload', name, defaultName}
  picked: null,
  defaults: null, // asked once per page load
  defaultsAsked: false,
  packs: [],
  tab: 'default',
  entries: newest(),
};

function signedIn() {
  return state.accounts.some((account) => account.selected);
}

// ---- the left side ---------------------------------------------------------

async function drawPicked() {
  const canvas = byId('skin-front');
  const picked = skins.picked;
  if (!picked || !isPngAddress(picked.address)) {
    canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
    return;
  }
  try {
    drawFront(canvas, await loadPicture(picked.address), picked.variant === 'slim');
  } catch {
    // the last drawing stays
  }
}

// Save is for a new picture or another arm style than the profile's.
function changed() {
  const { picked, profile } = skins;
  if (!picked || !isPngAddress(picked.address)) return false;
  if (!profile) return true;
  return picked.address !== profile.skin || picked.variant !== profile.variant;
}

function renderSide() {
  const variant = skins.picked ? skins.picked.variant : 'classic';
  for (const chip of byId('skin-arms').querySelectorAll('.chip')) chip.setAttribute('aria-pressed', String(chip.dataset.variant === variant));
  byId('skin-save').disabled = !changed();
  renderCapes();
  drawPicked();
}

function renderCapes() {
  const capes = skins.profile ? skins.profile.capes || [] : [];
  const none = !capes.some((cape) => cape.active);
  byId('skin-capes').replaceChildren(
    el('button', { class: 'chip', text: 'No cape', attrs: { type: 'button', 'aria-pressed': String(none) }, on: { click: () => setCape('') } }),
    ...capes.map((cape) => el('button', {
      class: 'chip', text: cape.alias, attrs: { type: 'button', 'aria-pressed': String(Boolean(cape.active)) }, on: { click: () => setCape(cape.id) },
    })),
  );
}

function showError(text) {
  showLine(byId('skin-error'), text);
}

// A new profile: the picked skin follows it unless another skin or arm
// style is waiting to be saved.
function takeProfile(profile, { keepPick = true } = {}) {
  const waiting = keepPick && skins.picked && changed();
  skins.profile = profile;
  if (!waiting) skins.picked = { address: profile.skin, variant: profile.variant === 'slim' ? 'slim' : 'classic', from: 'profile' };
  renderSide();
  renderTab();
}

async function pick(address, variant, from, extra = {}) {
  if (!isPngAddress(address)) return;
  let arms = variant;
  if (arms !== 'slim' && arms !== 'classic') {
    try {
      arms = looksSlim(await loadPicture(address)) ? 'slim' : 'classic';
    } catch {
      arms = 'classic';
    }
  }
  skins.picked = { address, variant: arms, from, ...extra };
  showError('');
  renderSide();
  renderTab();
}

// Another arm style; a default skin turns into its namesake of that style.
function setArms(variant) {
  const picked = skins.picked;
  if (!picked) return;
  if (picked.from === 'default' && skins.defaults) {
    const twin = skins.defaults.find((s) => s.name === picked.defaultName && s.variant === variant);
    if (twin) {
      skins.picked = { ...picked, address: twin.data, variant };
      renderSide();
      renderTab();
      return;
    }
  }
  skins.picked = { ...picked, variant };
  renderSide();
  renderTab();
}

async function setCape(id) {
  const current = skins.entries.now();
  try {
    const profile = await invoke('set_cape', { id });
    if (current()) takeProfile(profile);
  } catch (error) {
    showError(errorText(error));
  }
}

async function save() {
  const picked = skins.picked;
  if (!changed()) return;
  const bytes = bytesOf(picked.address);
  byId('skin-save').disabled = true;
  try {
    const profile = await invokeBytes('upload_skin', bytes, { 'x-variant': picked.variant });
    if (picked.from === 'upload' && byId('skin-keep').checked) {
      const name = (picked.name || '').replace(/\.png$/, '') || 'Skin';
      try {
        takePacks(await invokeBytes('add_to_library', bytes, { 'x-pack': MY_SKINS, 'x-name': name }));
      } catch {
        // the skin is saved; only the library copy is missing
      }
    }
    takeProfile(profile, { keepPick: false });
    showError('');
    hooks.skinChanged();
    toast(SAVED, { kind: 'good' });
  } catch (error) {
    showError(errorText(error));
    renderSide();
  }
}

async function reset() {
  const yes = await confirmDialog({
    title: 'Go back to the default skin?',
    body: 'Your current skin is replaced by one of Minecraft\'s default skins.',
    yes: 'Reset',
  });
  if (!yes) return;
  try {
    takeProfile(await invoke('reset_skin'), { keepPick: false });
    showError('');
    hooks.skinChanged();
  } catch (error) {
    showError(errorText(error));
  }
}

// ---- the tabs --------------------------------------------------------------

// A skin's tile; `variant` when the skin says, else read from the picture.
function skinTile(address, name, variant, selected, onPick, extra = null) {
  const canvas = el('canvas', { class: 'skin-tile-picture', attrs: { width: 64, height: 128, 'aria-hidden': 'true' } });
  if (isPngAddress(address)) {
    loadPicture(address).then((image) => drawFront(canvas, image, variant ? variant === 'slim' : looksSlim(image), 4), () => {});
  }
  return el('div', { class: `skin-tile${selected ? ' selected' : ''}` },
    el('button', { class: 'skin-tile-pick', attrs: { type: 'button', 'aria-pressed': String(selected) }, on: { click: onPick } },
      canvas, el('span', { class: 'skin-tile-name', text: name })),
    extra);
}

function renderDefaults() {
  const box = byId('skin-tab-default');
  const variant = skins.picked ? skins.picked.variant : 'classic';
  const list = (skins.defaults || []).filter((s) => s.variant === variant);
  if (!skins.defaults || !skins.defaults.length) {
    box.replaceChildren(el('p', { class: 'looks-empty', text: "Minecraft's default skins show here once a game version is installed: play any instance once." }));
    return;
  }
  box.replaceChildren(el('div', { class: 'looks-grid' }, ...list.map((s) => skinTile(s.data, s.name, s.variant,
    skins.picked && skins.picked.address === s.data,
    () => pick(s.data, s.variant, 'default', { defaultName: s.name })))));
}

function takePacks(packs) {
  skins.packs = listOf(packs);
  if (skins.tab === 'packs') renderPacks();
}

async function packCommand(call) {
  try {
    takePacks(await call());
  } catch (error) {
    fail(error);
  }
}

function renderPacks() {
  const box = byId('skin-packs');
  if (!skins.packs.length) {
    box.replaceChildren(el('p', { class: 'looks-empty', text: 'No skin packs yet. Import a .zip of skins, or upload one and keep it.' }));
    return;
  }
  box.replaceChildren(...skins.packs.map((pack) => el('section', { class: 'skin-pack' },
    el('div', { class: 'skin-pack-head' },
      el('h3', { class: 'skin-pack-name', text: pack.name }),
      el('button', { class: 'button ghost', text: 'Delete pack', attrs: { type: 'button', 'aria-label': `Delete ${pack.name}` },
        on: { click: () => packCommand(() => invoke('delete_skin_pack', { pack: pack.name })) } })),
    el('div', { class: 'looks-grid' }, ...(pack.skins || []).map((s) => skinTile(s.data, s.name, s.variant,
      skins.picked && skins.picked.address === s.data,
      () => pick(s.data, s.variant, 'library'),
      el('button', { class: 'icon-button skin-remove', text: '×', attrs: { type: 'button', title: 'Remove', 'aria-label': `Remove ${s.name}` },
        on: { click: () => packCommand(() => invoke('delete_library_skin', { pack: pack.name, id: s.id })) } })))))));
}

function renderTab() {
  for (const chip of byId('skin-tabs').querySelectorAll('.chip')) chip.setAttribute('aria-pressed', String(chip.dataset.tab === skins.tab));
  for (const panel of byId('skins-body').querySelectorAll('.looks-tab')) panel.hidden = panel.dataset.tab !== skins.tab;
  if (skins.tab === 'default') renderDefaults();
  if (skins.tab === 'packs') renderPacks();
}

async function readFile(input) {
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return null;
  return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
}

async function importPack() {
  const file = await readFile(byId('skin-pack-file'));
  if (!file) return;
  try {
    takePacks(await invokeBytes('import_skin_pack', file.bytes, { 'x-name': file.name.replace(/\.zip$/, '') }));
  } catch (error) {
    fail(error);
  }
}

async function uploadPicked() {
  const file = await readFile(byId('skin-upload-file'));
  if (!file) return;
  const size = pngSize(file.bytes);
  const line = byId('skin-upload-error');
  if (!size) return showLine(line, "That isn't a PNG picture.");
  if (size.width !== 64 || (size.height !== 64 && size.height !== 32)) {
    return showLine(line, `That picture is ${size.width} by ${size.height}. A skin is 64 by 64 pixels.`);
  }
  showLine(line, '');
  await pick(addressOf(file.bytes), null, 'upload', { name: file.name });
}

// ---- entering --------------------------------------------------------------

async function loadDefaults() {
  if (skins.defaultsAsked) return;
  skins.defaultsAsked = true;
  try {
    const list = await invoke('default_skins');
    skins.defaults = listOf(list);
  } catch {
    skins.defaults = [];
  }
  if (skins.tab === 'default') renderDefaults();
}

export function enterSkins() {
  const ready = signedIn();
  byId('skins-signed-out').hidden = ready;
  byId('skins-body').hidden = !ready;
  if (!ready) return;
  const current = skins.entries.next();
  showError('');
  renderSide();
  renderTab();
  invoke('get_profile').then((profile) => {
    if (current()) takeProfile(profile);
  }, (error) => {
    if (current()) showError(errorText(error));
  });
  loadDefaults();
  invoke('skin_packs').then((packs) => {
    if (current()) takePacks(packs);
  }, () => {});
}

export function wireSkins() {
  for (const chip of byId('skin-arms').querySelectorAll('.chip')) chip.addEventListener('click', () => setArms(chip.dataset.variant));
  for (const chip of byId('skin-tabs').querySelectorAll('.chip')) {
    chip.addEventListener('click', () => {
      skins.tab = chip.dataset.tab;
      renderTab();
    });
  }
  byId('skin-save').addEventListener('click', save);
  byId('skin-reset').addEventListener('click', reset);
  byId('skin-pack-import').addEventListener('click', () => byId('skin-pack-file').click());
  byId('skin-pack-file').addEventListener('change', importPack);
  byId('skin-upload-file').addEventListener('change', uploadPicked);
  byId('skins-add-account').addEventListener('click', () => hooks.addAccount());
}
