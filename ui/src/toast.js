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

// The error's text unchanged; a "Settings" or "Accounts" button when the
// sentence sends the player there.
export function fail(error) {
  const text = errorText(error);
  let action = null;
  if (text.includes('Settings')) action = { label: 'Settings', run: () => hooks.showView('settings') };
  else if (/account/i.test(text)) action = { label: 'Accounts', run: () => hooks.openAccountMenu() };
  return toast(text, { kind: 'bad', action });
}
