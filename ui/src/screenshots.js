// The screenshots view: every instance's screenshots as one grid, chips by
// instance, and open, copy, show in the file manager and delete.
import { errorText, invoke, shotAddress } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, icon } from './dom.js';
import { confirmDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { state } from './state.js';
import { newest } from './newest.js';

const NONE = 'No screenshots yet. Press F2 in game and they show up here, from every instance.';

const shots = {
  loads: newest(),
  list: [],
  filter: null, // instance id, or null for all
  error: null,
};

function chip(label, count, id) {
  return el('button', {
    class: 'chip',
    attrs: { type: 'button', 'aria-pressed': String(shots.filter === id) },
    data: { instance: id ?? '' },
    on: { click: () => { shots.filter = id; draw(); } },
  }, label, el('span', { class: 'chip-count', text: count }));
}

// Chips only when there is more than one instance to choose between.
function drawChips() {
  const counts = new Map();
  for (const shot of shots.list) {
    const entry = counts.get(shot.instance) || { name: shot.instance_name || shot.instance, count: 0 };
    entry.count += 1;
    counts.set(shot.instance, entry);
  }
  if (shots.filter !== null && !counts.has(shots.filter)) shots.filter = null;
  const box = byId('shots-chips');
  box.hidden = counts.size < 2;
  box.replaceChildren(...(counts.size < 2 ? [] : [
    chip('All', shots.list.length, null),
    ...Array.from(counts, ([id, entry]) => chip(entry.name, entry.count, id)),
  ]));
}

function tool(name, label, run) {
  return el('button', {
    class: 'icon-button shot-tool',
    attrs: { type: 'button', title: label, 'aria-label': label, 'data-tool': name },
    on: { click: run },
  }, icon(name));
}

function tile(shot) {
  const where = { instance: shot.instance, file: shot.file };
  const img = el('img', { class: 'shot-picture', attrs: { alt: shot.file, loading: 'lazy', decoding: 'async' } });
  img.src = shotAddress(shot.instance, shot.file);
  return el('figure', { class: 'shot', data: { instance: shot.instance, file: shot.file } },
    el('button', {
      class: 'shot-open',
      attrs: { type: 'button', title: 'Open', 'aria-label': `Open ${shot.file}` },
      on: { click: () => invoke('open_screenshot', where).catch(fail) },
    }, img),
    el('figcaption', { class: 'shot-caption' },
      el('span', { class: 'shot-name', text: shot.file }),
      el('span', { class: 'shot-instance', text: shot.instance_name || shot.instance })),
    el('div', { class: 'shot-tools' },
      tool('copy', 'Copy', () => copyShot(shot)),
      tool('folder', 'Show in the file manager', () => invoke('reveal_screenshot', where).catch(fail)),
      tool('trash', 'Delete', () => deleteShot(shot))));
}

function draw() {
  drawChips();
  const shown = shots.list.filter((shot) => shots.filter === null || shot.instance === shots.filter);
  const empty = byId('shots-empty');
  empty.hidden = Boolean(shown.length);
  empty.textContent = shots.error || NONE;
  byId('shots-grid').replaceChildren(...shown.map(tile));
}

export async function loadScreenshots() {
  const current = shots.loads.next();
  let list = [];
  let error = null;
  try {
    const answer = await invoke('list_screenshots');
    list = listOf(answer);
  } catch (failure) {
    error = errorText(failure);
  }
  // A view left meanwhile is not redrawn; the next visit asks again.
  if (!current() || state.view !== 'screenshots') return;
  shots.list = list;
  shots.error = error;
  draw();
}

// The clipboard takes PNG: a JPEG is drawn once onto a canvas and read back.
async function pngOf(address) {
  const answer = await fetch(address);
  if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
  const blob = await answer.blob();
  if (blob.type === 'image/png') return blob;
  const bitmap = await createImageBitmap(blob);
  const canvas = el('canvas', { attrs: { width: bitmap.width, height: bitmap.height } });
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Promise((resolve, reject) => {
    canvas.toBlob((png) => (png ? resolve(png) : reject(new Error('the picture could not be read'))), 'image/png');
  });
}

async function copyShot(shot) {
  try {
    // The promise goes into the item at once, so the click still counts as
    // the player's when the bytes arrive.
    const png = pngOf(shotAddress(shot.instance, shot.file));
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
    toast('Copied. Paste it into Discord or anywhere.', { kind: 'good' });
  } catch (error) {
    toast(`Couldn't copy it (${errorText(error)}).`, { kind: 'bad' });
  }
}

async function deleteShot(shot) {
  const yes = await confirmDialog({ title: 'Delete this screenshot?', body: 'It goes to the Trash.', yes: 'Delete' });
  if (!yes) return;
  try {
    await invoke('delete_screenshot', { instance: shot.instance, file: shot.file });
  } catch (error) {
    fail(error);
  }
  await loadScreenshots();
}
