// The one open instance dialog, and the rule its tabs follow: an answer is
// drawn only while the same dialog still shows the same tab.
import { byId } from '../dom.js';
import { closeDialog, isOpen } from '../dialogs.js';
import { newest } from '../newest.js';

let open = null;
const drawers = new Map();

function dialog() {
  return byId('instance');
}

// A session lives from opening to closing; reopening starts a new one.
export function startSession(id) {
  open = { id, tab: 'content', drawn: 0, items: [], loaded: false, contentLoads: newest(), pack: null, tabs: {}, reload: () => {}, packChanged: () => {} };
  return open;
}

export function currentSession() {
  return open && isOpen(dialog()) ? open : null;
}

export function alive(s) {
  return open === s && isOpen(dialog());
}

export function endSession() {
  open = null;
}

export function closeInstance() {
  open = null;
  closeDialog(dialog());
}

// What the panel shows now: still(mark) stays true until the tab is left or
// drawn afresh, or the dialog closes.
export function view(s) {
  return { s, drawn: s.drawn };
}

export function still(mark) {
  return alive(mark.s) && mark.s.drawn === mark.drawn;
}

export function registerTab(name, draw) {
  drawers.set(name, draw);
}

export function showTab(s, tab) {
  s.tab = tab;
  s.drawn += 1;
  const body = byId('instance-body');
  body.replaceChildren();
  drawers.get(tab)(s, body);
}

// A list of its own inside a tab: only the newest request of it is drawn,
// while the tab still shows.
export function ticketed(s, holder) {
  holder.loads ||= newest();
  const current = holder.loads.next();
  const mark = view(s);
  return () => still(mark) && current();
}
