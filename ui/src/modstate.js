// The mods page's state, read by its frame, its Installed tab and the project
// page: the instance and kind being browsed, the search and its hits, and
// the instance's installed content.
import { findInstance } from './state.js';
import { newest } from './newest.js';

export const mods = {
  instance: null,
  source: 'modrinth',
  kind: 'mod',
  tab: 'browse',
  query: '',
  sort: '',
  category: '',
  hits: [],
  total: 0,
  searching: false,
  searchError: null,
  // only the newest search's answer is drawn
  searches: newest(),
  // what the hits were searched for, so a changed instance searches again
  searchedFor: null,
  installed: [],
  installedFor: null,
  // the play view's selection the page last followed
  followed: undefined,
  // "source:project" of the installs running
  installing: new Set(),
  // those of them this page did not start: "source:project" -> instance id
  adopted: new Map(),
};

export function modsInstance() {
  return findInstance(mods.instance);
}

export const installKey = (source, project) => `${source}:${project}`;

export function isInstalled(source, project) {
  return mods.installed.some((item) => item.source === source && item.project === project);
}
