// Toasts at the bottom, and `fail`, the one way a command's error reaches the
// player unchanged.
import { errorText } from './bridge.js';
import { byId, el } from './dom.js';
import { newestDialog, onStackChange } from './dialogs.js';
import { hooks } from './state.js';

export const TOAST_BAD_MS = 7000;
export const TOAST_MS = 4200;
export const TOAST_FADE_MS = 400;

// Inside the newest modal dialog, so its buttons stay usable above the backdrop.
function placeBox() {
  const box = byId('toasts');
  const home = newestDialog() || document.body;
  if (box.parentElement !== home) home.append(box);
}

onStackChange(placeBox);

// kind: 'plain', 'good' or 'bad'; action: {label, run}.
export function toast(text, { kind = 'plain', action = null } = {}) {
  placeBox();
  const item = el('div', {
    class: `toast ${kind}`,
    attrs: { role: kind === 'bad' ? 'alert' : 'status' },
  }, el('span', { class: 'toast-text', text }));
  let timer = 0;
  const remove = () => {
    clearTimeout(timer);
    item.remove();
  };
  if (action) {
    item.append(el('button', {
      class: 'toast-action',
      text: action.label,
      attrs: { type: 'button' },
      // Handled here alone: a menu it opens must not see this click as one outside it.
      on: { click: (event) => { event.stopPropagation(); remove(); action.run(); } },
    }));
  }
  byId('toasts').append(item);
  timer = setTimeout(() => {
    item.classList.add('leaving');
    timer = setTimeout(remove, TOAST_FADE_MS);
  }, kind === 'bad' ? TOAST_BAD_MS : TOAST_MS);
  return item;
}

// The launcher's sentences that quote what came from elsewhere after their
// opening words: the pack's title, the file's address and the download's
// reason. Only the launcher's own words are read for a button, so a pack
// called "Settings" or "My account" gets none.
const QUOTING = ["Couldn't download the modpack "];

function ownWords(text) {
  for (const opening of QUOTING) {
    const at = text.indexOf(opening);
    if (at >= 0) return text.slice(0, at + opening.length);
  }
  return text;
}

// The error's text unchanged; a "Settings" or "Accounts" button when the
// launcher's words in it send the player there.
export function fail(error) {
  const text = errorText(error);
  const own = ownWords(text);
  let action = null;
  if (own.includes('Settings')) action = { label: 'Settings', run: () => hooks.showView('settings') };
  else if (/account/i.test(own)) action = { label: 'Accounts', run: () => hooks.openAccountMenu() };
  return toast(text, { kind: 'bad', action });
}
