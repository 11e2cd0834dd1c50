// The Options tab: the instance's own memory, its mod sets, its modpack, and
// (move.js) the move to another Minecraft version and the waiting list.
// Memory advice and the sets only decorate: a failure leaves them out.
import { invoke } from '../bridge.js';
import { el } from '../dom.js';
import { confirmDialog } from '../dialogs.js';
import { counted, gigabytes, listOf } from '../format.js';
import { fail, toast } from '../toast.js';
import { instanceName } from '../state.js';
import { memoryMaximum } from '../settings.js';
import { alive, still, view } from './session.js';
import { packIsNewer, updateButton } from './pack.js';
import { drawMove, drawWaiting } from './move.js';

export const SET_NAME_MAX = 32;
const MEMORY_MIN = 1024;

// Up to the machine's memory less 2048 MiB; a machine that does not say
// counts as 8192 MiB.
export function instanceMemoryMaximum(systemMb) {
  return memoryMaximum(Number(systemMb) || 8192);
}

function section(title, ...children) {
  return el('section', { class: 'instance-section' }, el('h3', { class: 'section-title', text: title }), ...children);
}

function reasonOf(advice) {
  const parts = [counted(advice.mods, 'mod', 'mods')];
  if (Number(advice.shaders) > 0) parts.push('shader packs');
  if (Number(advice.system) > 0) parts.push(`this PC's ${Math.round(Number(advice.system) / 1024)} GB`);
  return `for ${parts.length > 1 ? `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}` : parts[0]}`;
}

function drawMemory(s, box, advice) {
  const own = Number(advice.current) > 0;
  const value = own ? Number(advice.current) : Number(advice.default) || MEMORY_MIN;
  const label = el('span', { class: 'row-value memory-value', text: gigabytes(value) });
  const store = async (memoryMb, say) => {
    try {
      await invoke('set_instance_memory', { instance: s.id, memoryMb });
      advice.current = memoryMb;
      if (say) toast(`${instanceName(s.id)} gets ${gigabytes(memoryMb)}.`, { kind: 'good' });
    } catch (error) {
      fail(error);
    }
    if (alive(s) && box.isConnected) drawMemory(s, box, advice);
  };
  const slider = el('input', {
    class: 'slider memory-slider',
    attrs: { type: 'range', min: MEMORY_MIN, max: instanceMemoryMaximum(advice.system), step: 512, value, disabled: !own, 'aria-label': 'Memory for this instance' },
    on: {
      input: (event) => { label.textContent = gigabytes(Number(event.target.value)); },
      change: (event) => store(Number(event.target.value), true),
    },
  });
  box.replaceChildren(
    el('div', { class: 'row' },
      el('div', { class: 'row-text' }, el('label', { class: 'row-label', text: 'Its own amount of memory' }, label)),
      el('input', {
        class: 'switch memory-own', attrs: { type: 'checkbox', role: 'switch', checked: own, 'aria-label': 'Its own amount of memory' },
        on: { change: (event) => store(event.target.checked ? Number(advice.recommended) : 0, false) },
      })),
    slider,
    el('div', { class: 'memory-advice' },
      el('p', { class: 'row-note memory-suggested', text: `Suggested: ${gigabytes(Number(advice.recommended))} ${reasonOf(advice)}.` }),
      el('button', { class: 'button ghost memory-use', text: 'Use this', attrs: { type: 'button' }, on: { click: () => store(Number(advice.recommended), true) } })));
}

async function loadMemory(s, box) {
  const mark = view(s);
  try {
    const advice = await invoke('memory_advice', { instance: s.id });
    if (still(mark) && advice) drawMemory(s, box, advice);
  } catch {
    // the section stays empty
  }
}

function validSetName(name) {
  const length = Array.from(name.trim()).length;
  return length >= 1 && length <= SET_NAME_MAX;
}

function drawSets(s, box, sets) {
  const again = () => loadSets(s, box);
  const act = async (run) => {
    try {
      await run();
    } catch (error) {
      fail(error);
    }
    if (alive(s)) {
      again();
      s.reload();
    }
  };
  const remove = async (name) => {
    const yes = await confirmDialog({ title: `Delete ${name}?`, body: 'Only the set goes: its mods stay installed as they are.', yes: 'Delete' });
    if (yes) act(() => invoke('delete_set', { instance: s.id, name }));
  };
  const field = el('input', {
    class: 'field set-name',
    attrs: { type: 'text', maxlength: SET_NAME_MAX, placeholder: 'Name of the set', 'aria-label': 'Name of the set', spellcheck: 'false', autocomplete: 'off' },
  });
  const save = el('button', { class: 'button ghost set-save-new', text: 'Save as a set', attrs: { type: 'button', disabled: true } });
  field.addEventListener('input', () => { save.disabled = !validSetName(field.value); });
  save.addEventListener('click', () => {
    if (!validSetName(field.value)) return;
    act(() => invoke('save_set', { instance: s.id, name: field.value.trim() }));
  });
  box.replaceChildren(
    ...sets.map((set) => {
      const name = String(set.name ?? '');
      const line = [counted(set.mods, 'mod', 'mods')];
      if (Number(set.missing) > 0) line.push(`${Number(set.missing)} not installed`);
      return el('div', { class: `set-row${set.active ? ' active' : ''}`, data: { set: name } },
        el('div', { class: 'row-text' },
          el('span', { class: 'row-label set-title', text: name }),
          set.active ? el('span', { class: 'tag', text: 'On now' }) : null,
          el('p', { class: 'row-note', text: line.join(' · ') })),
        el('button', { class: 'button ghost set-apply', text: 'Switch to this', attrs: { type: 'button', disabled: Boolean(set.active) }, on: { click: () => act(() => invoke('apply_set', { instance: s.id, name })) } }),
        el('button', { class: 'button ghost set-save', text: 'Save the mods on now', attrs: { type: 'button' }, on: { click: () => act(() => invoke('save_set', { instance: s.id, name })) } }),
        el('button', { class: 'button ghost danger set-delete', text: 'Delete', attrs: { type: 'button' }, on: { click: () => remove(name) } }));
    }),
    el('div', { class: 'set-new' }, field, save));
}

async function loadSets(s, box) {
  const mark = view(s);
  let sets = [];
  try {
    const answer = await invoke('list_sets', { instance: s.id });
    sets = listOf(answer);
  } catch {
    sets = [];
  }
  if (still(mark)) drawSets(s, box, sets);
}

// The linked modpack's name and version, with the update when there is one.
export function drawModpack(s, box) {
  const pack = s.pack && s.pack.linked ? s.pack : null;
  box.hidden = !pack;
  if (!pack) return;
  box.replaceChildren(el('h3', { class: 'section-title', text: 'Modpack' }),
    el('div', { class: 'row' },
      el('div', { class: 'row-text' },
        el('span', { class: 'row-label pack-name', text: `${pack.name} ${pack.current}` }),
        packIsNewer(s) ? el('p', { class: 'row-note', text: `${pack.name} ${pack.latest} is out (you have ${pack.current}).` }) : null),
      packIsNewer(s) ? updateButton(s) : null));
}

export function drawOptions(s, body) {
  const memory = el('div', { class: 'memory' });
  const sets = el('div', { class: 'sets' });
  const modpack = el('section', { class: 'instance-section modpack' });
  s.tabs.options = { modpack };
  body.append(section('Memory', memory), section('Mod sets', sets), modpack, drawMove(s), drawWaiting(s));
  drawModpack(s, modpack);
  loadMemory(s, memory);
  loadSets(s, sets);
}
