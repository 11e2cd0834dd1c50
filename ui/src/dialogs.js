// Modal dialogs: the stack of open ones (the toast box lives in the newest),
// and the confirm dialog.
import { byId } from './dom.js';

const open = [];
const placeListeners = [];

export function onStackChange(listener) {
  placeListeners.push(listener);
}

function changed() {
  for (const listener of placeListeners) listener();
}

export function newestDialog() {
  return open.length ? open[open.length - 1] : null;
}

export function isOpen(dialog) {
  return open.includes(dialog);
}

export function openDialog(dialog) {
  if (isOpen(dialog)) return;
  dialog.showModal();
  open.push(dialog);
  changed();
}

export function closeDialog(dialog) {
  if (!isOpen(dialog)) return;
  open.splice(open.indexOf(dialog), 1);
  dialog.close();
  changed();
}

// Escape closes a dialog through its 'cancel' event; a dialog that cannot be
// dismissed passes `dismissable` false.
export function wireDialog(dialog, { dismissable = true, onClose = () => {} } = {}) {
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    if (dismissable) {
      closeDialog(dialog);
      onClose();
    }
  });
}

let pendingAnswer = null;

function answerConfirm(yes) {
  const answer = pendingAnswer;
  pendingAnswer = null;
  closeDialog(byId('confirm'));
  if (answer) answer(yes);
}

export function wireConfirm() {
  const dialog = byId('confirm');
  wireDialog(dialog, { onClose: () => answerConfirm(false) });
  byId('confirm-no').addEventListener('click', () => answerConfirm(false));
  byId('confirm-yes').addEventListener('click', () => answerConfirm(true));
}

// Answers true only for the yes-button; Cancel and Escape are no.
export function confirmDialog({ title, body, yes }) {
  if (pendingAnswer) answerConfirm(false);
  byId('confirm-title').textContent = title;
  byId('confirm-body').textContent = body;
  byId('confirm-yes').textContent = yes;
  return new Promise((resolve) => {
    pendingAnswer = resolve;
    openDialog(byId('confirm'));
    byId('confirm-no').focus();
  });
}

// Closes every open dialog but those given, newest first, each as Escape
// would, so its own closing work (an answer, a cancel) still runs.
export function closeOpenDialogs(except = []) {
  for (const dialog of open.slice().reverse()) {
    if (except.includes(dialog)) continue;
    dialog.dispatchEvent(new Event('cancel', { cancelable: true }));
    closeDialog(dialog);
  }
}
