// The page's start: the opening, the controls, the five requests at once, then
// what depends on them. Every later part hangs off the views and the events.
import { appVersion, appWindow, hasBridge, invoke } from './bridge.js';
import { listOf } from './format.js';
import { byId } from './dom.js';
import { wireConfirm } from './dialogs.js';
import { fail } from './toast.js';
import { hooks, state } from './state.js';
import { initBackgrounds } from './backgrounds.js';
import { startOpening } from './intro.js';
import { renderStatus } from './statusbar.js';
import { wireConsole } from './console.js';
import { renderMemory, renderSettings, showGpuRow, enterSettings, wireSettings } from './settings.js';
import { renderUpdates, wireUpdates } from './updates.js';
import { applyBackground, onEnterView, showView, wireViews } from './views.js';
import { addAccount, listenToSignIns, loadFace, openAccountMenu, renderAccount, wireAccount } from './account.js';
import { renderPlay, wirePlay } from './play.js';
import { loadInstances, restoreSelection } from './instances.js';
import { wireCrash } from './crash.js';
import { wireCheck } from './check.js';
import { openInstanceDialog, renderInstanceHead, wireInstanceDialog } from './instance/dialog.js';
import { play, prefetch, prefetchAfterStart } from './launch.js';
import { listenToBackend, onJobs } from './events.js';
import { loadJobs, resumeWaitingPlay } from './jobs.js';
import { resumeSignIn, wireSignIn } from './signin.js';
import { enterNewInstance, openNewInstance, wireNewInstance } from './newinstance.js';
import { openJoin, wireJoin } from './join.js';
import { pickMrpack, wireMrpack } from './mrpack.js';
import { openOtherLaunchers, wireLaunchers } from './launchers.js';
import { enterSkins, wireSkins } from './skins.js';
import { enterCosmetics, wireCosmetics } from './cosmetics.js';
import { enterMods, resumeInstalls, showInstalled, wireMods } from './mods.js';
import { openProject, renderProject, wireProject } from './project.js';
import { openVersions, wireVersions } from './versions.js';
import { checkWaiting, scheduleWaitingLooks } from './waiting.js';
import { keepFriendsFresh, loadFriends, openFriends, render as renderFriends, wireFriends } from './friends.js';
import { openParty, startPartyPolling, wireParty } from './party.js';
import { loadScreenshots } from './screenshots.js';
import { loadStorage } from './storage.js';
import { renderFind, wireFind } from './find.js';

function wireWindowButtons() {
  byId('window-minimise').addEventListener('click', () => appWindow.minimize().catch(fail));
  byId('window-maximise').addEventListener('click', () => appWindow.toggleMaximize().catch(fail));
  byId('window-close').addEventListener('click', () => appWindow.close().catch(fail));
}

// Links anywhere on the page open in the player's browser.
function wireLinks() {
  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('[data-url], a[href]') : null;
    if (!target) return;
    const url = target.dataset.url || target.getAttribute('href');
    if (!url || url.startsWith('#')) return;
    event.preventDefault();
    invoke('open_url', { url }).catch(fail);
  });
}

function wireControls() {
  hooks.showView = showView;
  hooks.openAccountMenu = openAccountMenu;
  // The instance dialog's head, a friend's Join and the find box's Play
  // follow what the play view shows.
  hooks.renderPlay = () => {
    renderPlay();
    renderInstanceHead();
    renderFriends();
    renderFind();
  };
  hooks.renderStatus = renderStatus;
  hooks.applyBackground = applyBackground;
  wireViews();
  wireConfirm();
  wireConsole();
  wireSettings();
  wireUpdates();
  wireAccount();
  wireSignIn();
  wireCrash();
  hooks.openInstanceDialog = openInstanceDialog;
  wireInstanceDialog();
  wireWindowButtons();
  wireLinks();
  // Play and the instances shelf.
  hooks.play = play;
  hooks.prefetch = prefetch;
  wirePlay();
  wireCheck();
  wireNewAndShelf();
  wireLooks();
  wireModsPage();
  wirePeopleAndFind();
}

// The skins and cosmetics pages; both start again when the accounts change.
function wireLooks() {
  hooks.addAccount = addAccount;
  hooks.accountsChanged = () => {
    loadFriends({ force: true });
    if (state.view === 'skins') enterSkins();
    if (state.view === 'cosmetics') enterCosmetics();
  };
  wireSkins();
  wireCosmetics();
  onEnterView('skins', enterSkins);
  onEnterView('cosmetics', enterCosmetics);
}

