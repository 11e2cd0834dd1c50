// "From other launchers": the game folders other launchers keep on this PC,
// or one the player pastes, copied in as instances one at a time.
import { errorText, invoke } from './bridge.js';
import { byId, el, showLine } from './dom.js';
import { closeDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { LOADERS, loaderName } from './loaders.js';
import { counted, listOf } from './format.js';
import { loadInstances, selectInstance } from './instances.js';
import { fail, toast } from './toast.js';
import { hooks } from './state.js';
import { newest } from './newest.js';

const LOOKING = 'Looking in the Modrinth App, Prism Launcher, CurseForge and the Minecraft Launcher';
const NOTHING_FOUND = 'No other launcher has instances on this PC. Paste a game folder below.';

const panel = {
  openings: newest(), // closing drops the one open
  scanning: false,
  error: null,
  rows: [], // {candidate, version, loader, error}, a pasted folder first
  copying: false,
};

function text(value) {
  return value == null ? '' : String(value);
}

function samePath(a, b) {
  return text(a).toLowerCase() === text(b).toLowerCase();
}

// A folder whose version or loader its launcher doesn't tell asks for both.
function asks(candidate) {
  return !text(candidate.version) || !text(candidate.loader);
}

function rowFor(candidate) {
  let loader = text(candidate.loader);
  if (!LOADERS.some((l) => l.id === loader)) loader = Number(candidate.mods) > 0 ? 'fabric' : 'vanilla';
  return { candidate, version: text(candidate.version), loader, error: null };
}

function detailOf(candidate) {
  const parts = [];
  if (text(candidate.version)) parts.push(`Minecraft ${text(candidate.version)}`);
  if (text(candidate.loader)) parts.push(`${loaderName(text(candidate.loader))} ${text(candidate.loader_version)}`.trim());
  parts.push(counted(candidate.mods, 'mod', 'mods'), counted(candidate.worlds, 'world', 'worlds'));
  return parts.join(' · ');
}

function questions(row) {
  return el('div', { class: 'launcher-ask' },
    el('input', {
      class: 'field launcher-version',
      attrs: { type: 'text', value: row.version, placeholder: 'Minecraft version', 'aria-label': 'Minecraft version', spellcheck: 'false', autocomplete: 'off' },
      on: { input: (event) => { row.version = event.target.value; } },
    }),
    el('select', {
      class: 'field launcher-loader', attrs: { 'aria-label': 'Loader' },
      on: { change: (event) => { row.loader = event.target.value; } },
    }, LOADERS.map((l) => el('option', { text: l.name, attrs: { value: l.id, selected: l.id === row.loader } }))));
}

function rowNode(row) {
  const { candidate } = row;
  return el('div', { class: 'launcher-row' },
    el('div', { class: 'launcher-text' },
      el('span', { class: 'launcher-name', text: text(candidate.name) }),
      el('span', { class: 'launcher-from', text: text(candidate.from) }),
      el('span', { class: 'launcher-detail', text: detailOf(candidate) })),
    asks(candidate) ? questions(row) : null,
    row.error ? el('p', { class: 'form-error launcher-error', text: row.error }) : null,
    el('button', {
      class: 'button ghost launcher-copy',
      text: candidate.imported ? 'Copy again' : 'Copy in',
      attrs: { type: 'button', disabled: panel.copying },
      on: { click: () => copyIn(row) },
    }));
}

function render() {
  const status = byId('launchers-status');
  let line = '';
  if (panel.scanning) line = LOOKING;
  else if (panel.error) line = panel.error;
  else if (!panel.rows.length) line = NOTHING_FOUND;
  status.textContent = line;
  status.hidden = !line;
  status.classList.toggle('failed', Boolean(panel.error) && !panel.scanning);
  byId('launchers-list').replaceChildren(...panel.rows.map(rowNode));
}

function renderCopyButtons() {
  for (const button of byId('launchers-list').querySelectorAll('.launcher-copy')) button.disabled = panel.copying;
}

function showPasteError(text) {
  showLine(byId('launchers-error'), text);
}

function showIt(id) {
  closePanel();
  selectInstance(id);
  hooks.renderPlay();
  hooks.showView('play');
}

async function copyIn(row) {
  if (panel.copying) return;
  const { candidate } = row;
  const asked = asks(candidate);
  const version = (asked ? row.version : text(candidate.version)).trim();
  const loader = asked ? row.loader : text(candidate.loader);
  if (!version) {
    row.error = 'Type the Minecraft version it runs first.';
    render();
    return;
  }
  row.error = null;
  // The found loader version fits only the version and loader it was found with.
  const kept = version === text(candidate.version) && loader === text(candidate.loader);
  panel.copying = true;
  render();
  try {
    const made = await invoke('import_instance', {
      path: text(candidate.path), name: text(candidate.name), version, loader,
      loaderVersion: kept ? text(candidate.loader_version) : '',
    });
    candidate.imported = true;
    await loadInstances();
    toast(`${made.name || made.id} is copied in as its own instance.`, {
      kind: 'good', action: { label: 'Show it', run: () => showIt(made.id) },
    });
  } catch (error) {
    fail(error);
  }
  panel.copying = false;
  if (isOpen(byId('launchers'))) render();
  else renderCopyButtons();
}

async function scan(current) {
  panel.scanning = true;
  render();
  let found = [];
  let error = null;
  try {
    const answer = await invoke('import_scan');
    found = listOf(answer).filter((c) => c && typeof c === 'object');
  } catch (failure) {
    error = errorText(failure);
  }
  if (!current()) return;
  panel.scanning = false;
  panel.error = error;
  // A folder pasted meanwhile stays first.
  const fresh = found.filter((c) => !panel.rows.some((row) => samePath(row.candidate.path, c.path)));
  panel.rows = panel.rows.concat(fresh.map(rowFor));
  render();
}

async function inspect() {
  const path = byId('launchers-path').value.trim();
  if (!path) return;
  const current = panel.openings.now();
  showPasteError(null);
  byId('launchers-inspect').disabled = true;
  let candidate = null;
  let error = null;
  try {
    candidate = await invoke('import_inspect', { path });
  } catch (failure) {
    error = errorText(failure);
  }
  if (!current()) return;
  byId('launchers-inspect').disabled = false;
  if (!candidate || typeof candidate !== 'object') {
    showPasteError(error);
    return;
  }
  byId('launchers-path').value = '';
  panel.rows = [rowFor(candidate), ...panel.rows.filter((row) => !samePath(row.candidate.path, candidate.path))];
  render();
}

function closePanel() {
  panel.openings.drop();
  closeDialog(byId('launchers'));
}

export function openOtherLaunchers() {
  if (isOpen(byId('launchers'))) return;
  const current = panel.openings.next();
  panel.rows = [];
  panel.error = null;
  byId('launchers-path').value = '';
  byId('launchers-inspect').disabled = false;
  showPasteError(null);
  openDialog(byId('launchers'));
  scan(current);
}

export function wireLaunchers() {
  wireDialog(byId('launchers'), { onClose: closePanel });
  byId('launchers-close').addEventListener('click', closePanel);
  byId('launchers-paste').addEventListener('submit', (event) => {
    event.preventDefault();
    inspect();
  });
}
