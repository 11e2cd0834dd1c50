// Backgrounds: the list, the three modes, two crossfading layers, and the live
// clips fetched from the backend once per page load.
import { appWindow, invoke } from './bridge.js';
import { el } from './dom.js';
import { readKey, writeKey } from './store.js';
import { runningInstances } from './state.js';

export const BACKGROUNDS = [
  ['clip-galactic-core', 'Galactic-core black hole'],
  ['clip-emission-nebula', 'Emission nebula'],
  ['clip-stellar-black-hole', 'Stellar-origin black hole'],
  ['clip-interstallar', 'The Interstallar'],
  ['clip-molecular-cloud', 'Molecular cloud'],
  ['clip-massive-black-hole', 'Massive black hole'],
  ['clip-singularity', 'Singularity'],
  ['clip-galactic-nebula', 'Galactic nebula'],
  ['clip-intermediate-black-hole', 'Intermediate-mass black hole'],
  ['clip-ultramassive-black-hole', 'Ultramassive black hole'],
  ['home', 'Event horizon'],
  ['mods', 'Edge-on'],
  ['accounts', 'Frost'],
  ['settings', 'Interstellar'],
  ['torus', 'Golden torus'],
  ['quasar', 'Quasar crown'],
  ['core', 'Galactic core'],
  ['ember', 'Ember'],
  ['crimson', 'Crimson'],
  ['emerald', 'Emerald'],
  ['violet', 'Violet'],
].map(([id, name]) => ({ id, name }));

const IDS = BACKGROUNDS.map((b) => b.id);

export const PAGE_DEFAULTS = {
  play: 'clip-interstallar',
  mods: 'clip-galactic-core',
  skins: 'clip-stellar-black-hole',
  cosmetics: 'clip-ultramassive-black-hole',
  settings: 'clip-massive-black-hole',
};

const SHUFFLED_PAGES = ['play', 'mods', 'skins', 'cosmetics', 'settings'];
const FADE_MS = 800;
const DROP_OLD_MS = 1000;

export function isLive(id) {
  return id.startsWith('clip-');
}

export function stillOf(id) {
  return isLive(id) ? `img/${id}.jpg` : `img/bg-${id}.jpg`;
}

export function thumbOf(id) {
  return `img/thumb-${id}.jpg`;
}

export function backgroundMode() {
  const mode = readKey('cv.bg-mode');
  return mode === 'one' || mode === 'shuffle' ? mode : 'pages';
}

export function backgroundPick() {
  const pick = readKey('cv.bg-pick');
  return IDS.includes(pick) ? pick : 'home';
}

