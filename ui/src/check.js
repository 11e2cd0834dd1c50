// The check dialog before Play: what the pre-launch check found, each problem
// with its fixes, and the choice to play anyway. After a fix the check runs
// again (a failure keeps what was shown). Closing it means no.
import { invoke } from './bridge.js';
import { byId, el } from './dom.js';
import { closeDialog, openDialog, wireDialog } from './dialogs.js';
import { gigabytes, listOf } from './format.js';
import { fail } from './toast.js';
import { hooks, instanceName } from './state.js';

// The one open check: {id, problems, mods, answer, busy}; null when closed.
let open = null;

function hasStop(problems) {
  return problems.some((problem) => problem.level === 'stop');
}

function titleOf(problems) {
  if (!problems.length) return 'All fixed';
  return hasStop(problems) ? "This won't start yet" : 'One thing to look at';
}

// The installed mod a pick names, when it came from a catalogue.
export function catalogueMod(mods, file) {
  return mods.find((mod) => mod && mod.file === file && mod.source && mod.project) || null;
}

async function rerun(check) {
  try {
    const answer = await invoke('preflight', { instance: check.id });
    if (answer && Array.isArray(answer.problems)) check.problems = answer.problems;
  } catch {
    // the old result stays
  }
}

// Runs one fix; the dialog is redrawn only while this check is still open.
async function applyFix(check, run) {
  check.busy = true;
  draw(check);
  let fixed = false;
  try {
    await run();
    fixed = true;
  } catch (error) {
    fail(error);
  }
  if (fixed && open === check) await rerun(check);
  check.busy = false;
  if (open === check) draw(check);
}

function fixButton(check, label, run) {
  return el('button', {
    class: 'button ghost fix',
    text: label,
    attrs: { type: 'button', disabled: check.busy },
    on: { click: run },
  });
}

function fixesOf(check, problem) {
  const { id } = check;
  const fixes = [];
  if (problem.memory_mb) {
    fixes.push(fixButton(check, `Give it ${gigabytes(problem.memory_mb)}`,
      () => applyFix(check, () => invoke('set_instance_memory', { instance: id, memoryMb: problem.memory_mb }))));
  }
  const picked = problem.pick ? catalogueMod(check.mods, problem.pick.file) : null;
  if (picked) {
    fixes.push(fixButton(check, 'Pick a version that fits', () => hooks.openVersions({
      instance: id, source: picked.source, project: picked.project, kind: picked.kind || 'mod',
      current: picked.version || '', title: picked.title || problem.pick.name, crashed: false,
    }, () => applyFix(check, async () => {}))));
  }
  for (const mod of listOf(problem.off)) {
    fixes.push(fixButton(check, `Switch off ${mod.name || mod.file}`,
      () => applyFix(check, () => invoke('toggle_mod', { instance: id, kind: 'mod', file: mod.file }))));
  }
  if (problem.settings) {
    fixes.push(fixButton(check, 'Open Settings', () => {
      answer(false);
      hooks.showView('settings');
    }));
  }
  return fixes;
}

function problemNode(check, problem) {
  const stop = problem.level === 'stop';
  return el('div', { class: `problem ${stop ? 'stop' : 'warn'}` },
    el('span', { class: 'problem-tag', text: stop ? 'Stops the game' : 'Worth a look' }),
    el('h3', { class: 'problem-title', text: problem.title || '' }),
    el('p', { class: 'problem-detail', text: problem.detail || '' }),
    el('div', { class: 'problem-fixes' }, fixesOf(check, problem)));
}

function draw(check) {
  byId('check-kicker').textContent = `Before ${instanceName(check.id)} starts`;
  byId('check-title').textContent = titleOf(check.problems);
  byId('check-problems').replaceChildren(...check.problems.map((problem) => problemNode(check, problem)));
  byId('check-play').textContent = hasStop(check.problems) ? 'Play anyway' : 'Play';
}

function answer(yes) {
  const check = open;
  open = null;
  closeDialog(byId('check'));
  if (check) check.answer(yes);
}

// Answers true when the player chooses to play.
export function openCheck(instance, problems, mods) {
  if (open) answer(false);
  return new Promise((resolve) => {
    open = { id: instance.id, problems, mods, answer: resolve, busy: false };
    draw(open);
    openDialog(byId('check'));
    byId('check-no').focus();
  });
}

export function wireCheck() {
  const dialog = byId('check');
  wireDialog(dialog, { onClose: () => answer(false) });
  byId('check-no').addEventListener('click', () => answer(false));
  byId('check-play').addEventListener('click', () => answer(true));
}