// The mods page, the project page, the versions dialog and the look for
// waited-for mods.
function wireModsPage() {
  Object.assign(hooks, { openProject, renderProject, checkWaiting, openVersions });
  // find selects the instance first; the page follows the selection.
  hooks.openInstalled = (id, query, kind) => showInstalled(query, kind);
  hooks.checkModUpdates = () => showInstalled('', 'mod');
  wireMods();
  wireProject();
  wireVersions();
  onEnterView('mods', enterMods);
}

// Friends, the party, screenshots, storage and find.
function wirePeopleAndFind() {
  hooks.openFriends = openFriends;
  hooks.openParty = openParty;
  hooks.skinChanged = (profile) => loadFace(profile || null);
  wireFriends();
  wireParty();
  wireFind();
  onEnterView('screenshots', loadScreenshots);
  onEnterView('settings', () => {
    enterSettings();
    loadStorage();
  });
}

// The new-instance view and the shelf's ways in, which the play view's
// buttons and cards open through these hooks.
function wireNewAndShelf() {
  hooks.openNewInstance = openNewInstance;
  hooks.openJoin = openJoin;
  hooks.importMrpack = pickMrpack;
  hooks.openOtherLaunchers = openOtherLaunchers;
  wireNewInstance();
  wireJoin();
  wireMrpack();
  wireLaunchers();
  onEnterView('new', enterNewInstance);
  byId('shelf-join').addEventListener('click', () => hooks.openJoin());
  byId('shelf-import').addEventListener('click', () => hooks.importMrpack());
  byId('shelf-others').addEventListener('click', () => hooks.openOtherLaunchers());
}

// Without curseforge the mods page offers Modrinth alone.
function applyFeatures() {
  const both = state.features.curseforge === true;
  state.modSource = 'modrinth';
  byId('mods-source').hidden = !both;
  byId('mods-kicker').textContent = both ? 'Modrinth and CurseForge' : 'Modrinth';
}

const PARTY_AFTER_FRIENDS_MS = 1500;

async function request(promise, take) {
  try {
    take(await promise);
  } catch (error) {
    fail(error);
  }
}

async function askGpus() {
  try {
    showGpuRow(await invoke('gpus'));
  } catch {
    // the row stays hidden
  }
}

// Friends first; the party's polling begins 1500 ms after they answered.
async function startFriends() {
  keepFriendsFresh();
  await loadFriends({ force: true });
  renderFriends();
  setTimeout(startPartyPolling, PARTY_AFTER_FRIENDS_MS);
}

async function start() {
  const covered = startOpening();
  initBackgrounds(byId('backdrop'), { covered });
  restoreSelection();
  wireControls();
  showView('play');
  renderStatus();
  renderUpdates();
  prefetchAfterStart();
  scheduleWaitingLooks();
  await Promise.all([listenToBackend(), listenToSignIns()]).catch(() => {});

  await Promise.all([
    request(invoke('get_settings'), (settings) => { state.settings = settings; }),
    request(invoke('list_accounts'), (accounts) => { state.accounts = listOf(accounts); }),
    request(invoke('system_memory_mb'), (mb) => { state.memoryMb = Number(mb) || null; }),
    request(appVersion(), (version) => { state.version = String(version); }),
    request(invoke('features'), (features) => { state.features = features || { curseforge: false }; }),
  ]);
  applyFeatures();
  renderSettings();
  renderMemory();
  renderStatus();
  renderUpdates();

  renderAccount();
  loadFace();
  // What runs in the launcher when the page starts (the window's page
  // started again, say): the jobs on the cards they hold, a sign-in's dialog,
  // the catalogue installs, and the Play left waiting for a job.
  const [, running] = await Promise.all([loadInstances(), loadJobs(), resumeSignIn(), resumeInstalls()]);
  running.forEach(onJobs);
  resumeWaitingPlay();
  renderStatus();
  startFriends();
  askGpus();
  // Marks the end of start-up's requests (the browser tests wait for it).
  document.documentElement.dataset.loaded = 'true';
}

if (hasBridge) {
  start();
} else {
  document.body.classList.remove('starting');
  byId('status-text').textContent = "The launcher's bridge is missing, so the page can't start.";
}
