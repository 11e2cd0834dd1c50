// Play together: the party as the service last answered it, polled on one
// timer, its invitations, the start form, and the countdown every ready
// member's game starts on. Party times are the service's clock.
import { errorText, invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, showLine } from './dom.js';
import { closeDialog, confirmDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { readKey, writeKey } from './store.js';
import { toast } from './toast.js';
import { findInstance, hooks, state } from './state.js';
import { friendList } from './friends.js';
import { loadInstances, selectedInstance } from './instances.js';

export const POLL = {
  signedOut: 60000, // also without friends
  hiddenAlone: 60000,
  openInParty: 3000,
  inParty: 6000,
  alone: 30000,
  afterAction: 3000,
};
export const START_WINDOW_MS = 30000;
export const COUNTDOWN_MS = 250;
export const LABEL_LENGTH = 48;

const party = {
  answer: null, // the last answer {now, party, invites}
  error: null,
  offset: 0, // the service's clock minus ours
  timer: 0,
  action: null, // the action running, if any
  announced: new Set(), // invitations already toasted, by party id
  form: { instance: '', server: '', label: '' },
  servers: [], // addresses from the form instance's recents
  serversOf: null, // the instance those belong to
  countdown: 0,
  polls: 0, // finished polls
};

function serviceNow() {
  return Date.now() + party.offset;
}

function myUuid() {
  const account = state.accounts.find((a) => a.selected);
  return account ? account.uuid : null;
}

// Service ids are 32 lower-case digits; a book may keep dashes and capitals.
const playerId = (uuid) => String(uuid || '').replace(/-/g, '').toLowerCase();

function current() {
  return party.answer && party.answer.party ? party.answer.party : null;
}

const membersOf = (p) => listOf(p.members);

function me(p) {
  const id = playerId(myUuid());
  return membersOf(p).find((m) => playerId(m.uuid) === id) || null;
}

// This player's instance for the party's mods, while it still exists.
function partyInstance(p) {
  const id = p && p.share ? readKey(`cv.party.${p.share}`) : null;
  return id && findInstance(id) ? id : null;
}

export function nextPollDelay() {
  if (!myUuid() || !friendList().length) return POLL.signedOut;
  const inParty = Boolean(current());
  if (!inParty && document.visibilityState === 'hidden') return POLL.hiddenAlone;
  if (inParty) return isOpen(byId('party')) ? POLL.openInParty : POLL.inParty;
  return POLL.alone;
}

function schedule(ms) {
  clearTimeout(party.timer);
  party.timer = setTimeout(poll, ms);
}

async function poll() {
  try {
    take(await invoke('party_get'));
  } catch (error) {
    party.error = errorText(error);
    render();
  }
  schedule(nextPollDelay());
  // Counts finished polls (the browser tests wait for it).
  document.documentElement.dataset.partyPolls = String(++party.polls);
}

export function startPartyPolling() {
  poll();
}

function announce(invites) {
  for (const invite of invites) {
    if (!invite || party.announced.has(invite.party)) continue;
    party.announced.add(invite.party);
    const who = invite.leaderName ? String(invite.leaderName) : 'A friend';
    const label = invite.label ? `: ${invite.label}` : '';
    toast(`${who} invited you to play together${label}.`, { action: { label: 'See it', run: () => openParty() } });
  }
}

// Every party command answers the whole state.
function take(answer) {
  if (!answer || typeof answer !== 'object') return;
  party.answer = answer;
  party.error = null;
  if (Number.isFinite(Number(answer.now))) party.offset = Number(answer.now) - Date.now();
  announce(listOf(answer.invites));
  checkStart();
  render();
}

// A new start time, this player ready with the party's instance, and not
// more than 30 s gone: count down to it and play.
function checkStart() {
  const p = current();
  const startAt = p ? Number(p.startAt) || 0 : 0;
  if (!startAt || startAt <= (Number(readKey('cv.party-started')) || 0)) return;
  const mine = me(p);
  const instance = partyInstance(p);
  if (!mine || !mine.ready || !instance) return;
  if (serviceNow() - startAt >= START_WINDOW_MS) return;
  writeKey('cv.party-started', startAt);
  const server = p.server ? String(p.server) : '';
  clearInterval(party.countdown);
  openDialog(byId('party'));
  const tick = () => {
    const left = startAt - serviceNow();
    if (left > 0) {
      byId('party-countdown').hidden = false;
      byId('party-countdown').textContent = `Starting in ${Math.ceil(left / 1000)}`;
      return;
    }
    clearInterval(party.countdown);
    byId('party-countdown').hidden = true;
    closeDialog(byId('party'));
    // A job on the instance holds the game back until it is done, not out of the party.
    hooks.play(instance, server ? { server } : null, { waits: true });
  };
  party.countdown = setInterval(tick, COUNTDOWN_MS);
  tick();
}

// One action at a time; its answer is the new state and the next poll
// comes 3 s later.
async function act(name, run) {
  if (party.action) return;
  party.action = name;
  showLine(byId('party-error'), null);
  render();
  try {
    const answer = await run();
    if (answer !== undefined) take(answer);
  } catch (error) {
    party.error = errorText(error);
  }
  party.action = null;
  render();
  schedule(POLL.afterAction);
}

function warnLeftOut(leftOut) {
  const names = listOf(leftOut).map(String);
  if (names.length) toast(`Not in the share (Modrinth doesn't have them): ${names.join(', ')}. Friends need to add those themselves.`, { kind: 'bad' });
}

function startParty() {
  const { instance, server, label } = party.form;
  if (!instance) return;
  act('start', async () => {
    const share = await invoke('share_create', { instance });
    const code = String(share.code);
    writeKey(`cv.party.${code}`, instance);
    warnLeftOut(share.leftOut);
    return invoke('party_set', { create: true, label: label.trim().slice(0, LABEL_LENGTH), share: code, server: server.trim() });
  });
}

// A member without the party's instance sets it up from the share first.
function getReady(p) {
  act('ready', async () => {
    if (!partyInstance(p)) {
      const result = await invoke('share_import', { code: String(p.share) });
      writeKey(`cv.party.${p.share}`, result.instance.id);
      const skipped = listOf(result.skipped).map(String);
      if (skipped.length) toast(`Left out of the setup: ${skipped.join(', ')}.`, { kind: 'bad' });
      await loadInstances();
    }
    return invoke('party_ready', { ready: true });
  });
}

async function confirmed(title, body, yes) {
  return confirmDialog({ title, body, yes });
}

async function invite(friend) {
  if (await confirmed(`Invite ${friend.name || 'this friend'}?`, 'They get an invitation in their launcher.', 'Invite')) {
    act('invite', () => invoke('party_invite', { uuid: friend.uuid }));
  }
}

async function remove(member) {
  const title = member.joined ? `Remove ${member.name || 'this player'}?` : `Take back ${member.name || 'this player'}'s invitation?`;
  if (await confirmed(title, 'They can be invited again any time.', member.joined ? 'Remove' : 'Take back')) {
    act('remove', () => invoke('party_remove', { uuid: member.uuid }));
  }
}

async function startEveryone() {
  if (await confirmed('Start everyone?', "Every ready player's game opens at the same moment.", 'Start')) {
    act('go', () => invoke('party_start'));
  }
}

async function leave(leading) {
  const yes = leading
    ? await confirmed('End the party?', 'Everyone leaves it. Your instance stays.', 'End it')
    : await confirmed('Leave the party?', 'Your copy of the instance stays.', 'Leave');
  if (yes) act('leave', () => invoke('party_leave'));
}

function button(label, run, className = 'button ghost') {
  return el('button', { class: className, text: label, attrs: { type: 'button', disabled: Boolean(party.action) }, on: { click: run } });
}

function memberLine(member) {
  if (member.leader) return member.ready ? 'Leads · Ready' : 'Leads';
  if (!member.joined) return 'Invited';
  return member.ready ? 'Ready' : 'Not ready';
}

function partyView(p) {
  const leading = Boolean(p.leading);
  const mine = me(p);
  const members = membersOf(p);
  const ready = members.filter((m) => m.ready).length;
  const inParty = new Set(members.map((m) => playerId(m.uuid)));
  const invitable = friendList().filter((f) => !inParty.has(playerId(f.uuid)));
  return [
    el('h3', { class: 'party-label', text: p.label ? String(p.label) : 'Play together' }),
    p.server ? el('p', { class: 'party-server', text: String(p.server) }) : null,
    el('ul', { class: 'party-members' }, ...members.map((m) => el('li', { class: 'party-member', data: { uuid: m.uuid } },
      el('span', { class: 'party-member-name', text: m.name || '' }),
      el('span', { class: 'party-member-line', text: memberLine(m) }),
      leading && !m.leader ? button(m.joined ? 'Remove' : 'Take back', () => remove(m)) : null))),
    mine && mine.ready
      ? button('Not ready after all', () => act('ready', () => invoke('party_ready', { ready: false })))
      : button("I'm ready", () => getReady(p), 'button primary'),
    leading ? button(`Start everyone (${ready})`, startEveryone, 'button primary') : null,
    leading && invitable.length ? el('div', { class: 'party-invite' },
      el('h4', { class: 'friends-group-title', text: 'Invite friends' }),
      el('ul', { class: 'friends-list' }, ...invitable.map((f) => el('li', { class: 'friend', data: { uuid: f.uuid } },
        el('span', { class: 'friend-name', text: f.name || '' }),
        button('Invite', () => invite(f)))))) : null,
    button(leading ? 'End the party' : 'Leave the party', () => leave(leading)),
  ];
}

function inviteRow(invite) {
  const size = Number(invite.size) || 0;
  const line = [invite.label, invite.server, `${size} ${size === 1 ? 'player' : 'players'}`].filter(Boolean).join(' · ');
  return el('li', { class: 'party-invitation', data: { party: invite.party } },
    el('span', { class: 'friend-text' },
      el('span', { class: 'friend-name', text: invite.leaderName ? String(invite.leaderName) : 'A friend' }),
      el('span', { class: 'friend-line', text: line })),
    button('Join', () => act('answer', () => invoke('party_answer', { party: invite.party, yes: true })), 'button primary'),
    button('No thanks', () => act('answer', () => invoke('party_answer', { party: invite.party, yes: false }))));
}

// The leader's choices: an instance that is no development one, one of its
// servers or none, and an optional name.
function startForm() {
  const choices = state.instances.filter((i) => !i.dev);
  if (!choices.some((i) => i.id === party.form.instance)) {
    const selected = selectedInstance();
    party.form.instance = selected && !selected.dev ? selected.id : (choices[0] ? choices[0].id : '');
  }
  loadServers(party.form.instance);
  const instanceField = el('select', { class: 'field', attrs: { id: 'party-instance', 'aria-label': 'Instance' } },
    ...choices.map((i) => el('option', { text: i.name || i.id, attrs: { value: i.id, selected: i.id === party.form.instance } })));
  instanceField.addEventListener('change', () => { party.form.instance = instanceField.value; party.form.server = ''; render(); });
  // Any address may be typed; the instance's own servers are offered.
  const serverField = el('input', { class: 'field', attrs: { id: 'party-server', type: 'text', list: 'party-servers', placeholder: 'Server (optional)', 'aria-label': 'Server', spellcheck: 'false', autocomplete: 'off' } });
  serverField.value = party.form.server;
  serverField.addEventListener('input', () => { party.form.server = serverField.value; });
  const offered = el('datalist', { attrs: { id: 'party-servers' } },
    ...party.servers.map((s) => el('option', { text: s.name || s.address, attrs: { value: s.address } })));
  const labelField = el('input', { class: 'field', attrs: { id: 'party-name', type: 'text', maxlength: LABEL_LENGTH, placeholder: 'Name (optional)', 'aria-label': 'Party name', spellcheck: 'false', autocomplete: 'off' } });
  labelField.value = party.form.label;
  labelField.addEventListener('input', () => { party.form.label = labelField.value; });
  return el('div', { class: 'party-form' }, instanceField, serverField, offered, labelField,
    button('Start a party', startParty, 'button primary'));
}

async function loadServers(id) {
  if (!id || party.serversOf === id) return;
  party.serversOf = id;
  party.servers = [];
  try {
    const answer = await invoke('recents', { instance: id });
    if (party.serversOf !== id) return;
    party.servers = listOf(answer?.servers).filter((s) => s && s.address);
  } catch {
    return;
  }
  render();
}

export function render() {
  if (!isOpen(byId('party'))) return;
  showLine(byId('party-error'), party.error);
  const p = current();
  const invites = listOf(party.answer?.invites);
  // A poll redraws while the player may be typing the name.
  const focused = document.activeElement && document.activeElement.id;
  byId('party-body').replaceChildren(...(p ? partyView(p) : [
    invites.length ? el('ul', { class: 'party-invitations' }, ...invites.map(inviteRow)) : null,
    startForm(),
  ]).filter(Boolean));
  if (focused && byId(focused) && byId('party-body').contains(byId(focused))) byId(focused).focus();
}

export function openParty() {
  openDialog(byId('party'));
  render();
  // Polled at the open dialog's pace from now on.
  schedule(nextPollDelay());
}

export function wireParty() {
  const dialog = byId('party');
  wireDialog(dialog);
  byId('party-close').addEventListener('click', () => closeDialog(dialog));
  byId('party-open').addEventListener('click', openParty);
}
