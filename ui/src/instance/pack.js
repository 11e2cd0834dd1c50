// The modpack an instance is linked to: its status, asked in the background
// when the dialog opens (a failure shows nothing), and the update to its
// newest version, offered on the Content tab and in the options.
import { invoke } from '../bridge.js';
import { listOf } from '../format.js';
import { el } from '../dom.js';
import { fail, toast } from '../toast.js';
import { loadInstances } from '../instances.js';
import { alive } from './session.js';

export async function askPackStatus(s) {
  let status = null;
  try {
    status = await invoke('pack_status', { instance: s.id });
  } catch {
    return;
  }
  if (!alive(s) || !status || typeof status !== 'object') return;
  s.pack = status;
  s.packChanged();
}

export function packIsNewer(s) {
  return Boolean(s.pack && s.pack.linked && s.pack.newer);
}

function updatedText(name, skipped) {
  const done = `${name} is on the newest version.`;
  if (!skipped) return done;
  return `${done} Couldn't download ${skipped} ${skipped === 1 ? 'file' : 'files'} (the authors only allow CurseForge's own app).`;
}

async function updatePack(s) {
  if (s.packUpdating) return;
  s.packUpdating = true;
  s.packChanged();
  const name = String(s.pack.name || '');
  try {
    const result = await invoke('pack_update', { instance: s.id });
    const skipped = listOf(result?.skipped).length;
    toast(updatedText(name, skipped), { kind: skipped ? 'bad' : 'good' });
    s.pack = { ...s.pack, current: s.pack.latest, newer: false };
    loadInstances();
    s.reload();
  } catch (error) {
    fail(error);
  }
  s.packUpdating = false;
  if (alive(s)) s.packChanged();
}

export function updateButton(s) {
  return el('button', {
    class: 'button primary pack-update', text: 'Update',
    attrs: { type: 'button', disabled: Boolean(s.packUpdating) },
    on: { click: () => updatePack(s) },
  });
}

// The banner over the content, or nothing when there is no newer version.
export function packBanner(s) {
  if (!packIsNewer(s)) return null;
  const { name, latest, current } = s.pack;
  return el('div', { class: 'instance-banner', attrs: { role: 'status' } },
    el('span', { class: 'instance-banner-text', text: `${name} ${latest} is out (you have ${current}).` }),
    updateButton(s));
}
