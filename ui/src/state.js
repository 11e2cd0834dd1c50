// The interface's state for the life of the page, and the hooks by which one
// part of the page reaches another without importing it.

export const state = {
  instances: [],
  selected: null,
  settings: null,
  memoryMb: null,
  version: '',
  features: { curseforge: false },
  accounts: [],
  // instance id -> its latest progress {id, stage, done, total}; `own` marks
  // the stages a Play of this page set itself
  busy: new Map(),
  // instance id -> the names of the jobs holding it, as the launcher last said
  jobs: new Map(),
  // ids with progress or jobs in the order they became busy; the status bar shows the last
  busyOrder: [],
  prefetching: new Set(),
  // instance id -> why its prefetch failed, until a Play tries again
  prefetchFailed: new Map(),
  // at most one Play waiting for its prefetch or for the jobs on it: {id, quick}
  waitingPlay: null,
  // instance id -> console lines, newest last
  logs: new Map(),
  view: 'play',
};

export const KEEP_LINES = 5000;

export const hooks = {
  showView: () => {},
  openAccountMenu: () => {},
  play: () => {},
  prefetch: () => null,
  renderPlay: () => {},
  renderStatus: () => {},

  // The new-instance view and the shelf's three ways in, for the play view's
  // buttons and cards.
  openNewInstance: () => {},
  openJoin: () => {},
  importMrpack: () => {},
  openOtherLaunchers: () => {},
};

// Play and the instances shelf: `play(id, quick, {waits})` and `prefetch(id)`
// above are filled by the play view for every part of the page (waits: a Play
// that something holds back starts once it is done, instead of doing
// nothing; prefetch answers null when it does not start, else a promise of
// the failure's sentence or null); these two by the instance dialog and the
// versions dialog:
//   openInstanceDialog(id)  from a card and the hero's "Content"
//   openVersions({instance, source, project, kind, current, title, crashed}, onDone)
//     the versions dialog for an installed catalogue mod; onDone() after it
//     changed the instance's mods
Object.assign(hooks, {
  openInstanceDialog: () => {},
  openVersions: () => {},
});

// Looks: the skins and cosmetics pages call skinChanged() after the account's
// skin was saved, reset or changed by wearing a preset (the account button's
// face listens); addAccount() is the account menu's sign-in, and
// accountsChanged() runs after the account list changed.
Object.assign(hooks, {
  skinChanged: () => {},
  addAccount: () => {},
  accountsChanged: () => {},
});

// The mods page's parts for one another:
//   openProject({source, id, title, icon})  the project page
//   renderProject()                         redraws an open project page
//   renderMods()                            redraws the mods page
// and the look for mods that moved instances wait for:
//   checkWaiting(asked) -> promise; asked is true for "Look now"
Object.assign(hooks, {
  openProject: () => {},
  renderProject: () => {},
  renderMods: () => {},
  checkWaiting: async () => {},
});

// People and find. Filled by friends.js, party.js and account.js:
//   openFriends({focusAdd})  the friends dialog, its add field focused
//   openParty()              the party dialog
//   skinChanged(profile)     for the skins and cosmetics pages to call after
//                            a new skin was saved or worn: the SkinProfile
//                            they were answered, or nothing to ask again;
//                            the account button's face is redrawn from it
// Filled by the mods page:
//   openInstalled(id, query, kind) the Installed tab of an instance, searched
//   checkModUpdates(id)      the updates of an instance's mods
Object.assign(hooks, {
  openFriends: () => {},
  openParty: () => {},
  openInstalled: () => {},
  checkModUpdates: () => {},
});

export function findInstance(id) {
  return state.instances.find((instance) => instance.id === id) || null;
}

export function instanceName(id) {
  const instance = findInstance(id);
  return (instance && instance.name) || id;
}

export function runningInstances() {
  return state.instances.filter((instance) => instance.running);
}