// Uniform random permutation, once per page load.
let shuffled = null;
function shuffledIds() {
  if (!shuffled) {
    shuffled = IDS.slice();
    for (let i = shuffled.length - 1; i > 0; i -= 1) {
      const j = Math.floor(Math.random() * (i + 1));
      [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
    }
  }
  return shuffled;
}

// The new-instance view takes the play page's; the screenshots view "home".
function pageOf(view) {
  return view === 'new' ? 'play' : view;
}

export function backgroundFor(view) {
  const page = pageOf(view);
  const mode = backgroundMode();
  if (mode === 'one') return backgroundPick();
  if (mode === 'shuffle') {
    const at = SHUFFLED_PAGES.indexOf(page);
    return at >= 0 ? shuffledIds()[at] : 'home';
  }
  return PAGE_DEFAULTS[page] || 'home';
}

// clip id -> promise of a local video address; a failure is forgotten.
const clipAddresses = new Map();

export function clipAddress(clipId) {
  if (!clipAddresses.has(clipId)) {
    const fetched = invoke('clip', { id: clipId }).then((bytes) => {
      if (!(bytes instanceof ArrayBuffer)) throw new Error('not a video');
      return URL.createObjectURL(new Blob([bytes], { type: 'video/mp4' }));
    });
    fetched.catch(() => clipAddresses.delete(clipId));
    clipAddresses.set(clipId, fetched);
  }
  return clipAddresses.get(clipId);
}

// The first frame and its still come before any clip: a clip's video starts
// decoding once the page has loaded.
const pageLoaded = new Promise((resolve) => {
  if (document.readyState === 'complete') resolve();
  else window.addEventListener('load', () => resolve(), { once: true });
});

function reducedMotion() {
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

let layers = [];
let front = -1;
let minimised = false;
// The opening covers the page at start: the first background is there at
// once, as a fade nobody sees would repaint the whole window under it.
let firstFade = FADE_MS;

function layerVideo(layer) {
  return layer.node.querySelector('video');
}

function videosMayPlay() {
  return !document.hidden && !minimised && runningInstances().length === 0;
}

function playOrPause(video) {
  if (!video) return;
  if (videosMayPlay()) video.play().catch(() => {});
  else video.pause();
}

function dropVideo(video) {
  video.pause();
  video.removeAttribute('src');
  video.load();
  video.remove();
}

// A layer keeps its video while it shows the same clip; one whose fetch
// failed has none, so coming back to it asks again.
function attachClip(layer, id) {
  const old = layerVideo(layer);
  if (old && old.dataset.clip === id) return;
  if (old) dropVideo(old);
  if (!isLive(id) || reducedMotion()) return;
  const video = el('video', { class: 'bg-video', attrs: { muted: true, loop: true, playsinline: true, preload: 'auto' } });
  video.muted = true;
  video.dataset.clip = id;
  video.addEventListener('playing', () => video.classList.add('playing'));
  layer.node.append(video);
  clipAddress(id.slice('clip-'.length)).then((address) => pageLoaded.then(() => address)).then((address) => {
    if (layer.id !== id || !video.isConnected) return;
    video.src = address;
    if (layers[front] === layer) playOrPause(video);
  }, () => {
    // the still stays in place; the next use asks again
    video.remove();
  });
}

export function currentBackground() {
  return front >= 0 ? layers[front].id : null;
}

export function setBackground(id) {
  if (front >= 0 && layers[front].id === id) return;
  const old = front >= 0 ? layers[front] : null;
  front = (front + 1) % 2;
  const layer = layers[front];
  if (layer.id !== id) {
    layer.id = id;
    layer.node.dataset.background = id;
    layer.node.style.setProperty('background-image', `url("${stillOf(id)}")`);
  }
  attachClip(layer, id);
  layer.node.style.setProperty('--fade-ms', `${old ? FADE_MS : firstFade}ms`);
  layer.node.classList.add('front');
  playOrPause(layerVideo(layer));
  // A clip plays only while it shows: once the old layer has faded out its
  // video goes, and the decoder with it (the clip's address stays known).
  if (old) {
    old.node.classList.remove('front');
    setTimeout(() => {
      if (layers[front] !== old) {
        const video = layerVideo(old);
        if (video) dropVideo(video);
      }
    }, DROP_OLD_MS);
  }
}

// Pauses or resumes every video by the window's state and the running games.
export function refreshVideos() {
  for (const layer of layers) {
    const video = layerVideo(layer);
    if (!video) continue;
    if (layers[front] === layer) playOrPause(video);
    else video.pause();
  }
}

// A minimised window may still count as visible, so ask at every resize and
// focus change.
async function askMinimised() {
  try {
    minimised = Boolean(await appWindow.isMinimized());
  } catch {
    minimised = false;
  }
  refreshVideos();
}

// covered: the opening hides the page for now.
export function initBackgrounds(root, { covered = false } = {}) {
  layers = Array.from(root.querySelectorAll('.bg-layer')).map((node) => ({ node, id: null }));
  firstFade = covered ? 0 : FADE_MS;
  document.addEventListener('visibilitychange', refreshVideos);
  for (const name of ['resize', 'focus', 'blur']) window.addEventListener(name, askMinimised);
}

export function chooseMode(mode) {
  writeKey('cv.bg-mode', mode);
}

export function choosePick(id) {
  writeKey('cv.bg-mode', 'one');
  writeKey('cv.bg-pick', id);
}
