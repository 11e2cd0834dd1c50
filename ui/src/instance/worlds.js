// The Worlds tab: the instance's worlds (the id is the folder name), each
// opened in the file manager, sent to the Trash, or backed up and restored.
import { errorText, invoke } from '../bridge.js';
import { el, icon, picture } from '../dom.js';
import { confirmDialog } from '../dialogs.js';
import { byteSize, counted, lastPlayedText, listOf, timeAgo } from '../format.js';
import { fail, toast } from '../toast.js';
import { alive, ticketed } from './session.js';

// The backend lists any "<seconds>-<word>.zip": a word not known here is a
// plain "Backup" (a Map, so a word like "constructor" is no key either).
const KIND_LABELS = new Map([['manual', 'Backed up by you'], ['auto', 'Before an update'], ['restore', 'Before a restore']]);
const NO_WORLDS = 'No worlds yet. Make one in the game and it shows up here.';

function backupLabel(kind) {
  return KIND_LABELS.get(kind) || 'Backup';
}

function tabState(s) {
  s.tabs.worlds ||= { open: null, busy: false };
  return s.tabs.worlds;
}

function tool(name, label, run, disabled = false) {
  return el('button', {
    class: 'icon-button', attrs: { type: 'button', title: label, 'aria-label': label, disabled, 'data-tool': name },
    on: { click: run },
  }, icon(name));
}

// One world's backups, listed into `box`; every change lists them again.
function backups(s, world, box) {
  const st = tabState(s);
  const holder = {};
  const list = el('div', { class: 'backup-list' });
  const now = el('button', { class: 'button ghost backup-now', text: 'Back up now', attrs: { type: 'button' } });
  box.replaceChildren(list, now);

  const act = async (run) => {
    st.busy = true;
    now.disabled = true;
    try {
      await run();
    } catch (error) {
      fail(error);
    }
    st.busy = false;
    now.disabled = false;
    if (alive(s)) load();
  };

  const restore = async (backup) => {
    const yes = await confirmDialog({
      title: `Restore ${world}?`,
      body: `The world goes back to how it was ${timeAgo(Number(backup.created) * 1000)}. The world as it is now is backed up first, so you can undo this.`,
      yes: 'Restore',
    });
    if (yes) act(() => invoke('restore_backup', { instance: s.id, world, file: backup.file }));
  };

  const backupRow = (backup) => el('div', { class: 'backup-row', data: { file: String(backup.file) } },
    el('span', { class: 'backup-kind', text: backupLabel(backup.kind) }),
    el('span', { class: 'backup-age', text: timeAgo(Number(backup.created) * 1000) }),
    el('span', { class: 'backup-size', text: byteSize(Number(backup.size) || 0) }),
    el('button', { class: 'button ghost backup-restore', text: 'Restore', attrs: { type: 'button' }, on: { click: () => restore(backup) } }),
    tool('trash', 'Delete the backup', () => act(() => invoke('delete_backup', { instance: s.id, world, file: backup.file }))));

  async function load() {
    const current = ticketed(s, holder);
    try {
      const answer = await invoke('list_backups', { instance: s.id, world });
      if (current()) list.replaceChildren(...listOf(answer).map(backupRow));
    } catch (error) {
      if (current()) list.replaceChildren(el('p', { class: 'form-error', text: errorText(error) }));
    }
  }

  now.addEventListener('click', () => act(async () => {
    await invoke('backup_world', { instance: s.id, world });
    toast(`Backed up ${world}.`, { kind: 'good' });
  }));
  load();
}

async function deleteWorld(s, world, reload) {
  const yes = await confirmDialog({
    title: `Delete ${world}?`,
    body: 'The world goes to the Trash, so you can still get it back from there.',
    yes: 'Delete',
  });
  if (!yes || !alive(s)) return;
  try {
    await invoke('delete_world', { instance: s.id, id: world });
  } catch (error) {
    fail(error);
  }
  if (alive(s)) reload();
}

function worldRow(s, entry, redraw, reload) {
  const st = tabState(s);
  const world = String(entry.id ?? '');
  const box = el('div', { class: 'world-backups' });
  const node = el('div', { class: 'world', data: { world } },
    el('div', { class: 'world-main' },
      picture(entry.icon, world, 'world-icon'),
      el('div', { class: 'world-text' },
        el('span', { class: 'world-name', text: world }),
        el('span', { class: 'world-line', text: `${lastPlayedText(Number(entry.modified) || 0)} · ${counted(entry.packs, 'data pack', 'data packs')}` })),
      el('button', {
        class: 'button ghost world-backups-button', text: 'Backups', attrs: { type: 'button' },
        on: { click: () => { st.open = st.open === world ? null : world; redraw(); } },
      }),
      tool('folder', 'Open in the file manager', () => invoke('open_world', { instance: s.id, id: world }).catch(fail)),
      tool('trash', `Delete ${world}`, () => deleteWorld(s, world, reload))),
    box);
  if (st.open === world) backups(s, world, box);
  return node;
}

export function drawWorlds(s, body) {
  const list = el('div', { class: 'world-list' });
  body.append(list);
  const holder = { entries: [] };
  const redraw = () => list.replaceChildren(...(holder.entries.length
    ? holder.entries.map((entry) => worldRow(s, entry, redraw, reload))
    : [el('p', { class: 'instance-empty', text: NO_WORLDS })]));
  const reload = async () => {
    const current = ticketed(s, holder);
    try {
      const answer = await invoke('list_worlds', { instance: s.id });
      if (!current()) return;
      holder.entries = listOf(answer);
      redraw();
    } catch (error) {
      if (current()) list.replaceChildren(el('p', { class: 'form-error', text: errorText(error) }));
    }
  };
  reload();
}
