// Options: the move to another Minecraft version (a copy with the mods that
// have a version there), and the mods a moved instance waits for.
import { errorText, invoke } from '../bridge.js';
import { byId, el } from '../dom.js';
import { fail, toast } from '../toast.js';
import { counted, listOf } from '../format.js';
import { findInstance, hooks } from '../state.js';
import { loadInstances, selectInstance } from '../instances.js';
import { waitingTitle, waitsFor } from '../jobs.js';
import { alive, still, view } from './session.js';

export const MOVE_TARGETS = 40;

// The version list is fetched once for the page; a failure is not kept.
let versions = null;

function releases() {
  versions ||= invoke('get_versions').then((answer) => {
    const list = listOf(answer?.versions);
    return list.filter((v) => v && v.type === 'release');
  }, (error) => {
    versions = null;
    throw error;
  });
  return versions;
}

// The releases other than the instance's own, the first 40, newest first.
export function moveTargets(list, own) {
  return list.filter((v) => v.id !== own)
    .sort((a, b) => String(b.releaseTime || '').localeCompare(String(a.releaseTime || '')))
    .slice(0, MOVE_TARGETS);
}

const titles = (mods) => mods.map((mod) => String(mod.title || mod.file || '')).join(', ');

export function movedText(result) {
  const name = String(result?.instance?.name ?? '');
  let text = `${name} is ready.`;
  const waiting = Number(result?.waiting) || 0;
  if (waiting) text += ` ${counted(waiting, 'mod is', 'mods are')} waited for.`;
  const failed = listOf(result?.failed);
  if (failed.length) text += ` Couldn't add ${failed.join(', ')}.`;
  return text;
}

// The copy needs the instance alone: it waits for whatever runs on it.
function showMoveWait(button, id) {
  const waits = waitsFor(id);
  button.disabled = Boolean(waits);
  button.title = waits ? waitingTitle(button.textContent, waits) : '';
}

export function renderMoveWait(s) {
  for (const button of byId('instance-body').querySelectorAll('.move-make')) showMoveWait(button, s.id);
}

function openMoved(id) {
  selectInstance(id);
  hooks.renderPlay();
  hooks.openInstanceDialog(id);
}

export function drawMove(s) {
  const picker = el('select', { class: 'field move-target', attrs: { 'aria-label': 'Minecraft version', disabled: true } });
  const check = el('button', { class: 'button ghost move-check', text: 'Check the mods', attrs: { type: 'button', disabled: true } });
  const error = el('p', { class: 'form-error move-error', attrs: { hidden: true } });
  const result = el('div', { class: 'move-result' });
  const box = el('section', { class: 'instance-section move' },
    el('h3', { class: 'section-title', text: 'Move to another version' }),
    el('div', { class: 'move-tools' }, picker, check), error, result);
  const mark = view(s);
  let busy = false;

  const makeCopy = async (target) => {
    busy = true;
    check.disabled = true;
    try {
      const moved = await invoke('move_instance', { instance: s.id, target });
      const id = moved?.instance?.id;
      toast(movedText(moved), { kind: 'good', action: id ? { label: 'Open it', run: () => openMoved(id) } : null });
      loadInstances();
    } catch (caught) {
      fail(caught);
    }
    busy = false;
    if (still(mark)) check.disabled = false;
  };

  const showCheck = (answer, target) => {
    const ready = listOf(answer.ready);
    const missing = listOf(answer.missing);
    const unknown = listOf(answer.unknown);
    const all = ready.length + missing.length + unknown.length;
    const copy = el('button', { class: 'button primary move-make', text: `Make a copy on ${target}`, attrs: { type: 'button' } });
    copy.addEventListener('click', () => makeCopy(target));
    showMoveWait(copy, s.id);
    result.replaceChildren(...[
      el('p', { class: 'move-line', text: all ? `${ready.length} of ${all} mods have a version for ${target}.` : `No mods to move: it's a plain copy on ${target}.` }),
      missing.length ? el('p', { class: 'row-note move-missing', text: `Left out and waited for: ${titles(missing)}.` }) : null,
      unknown.length ? el('p', { class: 'row-note move-unknown', text: `Copied switched off: ${titles(unknown)}.` }) : null,
      copy].filter(Boolean));
  };

  check.addEventListener('click', async () => {
    const target = picker.value;
    if (!target || busy) return;
    busy = true;
    check.disabled = true;
    result.replaceChildren();
    try {
      const answer = await invoke('move_check', { instance: s.id, target });
      if (still(mark) && picker.value === target) showCheck(answer || {}, target);
    } catch (caught) {
      fail(caught);
    }
    busy = false;
    if (still(mark)) check.disabled = false;
  });
  picker.addEventListener('change', () => result.replaceChildren());

  releases().then((list) => {
    if (!still(mark)) return;
    const own = findInstance(s.id)?.version;
    picker.replaceChildren(...moveTargets(list, own).map((v) => el('option', { text: v.id, attrs: { value: v.id } })));
    picker.disabled = false;
    check.disabled = !picker.value;
  }, (caught) => {
    if (!still(mark)) return;
    error.hidden = false;
    error.textContent = `Couldn't get Minecraft's version list: ${errorText(caught)}`;
  });
  return box;
}

// The waiting list only decorates: a failure or an empty list shows nothing.
export function drawWaiting(s) {
  const box = el('section', { class: 'instance-section waiting', attrs: { hidden: true } });
  const mark = view(s);
  const load = async () => {
    let list = [];
    try {
      list = listOf(await invoke('waiting_list', { instance: s.id }));
    } catch {
      list = [];
    }
    if (!still(mark)) return;
    box.hidden = !list.length;
    const forget = async (project) => {
      try {
        await invoke('waiting_forget', { instance: s.id, project });
      } catch (caught) {
        fail(caught);
      }
      if (alive(s)) load();
    };
    const look = async () => {
      await hooks.checkWaiting(true);
      if (alive(s)) load();
    };
    box.replaceChildren(
      el('h3', { class: 'section-title', text: 'Waiting list' }),
      el('div', { class: 'waiting-head' },
        el('p', { class: 'waiting-line', text: `Waiting for ${titles(list)}.` }),
        el('button', { class: 'button ghost waiting-look', text: 'Look now', attrs: { type: 'button' }, on: { click: look } })),
      el('div', { class: 'waiting-mods' }, list.map((mod) => el('button', {
        class: 'chip waiting-forget', text: `Forget ${String(mod.title || mod.project || '')}`,
        attrs: { type: 'button' }, on: { click: () => forget(String(mod.project ?? '')) },
      }))));
  };
  load();
  return box;
}
