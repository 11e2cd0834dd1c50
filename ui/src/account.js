// The account button and its menu.
import { invoke } from './bridge.js';
import { byId, el } from './dom.js';
import { fail } from './toast.js';
import { state } from './state.js';

function selectedAccount() {
  return state.accounts.find((account) => account.selected) || null;
}

function initialOf(name) {
  return name ? Array.from(name)[0].toUpperCase() : '?';
}

export function renderAccount() {
  const account = selectedAccount();
  byId('account-name').textContent = account ? account.name : (state.accounts.length ? 'Not signed in' : 'Add an account');
  const face = byId('account-face');
  if (!face.querySelector('canvas')) face.textContent = account ? initialOf(account.name) : '';
  renderMenu();
}

function renderMenu() {
  const menu = byId('account-menu');
  if (!state.accounts.length) {
    menu.replaceChildren(
      el('p', { class: 'menu-note', text: 'No account yet. Minecraft needs the Microsoft account that owns Java Edition.' }),
      el('button', { class: 'button primary', text: 'Add account', attrs: { type: 'button' }, on: { click: addAccount } }),
    );
    return;
  }
  menu.replaceChildren(...state.accounts.map((account) => el('button', {
    class: `menu-account${account.selected ? ' selected' : ''}`,
    attrs: { type: 'button', role: 'menuitem' },
    on: { click: () => { if (!account.selected) selectAccount(account.uuid); } },
  }, el('span', { class: 'menu-account-name', text: account.name }),
  el('span', { class: 'menu-account-note', text: account.selected ? 'Plays when you press Play' : 'Switch to this account' }))),
  el('button', { class: 'button ghost', text: 'Add account', attrs: { type: 'button' }, on: { click: addAccount } }));
}

async function selectAccount(uuid) {
  try {
    state.accounts = await invoke('select_account', { uuid });
    renderAccount();
    loadFace();
  } catch (error) {
    fail(error);
  }
}

async function addAccount() {
  closeAccountMenu();
  try {
    await invoke('login_start');
  } catch (error) {
    fail(error);
  }
}

// The face is the skin's head, hat layer on top; a failure leaves the initial.
function faceFromSkin(address) {
  return new Promise((resolve, reject) => {
    const skin = new Image();
    skin.onload = () => {
      const canvas = el('canvas', { class: 'face', attrs: { width: 32, height: 32 } });
      const context = canvas.getContext('2d');
      context.imageSmoothingEnabled = false;
      context.drawImage(skin, 8, 8, 8, 8, 0, 0, 32, 32);
      context.drawImage(skin, 40, 8, 8, 8, 0, 0, 32, 32);
      resolve(canvas);
    };
    skin.onerror = reject;
    skin.src = address;
  });
}

export async function loadFace() {
  const face = byId('account-face');
  if (!selectedAccount()) return;
  try {
    const profile = await invoke('get_profile');
    if (profile && typeof profile.skin === 'string' && profile.skin.startsWith('data:image/png;base64,')) {
      face.replaceChildren(await faceFromSkin(profile.skin));
    }
  } catch {
    // quietly skipped
  }
}

export function openAccountMenu() {
  byId('account-menu').hidden = false;
  byId('account-button').setAttribute('aria-expanded', 'true');
}

export function closeAccountMenu() {
  byId('account-menu').hidden = true;
  byId('account-button').setAttribute('aria-expanded', 'false');
}

export function wireAccount() {
  byId('account-button').addEventListener('click', (event) => {
    event.stopPropagation();
    if (byId('account-menu').hidden) openAccountMenu();
    else closeAccountMenu();
  });
  document.addEventListener('click', (event) => {
    if (!byId('account').contains(event.target)) closeAccountMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeAccountMenu();
  });
}
