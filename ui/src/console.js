// The console dialog: one instance's game output as the "game-log" events
// deliver it, with line classes, a filter, a search, copy and follow.
import { invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el } from './dom.js';
import { closeDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { KEEP_LINES, findInstance, instanceName, state } from './state.js';

const SEARCH_DELAY_MS = 120;
const FOLLOW_WITHIN_PX = 40;

const NOTHING_YET = "Nothing yet. Press Play and the game's output shows up here as it happens.";
const NOTHING_MATCHES = 'Nothing matches.';

// Checked in this order; the first that fits names the line's class.
export function lineClass(line) {
  if (line.includes('/ERROR]') || line.includes('/FATAL]') || /^\s+at /.test(line) ||
      line.startsWith('Caused by:') || /^[A-Za-z0-9_.$]*(?:Exception|Error)(?![A-Za-z0-9_])/.test(line) ||
      line.includes('BUILD FAILED') || line.startsWith('FAILURE:') ||
      (line.startsWith('> Task ') && line.indexOf('FAILED', 7) >= 0)) return 'error';
  const lower = line.toLowerCase();
  if (lower.includes('/warn]') || lower.startsWith('warning:')) return 'warn';
  if (/^\[[0-9:]+\] \[Launcher\] /.test(line)) return 'launcher';
  if (line.startsWith('> Task ') || line.startsWith('> Configure') || line.startsWith('BUILD SUCCESSFUL') ||
      line.includes('actionable task')) return 'quiet';
  return 'plain';
}

const view = {
  id: null,
  filter: 'all',
  search: '',
  searchTimer: 0,
  shown: [], // the texts on screen, oldest first
};

function passes(line) {
  if (view.filter !== 'all') {
    const kind = lineClass(line);
    if (view.filter === 'error' ? kind !== 'error' : kind !== 'error' && kind !== 'warn') return false;
  }
  return !view.search || line.toLowerCase().includes(view.search);
}

function lineNode(line) {
  return el('div', { class: `line ${lineClass(line)}`, text: line });
}

function linesOf(id) {
  return state.logs.get(id) || [];
}

function renderEmpty() {
  const empty = byId('console-empty');
  empty.hidden = view.shown.length > 0;
  empty.textContent = linesOf(view.id).length ? NOTHING_MATCHES : NOTHING_YET;
}

function atBottom(box) {
  return box.scrollHeight - box.scrollTop - box.clientHeight <= FOLLOW_WITHIN_PX;
}

function toBottom() {
  const box = byId('console-lines');
  box.scrollTop = box.scrollHeight;
  byId('console-jump').hidden = true;
}

function redraw() {
  const box = byId('console-lines');
  view.shown = linesOf(view.id).filter(passes).slice(-KEEP_LINES);
  box.replaceChildren(...view.shown.map(lineNode));
  renderEmpty();
  toBottom();
}

function append(lines) {
  const box = byId('console-lines');
  const follow = atBottom(box);
  const fresh = lines.filter(passes);
  if (!fresh.length) {
    // Lines came that the filter hides: no longer "Nothing yet".
    renderEmpty();
    return;
  }
  box.append(...fresh.map(lineNode));
  view.shown.push(...fresh);
  const extra = view.shown.length - KEEP_LINES;
  if (extra > 0) {
    view.shown.splice(0, extra);
    for (let i = 0; i < extra; i += 1) box.firstChild.remove();
  }
  renderEmpty();
  if (follow) toBottom();
  else byId('console-jump').hidden = false;
}

export function renderConsoleState() {
  if (view.id === null) return;
  const instance = findInstance(view.id);
  const busy = state.busy.get(view.id);
  const box = byId('console-state');
  let kind = 'off';
  let text = 'Not running';
  if (instance && instance.running) {
    kind = 'live';
    text = 'Running';
  } else if (busy) {
    kind = 'busy';
    text = busy.stage;
  }
  box.dataset.state = kind;
  box.querySelector('.console-state-text').textContent = text;
  byId('console-instance').textContent = instanceName(view.id);
}

const resetWhileFetching = new Set();

// Keeps the newest KEEP_LINES of an instance and updates an open console.
export function takeLines({ id, lines, reset }) {
  const list = listOf(lines).map(String);
  if (reset) resetWhileFetching.add(id);
  const kept = reset ? list : linesOf(id).concat(list);
  state.logs.set(id, kept.length > KEEP_LINES ? kept.slice(-KEEP_LINES) : kept);
  if (!isOpen(byId('console')) || view.id !== id) return;
  if (reset) redraw();
  else append(list);
}

// Opened by Play it starts empty; otherwise lines not held yet are asked once.
export async function openConsole(id, { fresh = false } = {}) {
  if (view.id !== id) clearSearch();
  view.id = id;
  if (fresh) state.logs.set(id, []);
  renderConsoleState();
  openDialog(byId('console'));
  redraw();
  if (!state.logs.has(id)) {
    state.logs.set(id, []);
    resetWhileFetching.delete(id);
    let kept = null;
    try {
      const answer = await invoke('get_game_log', { id });
      if (Array.isArray(answer)) kept = answer.map(String);
    } catch {
      // an empty console
    }
    // A reset meanwhile started a new game: the kept lines are older than it.
    const merged = resetWhileFetching.has(id) ? linesOf(id) : withArrived(kept || [], linesOf(id));
    if (view.id === id) takeLines({ id, lines: merged, reset: true });
    else state.logs.set(id, merged.slice(-KEEP_LINES));
  }
}

// Batches that came while get_game_log ran stay: the kept lines may already
// end with them, otherwise they follow.
function withArrived(kept, arrived) {
  if (!arrived.length) return kept;
  const tail = kept.slice(-arrived.length);
  const included = tail.length === arrived.length && tail.every((line, i) => line === arrived[i]);
  return included ? kept : kept.concat(arrived);
}

export function consoleInstance() {
  return isOpen(byId('console')) ? view.id : null;
}

// A search typed for one instance's output means nothing for another's.
function clearSearch() {
  clearTimeout(view.searchTimer);
  view.search = '';
  byId('console-search').value = '';
}

function setFilter(filter) {
  view.filter = filter;
  for (const chip of byId('console-filter').querySelectorAll('[data-filter]')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.filter === filter));
  }
  redraw();
}

async function copyShown() {
  const n = view.shown.length;
  try {
    await navigator.clipboard.writeText(view.shown.join('\n'));
    toast(`Copied ${n} ${n === 1 ? 'line' : 'lines'}.`, { kind: 'good' });
  } catch (error) {
    fail(error);
  }
}

export function wireConsole() {
  const dialog = byId('console');
  wireDialog(dialog);
  byId('console-close').addEventListener('click', () => closeDialog(dialog));
  for (const chip of byId('console-filter').querySelectorAll('[data-filter]')) {
    chip.addEventListener('click', () => setFilter(chip.dataset.filter));
  }
  byId('console-search').addEventListener('input', (event) => {
    clearTimeout(view.searchTimer);
    const text = event.target.value;
    view.searchTimer = setTimeout(() => {
      view.search = text.toLowerCase();
      redraw();
    }, SEARCH_DELAY_MS);
  });
  byId('console-copy').addEventListener('click', copyShown);
  byId('console-folder').addEventListener('click', () => {
    invoke('open_instance_folder', { id: view.id, sub: 'logs' }).catch(fail);
  });
  byId('console-jump').addEventListener('click', toBottom);
  byId('console-lines').addEventListener('scroll', () => {
    if (atBottom(byId('console-lines'))) byId('console-jump').hidden = true;
  });
}
