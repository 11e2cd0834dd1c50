// The look for mods that moved instances wait for: 20 s after start, then
// every 6 hours, at most once per 6 hours across page loads by cv.waiting-at.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { readKey, writeKey } from './store.js';
import { fail, toast } from './toast.js';
import { contentChanged } from './mods.js';

export const FIRST_LOOK_MS = 20000;
export const LOOK_EVERY_MS = 6 * 60 * 60 * 1000;

async function addWaited(mod) {
  try {
    await invoke('install_mod', {
      instance: mod.instance, source: mod.source, project: mod.project, kind: 'mod', title: mod.title, icon: mod.icon,
    });
    await invoke('waiting_forget', { instance: mod.instance, project: mod.project });
  } catch (error) {
    fail(error);
    return;
  }
  toast(`${mod.title} is in ${mod.instance_name}.`, { kind: 'good' });
  contentChanged(mod.instance);
}

// asked: "Look now", which skips the 6-hour gate.
export async function checkWaiting(asked = false) {
  const now = Date.now();
  if (!asked) {
    const last = Number(readKey('cv.waiting-at'));
    if (last && now - last < LOOK_EVERY_MS) return;
  }
  // Set first, so another page or a second timer does not ask again meanwhile.
  writeKey('cv.waiting-at', now);
  let found = [];
  try {
    const answer = await invoke('waiting_check');
    found = listOf(answer);
  } catch {
    found = [];
  }
  for (const mod of found) {
    toast(`${mod.title} ${mod.version} is out for ${mod.instance_name}.`, {
      action: { label: 'Add it', run: () => addWaited(mod) },
    });
  }
  if (asked && !found.length) toast('Nothing new yet. The launcher keeps looking.');
}

export function scheduleWaitingLooks() {
  setTimeout(() => {
    checkWaiting();
    setInterval(() => checkWaiting(), LOOK_EVERY_MS);
  }, FIRST_LOOK_MS);
}
