// Storage on the settings page: what the launcher's folders hold, the eight
// largest instances as bars, and the three clean-ups.
import { errorText, invoke } from './bridge.js';
import { byId, el } from './dom.js';
import { byteSize, listOf } from './format.js';
import { fail, toast } from './toast.js';
import { state } from './state.js';
import { newest } from './newest.js';

export const MOST_BARS = 8;
export const DETAIL_OVER = 1048576;
const MOST_NAMES = 6;

const PARTS = [
  ['mods', 'Mods and packs'],
  ['worlds', 'Worlds'],
  ['backups', 'Backups'],
  ['screenshots', 'Screenshots and replays'],
  ['logs', 'Logs'],
];

const measures = newest();

const count = (n) => Number(n) || 0;

function bar(name, total, largest, details) {
  const share = largest ? Math.max(0.01, total / largest) : 0;
  const fill = el('div', { class: 'storage-fill' });
  fill.style.width = `${(share * 100).toFixed(1)}%`;
  return el('div', { class: 'storage-bar' },
    el('div', { class: 'storage-bar-head' },
      el('span', { class: 'storage-bar-name', text: name }),
      el('span', { class: 'storage-bar-size', text: byteSize(total) })),
    el('div', { class: 'storage-track' }, fill),
    details.length ? el('p', { class: 'storage-parts', text: details.join(' · ') }) : null);
}

function partsOf(usage) {
  return PARTS.filter(([key]) => count(usage[key]) > DETAIL_OVER).map(([key, label]) => `${label} ${byteSize(count(usage[key]))}`);
}

function cleanRow(what, label, size, note) {
  const button = el('button', {
    class: 'button ghost', text: 'Clear', attrs: { type: 'button', disabled: size === 0 }, data: { clean: what },
  });
  button.addEventListener('click', () => clean(what, button));
  return el('div', { class: 'row storage-clean', data: { what } },
    el('div', { class: 'row-text' },
      el('span', { class: 'row-label', text: label }),
      el('p', { class: 'row-note', text: note ? `${byteSize(size)} · ${note}` : byteSize(size) })),
    button);
}

function draw(usage) {
  const instances = listOf(usage.instances).slice(0, MOST_BARS);
  const shared = count(usage.versions) + count(usage.libraries) + count(usage.assets) + count(usage.java);
  const largest = Math.max(shared, ...instances.map((i) => count(i.total)));
  const unused = listOf(usage.unused).map(String);
  byId('storage-summary').replaceChildren(
    el('div', { class: 'storage-bars' },
      ...instances.map((i) => bar(i.name || i.id, count(i.total), largest, partsOf(i))),
      bar('Game files (versions, libraries, assets and Java)', shared, largest, [])),
    cleanRow('logs', 'Old logs and crash reports', count(usage.logs), ''),
    cleanRow('cache', 'Download cache', count(usage.cache), ''),
    cleanRow('versions', 'Game versions no instance uses', count(usage.unusedSize), unused.slice(0, MOST_NAMES).join(', ')));
}

// Measured afresh on every visit; only the newest answer is drawn, and only
// while the settings page shows.
export async function loadStorage() {
  const current = measures.next();
  let usage;
  try {
    usage = await invoke('storage_usage');
  } catch (error) {
    if (current()) byId('storage-summary').replaceChildren(el('p', { class: 'form-error', text: errorText(error) }));
    return;
  }
  if (!current() || state.view !== 'settings' || !usage) return;
  draw(usage);
}

async function clean(what, button) {
  button.disabled = true;
  try {
    const freed = await invoke('storage_clean', { what });
    toast(`Freed ${byteSize(count(freed))}. It's in the Trash.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  }
  await loadStorage();
}
