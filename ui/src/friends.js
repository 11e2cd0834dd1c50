// Friends: the play view's box of who is online and the friends dialog with
// its three lists. Loads belong to the account they were made for.
import { appWindow, errorText, invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, showLine } from './dom.js';
import { closeDialog, confirmDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { hooks, state } from './state.js';
import { loaderName } from './loaders.js';
import { playWaitsFor, waitingTitle } from './jobs.js';
import { toast } from './toast.js';

export const FRIENDS_SKIP_MS = 30000;
export const FRIENDS_EVERY_MS = 60000;
export const MOST_ONLINE = 6;
export const NAME_LENGTH = 16;

export const friends = {
  data: null, // the last answer {friends, incoming, outgoing}
  error: null,
  at: 0, // when the last load ended
  busy: false,
  uuid: null, // the account `data` belongs to
  loadedOnce: false, // a load for this account has answered
};

function signedInUuid() {
  const account = state.accounts.find((a) => a.selected);
  return account ? account.uuid : null;
}

export function friendList() {
  return friends.data ? listOf(friends.data.friends) : [];
}

// The line a friend's presence carries: "Fabric 1.21.4", "Minecraft 1.20.1".
export function presenceLine(instance) {
  const loader = instance.loader && instance.loader !== 'vanilla' ? loaderName(instance.loader) : 'Minecraft';
  return `${loader} ${instance.version || ''}`;
}

// The instance a Join plays: of the friend's version line and no development
// instance, not running, the first that nothing holds, else the first a Play
// can start now (one this page fetches ahead), else the first; null when
// none is free. `fits` tells whether one of the version is there at all.
function joinInstance(friend) {
  const fits = state.instances.filter((i) => !i.dev && presenceLine(i) === friend.version);
  const free = fits.filter((i) => !i.running);
  const chosen = free.find((i) => !playWaitsFor(i.id) && !state.prefetching.has(i.id))
    || free.find((i) => !playWaitsFor(i.id)) || free[0] || null;
  return { instance: chosen, fits };
}

// Why a Join cannot play now: no instance of the friend's version, its game
// running, or the jobs on it; null when it can play. An instance of another
// version never stands in: its game could not join the friend's server.
function joinRefusal(friend) {
  const { instance, fits } = joinInstance(friend);
  if (!fits.length) return `No ${friend.version || 'Minecraft'} instance to join with`;
  if (!instance) {
    const playing = fits[0];
    return waitingTitle('Join', `${playing.name || playing.id} to close`);
  }
  const waits = playWaitsFor(instance.id);
  return waits ? waitingTitle('Join', waits) : null;
}

function dropFor(uuid) {
  Object.assign(friends, { data: null, error: null, at: 0, uuid, loadedOnce: false });
}

// One answer of any friends command, for the account it was asked for.
function take(uuid, answer, error) {
  if (uuid !== signedInUuid()) return false;
  if (friends.uuid !== uuid) dropFor(uuid);
  if (error === null) friends.data = answer && typeof answer === 'object' ? answer : null;
  friends.error = error;
  friends.loadedOnce = true;
  render();
  return true;
}

// Skipped signed out, within 30 s of the last load unless forced, and while
// one runs; an answer for an account no longer selected is dropped.
export async function loadFriends({ force = false } = {}) {
  const uuid = signedInUuid();
  if (uuid !== friends.uuid) {
    dropFor(uuid);
    render();
  }
  if (!uuid || friends.busy) return;
  if (!force && friends.at && Date.now() - friends.at < FRIENDS_SKIP_MS) return;
  friends.busy = true;
  let answer = null;
  let error = null;
  try {
    answer = await invoke('friends_get');
  } catch (failure) {
    error = errorText(failure);
  }
  friends.busy = false;
  if (take(uuid, answer, error)) {
    friends.at = Date.now();
  } else if (signedInUuid()) {
    // Made for an account that is no longer selected: load for the new one.
    await loadFriends({ force: true });
  }
}

// After start: every 60 s, only on a shown play view of a visible window
// that is not minimised.
export function keepFriendsFresh() {
  setInterval(async () => {
    if (state.view !== 'play' || document.visibilityState !== 'visible') return;
    let minimised = false;
    try {
      minimised = Boolean(await appWindow.isMinimized());
    } catch {
      minimised = false;
    }
    if (!minimised) loadFriends();
  }, FRIENDS_EVERY_MS);
}

// Join waits, disabled and saying why, while it cannot play.
function joinButton(friend) {
  const refusal = joinRefusal(friend);
  return el('button', {
    class: 'button ghost friend-join', text: 'Join',
    attrs: { type: 'button', disabled: Boolean(refusal), title: refusal },
    on: { click: () => joinFriend(friend) },
  });
}

function friendRow(friend) {
  const server = friend.server ? String(friend.server) : '';
  return el('li', { class: 'friend', data: { uuid: friend.uuid } },
    el('span', { class: 'friend-dot', attrs: { 'aria-hidden': 'true' } }),
    el('span', { class: 'friend-text' },
      el('span', { class: 'friend-name', text: friend.name || '' }),
      el('span', { class: 'friend-line', text: [friend.version, server].filter(Boolean).join(' · ') })),
    server ? joinButton(friend) : null);
}

// A press the page has not redrawn for yet says why it does not play.
function joinFriend(friend) {
  const refusal = joinRefusal(friend);
  if (refusal) toast(refusal);
  else hooks.play(joinInstance(friend).instance.id, { server: String(friend.server) });
}

// Hidden signed out or when the first load failed.
function renderBox() {
  const box = byId('friends-box');
  const shown = Boolean(friends.uuid) && friends.loadedOnce && !(friends.error && !friends.data);
  box.hidden = !shown;
  if (!shown) return;
  const online = friendList().filter((f) => f.online).slice(0, MOST_ONLINE);
  byId('friends-online').replaceChildren(...online.map(friendRow));
  byId('friends-none').hidden = Boolean(online.length);
}

function actionButton(label, run) {
  return el('button', { class: 'button ghost', text: label, attrs: { type: 'button' }, on: { click: run } });
}

function listBlock(title, people, buttons) {
  return el('section', { class: 'friends-group' },
    el('h3', { class: 'friends-group-title', text: title }),
    people.length ? null : el('p', { class: 'friends-none', text: 'Nobody here yet.' }),
    el('ul', { class: 'friends-list' }, ...people.map((person) => el('li', { class: 'friend', data: { uuid: person.uuid } },
      el('span', { class: 'friend-text' },
        el('span', { class: 'friend-name', text: person.name || '' }),
        person.version ? el('span', { class: 'friend-line', text: person.online ? person.version : '' }) : null),
      ...buttons(person)))));
}

function renderDialog() {
  if (!isOpen(byId('friends'))) return;
  const data = friends.data || {};
  byId('friends-lists').replaceChildren(
    listBlock('Want to be friends', listOf(data.incoming), (p) => [
      actionButton('Accept', () => change(() => invoke('friend_add', { name: p.uuid }))),
      actionButton('Decline', () => change(() => invoke('friend_remove', { uuid: p.uuid })))]),
    listBlock('Friends', friendList(), (p) => [actionButton('Remove', () => removeFriend(p))]),
    listBlock('Asked', listOf(data.outgoing), (p) => [actionButton('Cancel', () => change(() => invoke('friend_remove', { uuid: p.uuid })))]),
  );
}

export function render() {
  renderBox();
  renderDialog();
}

function showError(text) {
  showLine(byId('friends-error'), text);
}

// Every friends command answers the new lists; its error shows in the dialog.
// `call` makes the request, so each command is named where it is sent.
async function change(call) {
  const uuid = signedInUuid();
  showError(null);
  try {
    const answer = await call();
    take(uuid, answer, null);
    return true;
  } catch (error) {
    if (uuid === signedInUuid()) showError(errorText(error));
    return false;
  }
}

async function removeFriend(person) {
  const yes = await confirmDialog({
    title: `Remove ${person.name || 'this friend'}?`,
    body: 'You stop seeing each other in the launcher. You can ask again any time.',
    yes: 'Remove',
  });
  if (yes) await change(() => invoke('friend_remove', { uuid: person.uuid }));
}

async function addFriend(event) {
  event.preventDefault();
  const input = byId('friends-name');
  const name = input.value.trim();
  if (!name) return;
  if (await change(() => invoke('friend_add', { name }))) input.value = '';
}

export function openFriends({ focusAdd = false } = {}) {
  const dialog = byId('friends');
  showError(null);
  openDialog(dialog);
  renderDialog();
  if (focusAdd) byId('friends-name').focus();
  loadFriends();
}

export function wireFriends() {
  const dialog = byId('friends');
  wireDialog(dialog);
  byId('friends-close').addEventListener('click', () => closeDialog(dialog));
  byId('friends-add').addEventListener('submit', addFriend);
  byId('friends-name').maxLength = NAME_LENGTH;
  byId('friends-open').addEventListener('click', () => openFriends());
}
