// The sign-in dialog: Microsoft's device code, the page to enter it on, and
// the wait until the player has signed in there. A page that starts while a
// sign-in waits (the window's page started again) shows the same dialog, and
// learns its end from the launcher's "login" event: {accounts} or {error}.
import { errorText, invoke, listen } from './bridge.js';
import { listOf } from './format.js';
import { byId } from './dom.js';
import { closeDialog, openDialog, wireDialog } from './dialogs.js';
import { fail, toast } from './toast.js';
import { newest } from './newest.js';

const WAITING = 'Waiting for you to sign in';
// What login_poll fails with once login_cancel has stopped it.
const CANCELLED = 'cancelled';

const signIn = {
  attempts: newest(), // a closed dialog drops the one running
  running: false, // from login_start until the wait ends or the dialog closes
  code: null, // login_start's answer
  // a sign-in this page did not start, whose end the "login" event tells
  adopted: null, // its current()
};

// A "login" event heard while the start's login_running was on its way: it
// is newer than the answer.
let heardWhileAsking = null;

function showCode(code) {
  const dialog = byId('signin');
  dialog.classList.remove('failed');
  byId('signin-code').textContent = String(code.user_code || '');
  const address = byId('signin-address');
  address.textContent = String(code.verification_uri || '');
  byId('signin-code-box').hidden = false;
  byId('signin-status').textContent = WAITING;
  openDialog(dialog);
  byId('signin-open').focus();
}

function showFailure(text) {
  byId('signin').classList.add('failed');
  byId('signin-code-box').hidden = true;
  byId('signin-status').textContent = text;
}

function selectedName(accounts) {
  const account = accounts.find((a) => a.selected) || accounts[accounts.length - 1];
  return account ? account.name : '';
}

// One sign-in at a time: a second "Add account" while one runs starts nothing.
// `takeAccounts` gets the new account list when the player has signed in.
export async function startSignIn(takeAccounts) {
  if (signIn.running) return;
  signIn.running = true;
  const current = signIn.attempts.next();
  let code;
  try {
    code = await invoke('login_start');
  } catch (error) {
    signIn.running = false;
    fail(error);
    return;
  }
  signIn.code = code;
  showCode(code);
  try {
    const accounts = await invoke('login_poll', {
      deviceCode: code.device_code, interval: code.interval, expiresIn: code.expires_in,
    });
    signedIn(listOf(accounts), current, takeAccounts);
  } catch (error) {
    waitEnded(errorText(error), current);
  }
}

function signedIn(list, current, takeAccounts) {
  // An account stored just as the dialog closed is still taken, quietly.
  takeAccounts(list);
  if (!current()) return;
  signIn.running = false;
  signIn.adopted = null;
  closeDialog(byId('signin'));
  const name = selectedName(list);
  toast(name ? `Signed in as ${name}.` : 'Signed in.', { kind: 'good' });
}

function waitEnded(text, current) {
  if (!current()) return;
  signIn.running = false;
  signIn.adopted = null;
  if (text === CANCELLED) closeDialog(byId('signin'));
  else showFailure(text);
}

// At the page's start: the sign-in waiting in the launcher, if any, shown as
// the page that started it showed it.
export async function resumeSignIn() {
  heardWhileAsking = false;
  let code = null;
  try {
    code = await invoke('login_running');
  } catch {
    code = null;
  }
  const heard = heardWhileAsking;
  heardWhileAsking = null;
  if (!code || heard || signIn.running) return;
  signIn.running = true;
  signIn.adopted = signIn.attempts.next();
  signIn.code = code;
  showCode(code);
}

// The end of a wait in the launcher. This page's own wait is told by its
// answer; a finished sign-in nobody here waited for still brings its account.
function onLogin(payload, takeAccounts) {
  if (heardWhileAsking !== null) heardWhileAsking = true;
  const adopted = signIn.adopted;
  if (signIn.running && !adopted) return;
  const accounts = payload && Array.isArray(payload.accounts) ? payload.accounts : null;
  if (adopted) {
    if (accounts) signedIn(accounts, adopted, takeAccounts);
    else waitEnded(String(payload?.error ?? ''), adopted);
  } else if (accounts) {
    takeAccounts(accounts);
  }
}

export function listenToSignIn(takeAccounts) {
  return listen('login', (payload) => onLogin(payload, takeAccounts));
}

// Closing while waiting stops the wait; its "cancelled" then comes to nothing.
function closeSignIn() {
  const waiting = signIn.running;
  signIn.attempts.drop();
  signIn.running = false;
  signIn.adopted = null;
  closeDialog(byId('signin'));
  if (waiting) invoke('login_cancel').catch(() => {});
}

async function copyAndOpen() {
  const code = signIn.code;
  if (!code) return;
  try {
    await navigator.clipboard.writeText(String(code.user_code || ''));
  } catch {
    // the code is on screen to type
  }
  invoke('open_url', { url: String(code.verification_uri || '') }).catch(fail);
}

export function wireSignIn() {
  const dialog = byId('signin');
  wireDialog(dialog, { onClose: closeSignIn });
  byId('signin-close').addEventListener('click', closeSignIn);
  byId('signin-open').addEventListener('click', copyAndOpen);
}
