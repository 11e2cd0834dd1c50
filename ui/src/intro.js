// The opening: the style sheet plays the flare, the waves, the collapse and
// the title; this adds the sparks and ends it.
import { byId, el } from './dom.js';
import { readKey } from './store.js';

export const SPARK_COUNT = 16;
const SPARK_SEED = 11;
const REMOVE_AT_MS = 2800;
const CLEAR_START_AT_MS = 3400;

// The fixed sequence: each draw multiplies the seed by 16807 modulo 2^31 - 1.
export function sparkRandom(seed = SPARK_SEED) {
  let value = seed;
  return () => {
    value = (value * 16807) % 2147483647;
    return value / 2147483647;
  };
}

// Draws per spark in this order: angle, reach, start, size.
export function sparkPlan() {
  const draw = sparkRandom();
  const sparks = [];
  for (let i = 0; i < SPARK_COUNT; i += 1) {
    const angle = (i / SPARK_COUNT) * 2 * Math.PI + draw() * 0.35;
    const reach = 110 + draw() * 180;
    const start = 560 + draw() * 90;
    const size = 2 + draw() * 2.4;
    sparks.push({
      x: Math.cos(angle) * reach,
      y: Math.sin(angle) * reach * 0.62,
      start,
      size,
    });
  }
  return sparks;
}

// A spark's glow, the shadow of a disc 1 px wider blurred by 6 px, as a
// gradient, so that nothing is blurred again per frame: a small disc of radius
// R so blurred is within 2/255 of a Gaussian of variance 3.25^2 + R^2 / 4
// holding the disc's share (3.25 px is what the painter's 6 px blur comes to).
const GLOW_REACH = 12;

export function sparkGlow(size) {
  const radius = size / 2 + 1;
  const variance = 3.25 * 3.25 + (radius * radius) / 4;
  const peak = (0.8 * radius * radius) / (2 * variance);
  const stops = [];
  for (let at = 0; at < size / 2 + GLOW_REACH; at += 1) {
    const alpha = peak * Math.exp(-(at * at) / (2 * variance));
    stops.push(`rgba(216, 188, 141, ${alpha.toFixed(3)}) ${at}px`);
  }
  stops.push(`transparent ${(size / 2 + GLOW_REACH).toFixed(2)}px`);
  return `radial-gradient(circle, ${stops.join(', ')})`;
}

function addSparks(box) {
  const now = performance.now();
  for (const spark of sparkPlan()) {
    const node = el('span', { class: 'spark' });
    node.style.setProperty('--x', `${spark.x.toFixed(2)}px`);
    node.style.setProperty('--y', `${spark.y.toFixed(2)}px`);
    node.style.setProperty('--size', `${spark.size.toFixed(2)}px`);
    node.style.setProperty('--glow', sparkGlow(spark.size));
    node.style.setProperty('animation-delay', `${(spark.start - now).toFixed(1)}ms`);
    box.append(node);
  }
}

function clearStarting() {
  document.body.classList.remove('starting');
}

// Whether the opening plays, and so covers the page for now.
export function startOpening() {
  const opening = byId('opening');
  const skip = readKey('cv.intro') === 'off' || window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  if (skip) {
    opening.remove();
    clearStarting();
    return false;
  }
  addSparks(byId('opening-sparks'));
  const end = () => {
    opening.remove();
    window.removeEventListener('pointerdown', endEarly, true);
    window.removeEventListener('keydown', endEarly, true);
  };
  // Ended by the player, the page shows at once: the top bar and the views
  // would otherwise wait, unseen but taking clicks, for their rise.
  const endEarly = () => {
    end();
    clearStarting();
  };
  window.addEventListener('pointerdown', endEarly, true);
  window.addEventListener('keydown', endEarly, true);
  const now = performance.now();
  setTimeout(end, Math.max(0, REMOVE_AT_MS - now));
  setTimeout(clearStarting, Math.max(0, CLEAR_START_AT_MS - now));
  return true;
}
