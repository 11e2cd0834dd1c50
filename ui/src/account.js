// The account button and its menu: switching, signing out and adding accounts.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el } from './dom.js';
import { confirmDialog } from './dialogs.js';
import { fail } from './toast.js';
import { hooks, state } from './state.js';
import { listenToSignIn, startSignIn } from './signin.js';

function selectedAccount() {
  return state.accounts.find((account) => account.selected) || null;
}

function initialOf(name) {
  return name ? Array.from(name)[0].toUpperCase() : '?';
}

// The face belongs to one account: another selection starts again from the initial.
function renderFace(account) {
  const face = byId('account-face');
  const uuid = account ? account.uuid : '';
  if (face.dataset.uuid === uuid && face.querySelector('canvas')) return;
  face.dataset.uuid = uuid;
  face.textContent = account ? initialOf(account.name) : '';
}

export function renderAccount() {
  const account = selectedAccount();
  byId('account-name').textContent = account ? account.name : (state.accounts.length ? 'Not signed in' : 'Add an account');
  renderFace(account);
  renderMenu();
}

function menuButton(text, className, run) {
  return el('button', { class: className, text, attrs: { type: 'button' }, on: { click: run } });
}

function accountRow(account) {
  return el('div', { class: 'menu-account-row' },
    el('button', {
      class: `menu-account${account.selected ? ' selected' : ''}`,
      attrs: { type: 'button', role: 'menuitem' },
      on: { click: () => { if (!account.selected) selectAccount(account.uuid); } },
    }, el('span', { class: 'menu-account-name', text: account.name }),
    el('span', { class: 'menu-account-note', text: account.selected ? 'Plays when you press Play' : 'Switch to this account' })),
    el('button', {
      class: 'menu-sign-out',
      text: 'Sign out',
      attrs: { type: 'button', role: 'menuitem', 'aria-label': `Sign out ${account.name}` },
      on: { click: () => signOut(account) },
    }));
}

function renderMenu() {
  const menu = byId('account-menu');
  if (!state.accounts.length) {
    menu.replaceChildren(
      el('p', { class: 'menu-note', text: 'No account yet. Minecraft needs the Microsoft account that owns Java Edition.' }),
      menuButton('Add account', 'button primary', addAccount),
    );
    return;
  }
  menu.replaceChildren(
    ...state.accounts.map(accountRow),
    selectedAccount() ? menuButton('Change skin', 'button ghost', changeSkin) : null,
    menuButton('Add account', 'button ghost', addAccount),
  );
}

// Both commands and a finished sign-in answer the whole new list.
function takeAccounts(list) {
  state.accounts = listOf(list);
  renderAccount();
  loadFace();
  hooks.accountsChanged();
}

async function selectAccount(uuid) {
  try {
    takeAccounts(await invoke('select_account', { uuid }));
  } catch (error) {
    fail(error);
  }
}

async function signOut(account) {
  closeAccountMenu();
  const yes = await confirmDialog({
    title: `Sign out ${account.name}?`,
    body: 'The launcher forgets this account. You can add it again any time.',
    yes: 'Sign out',
  });
  if (!yes) return;
  try {
    takeAccounts(await invoke('remove_account', { uuid: account.uuid }));
  } catch (error) {
    fail(error);
  }
}

function changeSkin() {
  closeAccountMenu();
  hooks.showView('skins');
}

export function addAccount() {
  closeAccountMenu();
  startSignIn(takeAccounts);
}

// A sign-in that waits in the launcher, or ends there, while no page of ours
// started it (the page came back meanwhile) still brings its account.
export function listenToSignIns() {
  return listenToSignIn(takeAccounts);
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

// `known`: a profile just answered (a saved skin); otherwise it is asked for.
export async function loadFace(known = null) {
  const account = selectedAccount();
  if (!account) return;
  try {
    const profile = known || (await invoke('get_profile'));
    if (profile && typeof profile.skin === 'string' && profile.skin.startsWith('data:image/png;base64,')) {
      const canvas = await faceFromSkin(profile.skin);
      // Another account may have been picked while the skin loaded.
      const face = byId('account-face');
      if (face.dataset.uuid === account.uuid) face.replaceChildren(canvas);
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
