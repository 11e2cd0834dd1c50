// The instance dialog, opened from a card, the hero's "Content" or the find
// box: the head, and the five tabs. Opening asks for the content and, in the
// background, the modpack status.
import { invoke } from '../bridge.js';
import { byId } from '../dom.js';
import { openDialog, wireDialog } from '../dialogs.js';
import { fail } from '../toast.js';
import { findInstance, hooks } from '../state.js';
import { loaderPicture } from '../loaders.js';
import { mainButton, versionLine } from '../instances.js';
import { closeInstance, currentSession, endSession, registerTab, showTab, startSession } from './session.js';
import { drawContent, loadContent, renderContent } from './content.js';
import { drawFiles } from './files.js';
import { drawWorlds } from './worlds.js';
import { drawShare } from './share.js';
import { drawModpack, drawOptions } from './options.js';
import { renderMoveWait } from './move.js';
import { askPackStatus } from './pack.js';

registerTab('content', drawContent);
registerTab('files', drawFiles);
registerTab('worlds', drawWorlds);
registerTab('share', drawShare);
registerTab('options', drawOptions);

// Play, the name and the version line follow the instance list and the busy map.
export function renderInstanceHead() {
  const s = currentSession();
  if (!s) return;
  const instance = findInstance(s.id);
  byId('instance-picture').src = loaderPicture(instance && instance.loader);
  byId('instance-name').textContent = instance ? (instance.name || instance.id) : s.id;
  byId('instance-line').textContent = instance ? versionLine(instance) : '';
  const play = byId('instance-play');
  const face = instance ? mainButton(instance) : { label: 'Play', disabled: true };
  play.textContent = face.label;
  play.disabled = face.disabled;
  play.title = face.title || '';
  renderMoveWait(s);
}

function markTab(tab) {
  for (const button of byId('instance-tabs').querySelectorAll('[data-tab]')) {
    button.setAttribute('aria-selected', String(button.dataset.tab === tab));
    button.setAttribute('aria-pressed', String(button.dataset.tab === tab));
  }
}

function chooseTab(tab) {
  const s = currentSession();
  if (!s || s.tab === tab) return;
  markTab(tab);
  showTab(s, tab);
}

export function openInstanceDialog(id) {
  const s = startSession(id);
  s.reload = () => loadContent(s);
  s.packChanged = () => {
    if (s.tab === 'content') renderContent(s);
    if (s.tab === 'options') drawModpack(s, s.tabs.options.modpack);
  };
  openDialog(byId('instance'));
  renderInstanceHead();
  markTab('content');
  showTab(s, 'content');
  askPackStatus(s);
  loadContent(s);
}

export function wireInstanceDialog() {
  const dialog = byId('instance');
  wireDialog(dialog, { onClose: endSession });
  byId('instance-close').addEventListener('click', closeInstance);
  byId('instance-play').addEventListener('click', () => {
    const s = currentSession();
    if (s) hooks.play(s.id, null);
  });
  byId('instance-folder').addEventListener('click', () => {
    const s = currentSession();
    if (s) invoke('open_instance_folder', { id: s.id, sub: '' }).catch(fail);
  });
  for (const button of byId('instance-tabs').querySelectorAll('[data-tab]')) {
    button.addEventListener('click', () => chooseTab(button.dataset.tab));
  }
}
