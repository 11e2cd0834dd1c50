// One installed item of an instance (a mod, resource pack, shader or data
// pack) as the mods page's Installed tab and the instance dialog's Content
// tab show it: what a search finds in it, whether it is on, and switching and
// removing it by its kind's command.
import { invoke } from './bridge.js';
import { confirmDialog } from './dialogs.js';
import { fail, toast } from './toast.js';

const text = (value) => (value == null ? '' : String(value));

export const titleOf = (item) => text(item.title) || text(item.file);

// The listing sends `enabled` on every item; an item without it is on.
export const isOn = (item) => item.enabled !== false;

// The search looks in the title, file name, description and authors.
export function matches(item, query) {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [item.title, item.file, item.description, item.authors].some((value) => text(value).toLowerCase().includes(q));
}

// A failure is toasted; the caller reads the list again either way.
export async function toggleItem(instance, item) {
  try {
    if (item.kind === 'datapack') await invoke('toggle_datapack', { instance, file: item.file });
    else await invoke('toggle_mod', { instance, kind: item.kind, file: item.file });
  } catch (error) {
    fail(error);
  }
}

// After the player's yes, and while still() holds; true when the removal was
// tried, so the caller reads the list again.
export async function removeItem(instance, item, still = () => true) {
  const title = titleOf(item);
  const yes = await confirmDialog({
    title: `Remove ${title}?`,
    body: 'The file is deleted from this instance. You can install it again any time.',
    yes: 'Remove',
  });
  if (!yes || !still()) return false;
  try {
    if (item.kind === 'datapack') await invoke('remove_datapack', { instance, file: item.file });
    else await invoke('remove_mod', { instance, kind: item.kind, file: item.file });
    toast(`Removed ${title}.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  }
  return true;
}
