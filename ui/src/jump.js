// "Jump back in": the selected instance's newest worlds and first servers as
// tiles that start Play straight into them. Reads that only decorate: a
// failure leaves the row empty (hidden), a failed ping says "Offline right now".
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, picture } from './dom.js';
import { hooks } from './state.js';
import { newest } from './newest.js';
import { playWaitsFor, waitingTitle } from './jobs.js';

export const MOST_TILES = 4;

// Quick play into a world needs 1.20 or later; ids that begin with a letter
// (old betas and alphas) predate it, other ids (snapshots) are new enough.
export function worldsWork(version) {
  const id = String(version || '');
  if (/^[A-Za-z]/.test(id)) return false;
  if (id.startsWith('1.')) return Number.parseInt(id.split('.')[1], 10) >= 20;
  return true;
}

// What the row shows; a newer load makes older answers stale.
const row = { loads: newest(), id: null, instance: null, worlds: [], servers: [], pings: [] };

// Disabled while the game runs or anything but this page's prefetch holds
// the instance: {disabled, title}.
function tilesState(instance) {
  if (instance.running) return { disabled: true, title: null };
  const what = playWaitsFor(instance.id);
  return { disabled: Boolean(what), title: what ? waitingTitle('Play', what) : null };
}

function tile(kind, name, iconUrl, line, quick, { disabled, title }) {
  return el('button', {
    class: `jump-tile ${kind}`,
    attrs: { type: 'button', disabled, title },
    on: { click: () => hooks.play(row.id, quick) },
  },
  picture(iconUrl, name, 'jump-icon'),
  el('span', { class: 'jump-text' },
    el('span', { class: 'jump-name', text: name }),
    el('span', { class: 'jump-line', text: line })));
}

function draw() {
  const box = byId('jump');
  const instance = row.instance;
  const empty = !instance || (!row.worlds.length && !row.servers.length);
  box.hidden = empty;
  if (empty) {
    byId('jump-tiles').replaceChildren();
    return;
  }
  const face = tilesState(instance);
  byId('jump-tiles').replaceChildren(
    ...row.worlds.map((world) => tile('world', world.id, world.icon, 'World', { world: world.id }, face)),
    ...row.servers.map((server, i) => tile('server', server.name || server.address, server.icon,
      row.pings[i] || 'Checking', { server: server.address }, face)),
  );
}

async function ping(current, index, address) {
  let line = 'Offline right now';
  try {
    const answer = await invoke('ping_server', { address });
    if (answer) line = `${answer.online} online · ${answer.ms} ms`;
  } catch {
    // offline
  }
  if (!current()) return;
  row.pings[index] = line;
  draw();
}

async function load(instance) {
  const current = row.loads.next();
  Object.assign(row, { id: instance ? instance.id : null, instance, worlds: [], servers: [], pings: [] });
  draw();
  if (!instance || instance.dev) return;
  let answer = null;
  try {
    answer = await invoke('recents', { instance: instance.id });
  } catch {
    return;
  }
  if (!current() || !answer) return;
  const worlds = listOf(answer.worlds);
  const servers = listOf(answer.servers);
  row.worlds = worldsWork(instance.version) ? worlds.slice(0, MOST_TILES) : [];
  row.servers = servers.slice(0, MOST_TILES);
  draw();
  row.servers.forEach((server, i) => ping(current, i, server.address));
}

// Drawn with the play view; asked again only when another instance is shown.
export function renderJump(instance) {
  if ((instance ? instance.id : null) !== row.id) {
    load(instance);
    return;
  }
  row.instance = instance;
  draw();
}

// After a game ends its worlds and servers may have changed.
export function reloadJump(instance) {
  load(instance);
}
