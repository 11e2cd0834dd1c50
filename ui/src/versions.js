// The versions dialog: every version of one catalogue project for one
// instance, the suggestion and its reason, and installing a picked version.
import { errorText, invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId, el, showLine } from './dom.js';
import { closeDialog, confirmDialog, isOpen, openDialog, wireDialog } from './dialogs.js';
import { toast } from './toast.js';
import { findInstance } from './state.js';
import { contentChanged } from './mods.js';
import { newest } from './newest.js';

export const RUNNING_TITLE = 'Close Minecraft to change mods';

// args {instance, source, project, kind, current, title, icon, crashed}
const open = { args: null, onDone: null, answer: null, all: false, openings: newest(), installing: false };

const dateText = (date) => {
  const ms = Date.parse(date);
  return Number.isNaN(ms) ? '' : new Date(ms).toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
};

function running() {
  const instance = findInstance(open.args.instance);
  return Boolean(instance && instance.running);
}

async function install(version) {
  if (open.installing || running()) return;
  const { args, onDone } = open;
  if (!version.fits) {
    const instance = findInstance(args.instance);
    const yes = await confirmDialog({
      title: `Install ${version.number}?`,
      body: `It's made for ${version.games}, and this instance is ${instance ? instance.version : ''}. Minecraft will probably stop while loading.`,
      yes: 'Install anyway',
    });
    if (!yes || !isOpen(byId('versions')) || open.args !== args) return;
  }
  const current = open.openings.now();
  open.installing = true;
  showLine(byId('versions-error'), null);
  render();
  try {
    await invoke('install_mod', {
      instance: args.instance, source: args.source, project: args.project, kind: args.kind,
      title: args.title || '', icon: args.icon || '', version: version.id,
    });
  } catch (error) {
    open.installing = false;
    if (current()) {
      showLine(byId('versions-error'), errorText(error));
      render();
    }
    return;
  }
  open.installing = false;
  toast(`${args.title} ${version.number} is installed.`, { kind: 'good' });
  if (current()) closeVersions();
  contentChanged(args.instance);
  onDone();
}

function row(version, suggested) {
  const tags = [];
  if (version.channel && version.channel !== 'release') tags.push(el('span', { class: 'tag', text: version.channel }));
  if (version.id === suggested) tags.push(el('span', { class: 'tag suggested', text: 'Suggested' }));
  if (version.installed) tags.push(el('span', { class: 'tag', text: 'Installed' }));
  const busy = running();
  const button = el('button', {
    class: `button ${version.id === suggested ? 'primary' : 'ghost'} version-install`,
    text: 'Install',
    attrs: { type: 'button', disabled: busy || open.installing, title: busy ? RUNNING_TITLE : null },
    on: { click: () => install(version) },
  });
  return el('div', { class: `version${version.fits ? '' : ' misfit'}`, data: { id: version.id } },
    el('div', { class: 'version-lines' },
      el('div', { class: 'version-top' }, el('span', { class: 'version-number', text: version.number || '' }), ...tags),
      el('p', { class: 'version-meta' },
        el('span', { text: dateText(version.date) }),
        version.games ? el('span', { text: `for ${version.games}` }) : null,
        version.fits ? null : el('span', { class: 'misfit-note', text: "won't load here" }))),
    button);
}

function render() {
  if (!open.answer) return;
  const versions = listOf(open.answer.versions);
  const others = versions.filter((v) => !v.fits).length;
  byId('versions-reason').textContent = open.answer.reason || '';
  const shown = open.all ? versions : versions.filter((v) => v.fits);
  byId('versions-list').replaceChildren(...shown.map((v) => row(v, open.answer.suggested)));
  const toggle = byId('versions-all');
  toggle.hidden = !others;
  toggle.textContent = open.all ? 'Only show versions that fit' : `Show ${others} versions for other Minecraft versions`;
}

// The hooks.openVersions contract (state.js); onDone() after an install.
export async function openVersions(args, onDone = () => {}) {
  const current = open.openings.next();
  Object.assign(open, { args, onDone, answer: null, all: false, installing: false });
  byId('versions-title').textContent = args.title || '';
  byId('versions-reason').textContent = '';
  byId('versions-list').replaceChildren();
  byId('versions-all').hidden = true;
  showLine(byId('versions-error'), null);
  openDialog(byId('versions'));
  try {
    const answer = await invoke('mod_versions', {
      instance: args.instance, source: args.source, project: args.project, kind: args.kind || 'mod',
      current: args.current || '', crashed: args.crashed === true,
    });
    if (!current()) return;
    open.answer = answer || {};
    render();
  } catch (error) {
    if (current()) showLine(byId('versions-error'), errorText(error));
  }
}

function closeVersions() {
  open.openings.drop();
  closeDialog(byId('versions'));
}

export function wireVersions() {
  wireDialog(byId('versions'), { onClose: () => open.openings.drop() });
  byId('versions-close').addEventListener('click', closeVersions);
  byId('versions-all').addEventListener('click', () => {
    open.all = !open.all;
    render();
  });
}
