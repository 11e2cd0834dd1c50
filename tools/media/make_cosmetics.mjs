#!/usr/bin/env node
// Makes ui/cosmetics/: the catalogue, the emotes, the rigs, every texture and
// thumbnail and the mannequin skin, from procedural shapes and patterns.
// Deterministic: the same run gives the same bytes. Node only, no packages.
//   node tools/media/make_cosmetics.mjs
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const OUT = join(ROOT, 'ui', 'cosmetics');

// ---- PNG writing -----------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

class Picture {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.px = new Uint8Array(width * height * 4);
  }

  set(x, y, [r, g, b, a = 255]) {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    const i = (y * this.width + x) * 4;
    this.px.set([r, g, b, a], i);
  }

  fill(x0, y0, w, h, colour) {
    for (let y = y0; y < y0 + h; y += 1) for (let x = x0; x < x0 + w; x += 1) this.set(x, y, colour);
  }

  png() {
    const rows = Buffer.alloc((this.width * 4 + 1) * this.height);
    for (let y = 0; y < this.height; y += 1) {
      rows[y * (this.width * 4 + 1)] = 0;
      Buffer.from(this.px.buffer, y * this.width * 4, this.width * 4).copy(rows, y * (this.width * 4 + 1) + 1);
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(this.width, 0);
    header.writeUInt32BE(this.height, 4);
    header.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header), chunk('IDAT', deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
    ]);
  }
}

// ---- colours and chance ----------------------------------------------------

// Park and Miller's minimal standard generator: small and the same everywhere.
function random(seed) {
  let s = seed % 2147483647 || 1;
  return () => {
    s = (s * 16807) % 2147483647;
    return s / 2147483647;
  };
}

function hsl(h, s, l) {
  const k = (n) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
  return [f(0), f(8), f(4)].map((v) => Math.round(v * 255));
}

function hex([r, g, b]) {
  return `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
}

function mix(a, b, t) {
  return a.map((v, i) => Math.round(v + (b[i] - v) * t));
}

function slug(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

// ---- the catalogue's words -------------------------------------------------

const COLLECTIONS = [
  { id: 'ember', name: 'Ember', hue: 18 },
  { id: 'frost', name: 'Frost', hue: 200 },
  { id: 'verdant', name: 'Verdant', hue: 120 },
  { id: 'void', name: 'Void', hue: 275 },
  { id: 'solar', name: 'Solar', hue: 48 },
  { id: 'tide', name: 'Tide', hue: 185 },
  { id: 'storm', name: 'Storm', hue: 230 },
  { id: 'bloom', name: 'Bloom', hue: 330 },
  { id: 'relic', name: 'Relic', hue: 35 },
  { id: 'nebula', name: 'Nebula', hue: 300 },
  { id: 'starter', name: 'Starter', hue: 0 },
];

const WING_WORDS = ['Feather', 'Bat', 'Moth', 'Crystal', 'Leaf', 'Flame', 'Circuit', 'Shard', 'Silk', 'Scale',
  'Cloud', 'Bone', 'Prism'];
const WING_SHAPES = ['feather', 'bat', 'moth', 'crystal', 'leaf', 'flame', 'circuit', 'shard', 'silk', 'scale',
  'cloud', 'bone', 'prism'];

const CLIP_CAPES = [
  ['galactic-core', 'Galactic Core'], ['emission-nebula', 'Emission Nebula'], ['stellar-black-hole', 'Stellar Hole'],
  ['interstallar', 'Interstallar'], ['molecular-cloud', 'Molecular Cloud'], ['massive-black-hole', 'Massive Hole'],
  ['singularity', 'Singularity'], ['galactic-nebula', 'Galactic Nebula'], ['intermediate-black-hole', 'Middle Hole'],
  ['ultramassive-black-hole', 'Ultramassive'], ['aurora', 'Aurora'], ['storm', 'Storm Front'], ['night-sky', 'Night Sky'],
];
const CAPE_WORDS = ['Spiral', 'Vortex', 'Halo', 'Pulse', 'Orbit', 'Ripple', 'Comet', 'Eclipse'];
const CAPE_HUES = [['Crimson', 5], ['Amber', 38], ['Jade', 150], ['Cobalt', 220]];

const HEAD_RIGS = ['crown', 'brim', 'halo'];
const HATS = [
  ['crown', 'Crown', 'crown', 'solar'], ['frost-crown', 'Frost Crown', 'crown', 'frost'],
  ['ember-crown', 'Ember Crown', 'crown', 'ember'], ['thorn-crown', 'Thorn Crown', 'crown', 'verdant'],
  ['top-hat', 'Top Hat', 'brim', 'starter'], ['storm-hat', 'Storm Hat', 'brim', 'storm'],
  ['tide-hat', 'Tide Hat', 'brim', 'tide'], ['relic-hat', 'Relic Hat', 'brim', 'relic'],
  ['bloom-hat', 'Bloom Hat', 'brim', 'bloom'], ['halo', 'Halo', 'halo', 'solar'],
  ['void-halo', 'Void Halo', 'halo', 'void'], ['nebula-halo', 'Nebula Halo', 'halo', 'nebula'],
  ['starter-halo', 'Plain Halo', 'halo', 'starter'],
];

// ---- textures --------------------------------------------------------------

// A banded, speckled pattern over the whole picture, in one hue.
function pattern(width, height, hue, seed, saturation = 0.6) {
  const next = random(seed);
  const picture = new Picture(width, height);
  const dark = hsl(hue, saturation, 0.22);
  const light = hsl((hue + 25) % 360, saturation, 0.58);
  const band = 2 + Math.floor(next() * 4);
  // Two tones and a sparse speckle keep the files to a few hundred bytes.
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const t = ((Math.floor((x + y) / band) % 2) * 0.55) + (next() < 0.12 ? 0.35 : 0);
      picture.set(x, y, mix(dark, light, t));
    }
  }
  return picture;
}

// One wing: a shape cut out of a pattern, opaque inside, clear outside.
function wingTexture(shape, hue, seed) {
  const size = 32;
  const picture = pattern(size, size, hue, seed, 0.7);
  const next = random(seed + 7);
  const ribs = 3 + Math.floor(next() * 4);
  const inside = (x, y) => {
    const u = x / (size - 1);
    const v = y / (size - 1);
    switch (shape) {
      case 'bat': return v < 0.2 + 0.5 * u && v > 0.05 + 0.15 * Math.abs(Math.sin(u * ribs * Math.PI));
      case 'moth': return (u - 0.5) ** 2 / 0.25 + (v - 0.35) ** 2 / 0.12 < 1 || (u - 0.4) ** 2 / 0.12 + (v - 0.75) ** 2 / 0.05 < 1;
      case 'crystal': return Math.abs(u - 0.5) + Math.abs(v - 0.5) * 0.7 < 0.5;
      case 'leaf': return Math.abs(u - 0.5) < 0.5 * Math.sin(Math.PI * v);
      case 'flame': return u < 0.9 - 0.25 * Math.sin(v * ribs * Math.PI) * v && v > 0.05;
      case 'circuit': return (x % 6 < 4 || y % 6 < 2) && u + v < 1.5;
      case 'shard': return v > u * 0.6 && v < 0.4 + u * 0.6;
      case 'silk': return v < 0.9 - 0.4 * u * u;
      case 'scale': return (Math.floor(x / 4) + Math.floor(y / 4)) % 3 !== 0 && v < 1 - u * 0.5;
      case 'cloud': return (u - 0.35) ** 2 + (v - 0.4) ** 2 < 0.12 || (u - 0.65) ** 2 + (v - 0.55) ** 2 < 0.1;
      case 'bone': return Math.abs(v - u * 0.8 - 0.1) < 0.08 || (x % 8 < 2 && v < 0.8 && v > u * 0.3);
      case 'prism': return v > 0.1 && v < 0.9 && u < 0.2 + v * 0.7;
      default: return v < 0.85 - 0.5 * u && u > 0.05;
    }
  };
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) if (!inside(x, y)) picture.set(x, y, [0, 0, 0, 0]);
  }
  return picture;
}

// A cape in the game's 64 by 32 layout: its box of 10 by 16 by 1 from (0, 0).
function capeTexture(hue, seed) {
  const picture = new Picture(64, 32);
  const body = pattern(22, 17, hue, seed, 0.65);
  for (let y = 0; y < 17; y += 1) {
    for (let x = 0; x < 22; x += 1) picture.set(x, y, Array.from(body.px.subarray((y * 22 + x) * 4, (y * 22 + x) * 4 + 4)));
  }
  return picture;
}

// A thumbnail: the texture's opaque pixels on a dark tile.
function thumbnail(source, hue) {
  const size = 32;
  const picture = new Picture(size, size);
  const back = hsl(hue, 0.35, 0.12);
  picture.fill(0, 0, size, size, back);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const sx = Math.floor((x * source.width) / size);
      const sy = Math.floor((y * source.height) / size);
      const i = (sy * source.width + sx) * 4;
      if (source.px[i + 3] > 0) picture.set(x, y, Array.from(source.px.subarray(i, i + 3)));
    }
  }
  return picture;
}

// A collection's badge: concentric rings in its hue.
function badge(hue) {
  const picture = new Picture(32, 32);
  for (let y = 0; y < 32; y += 1) {
    for (let x = 0; x < 32; x += 1) {
      const r = Math.hypot(x - 15.5, y - 15.5);
      if (r < 15) picture.set(x, y, hsl(hue, 0.6, Math.floor(r / 3) % 2 ? 0.3 : 0.6));
    }
  }
  return picture;
}

// The mannequin: a plain grey figure in the 64 by 64 skin layout.
function mannequin() {
  const picture = new Picture(64, 64);
  const regions = [
    [0, 0, 32, 16, [150, 150, 150]], [16, 16, 24, 16, [120, 120, 120]], [40, 16, 16, 16, [135, 135, 135]],
    [0, 16, 16, 16, [110, 110, 110]], [32, 48, 16, 16, [135, 135, 135]], [16, 48, 16, 16, [110, 110, 110]],
  ];
  for (const [x, y, w, h, colour] of regions) picture.fill(x, y, w, h, colour);
  picture.fill(8, 8, 8, 8, [165, 165, 165]);
  return picture;
}

// ---- rigs ------------------------------------------------------------------

// A pair of wings: each a plane hinged at the back, spread and beating.
function wingRig(id, seed) {
  const next = random(seed);
  const width = 10 + Math.round(next() * 10);
  const height = 10 + Math.round(next() * 10);
  const spread = 15 + Math.round(next() * 30);
  const wing = (side) => ({
    name: side < 0 ? 'left' : 'right',
    pivot: [side * 1, 2, 2],
    size: [width, height],
    rest: [0, side * (30 + spread), side * -10],
  });
  return {
    id,
    texture: [32, 32],
    bones: [wing(-1), wing(1)],
    flap: { amplitude: 8 + Math.round(next() * 12), period: 1.6 + Math.round(next() * 14) / 10 },
    fly: { amplitude: 35 + Math.round(next() * 20), period: 0.5 + Math.round(next() * 4) / 10 },
  };
}

// Boxes in pixels above the head's top centre, each textured by the game's
// box layout from its uv corner.
function headRig(id) {
  if (id === 'crown') {
    return { id, texture: [64, 32], boxes: [
      { from: [-4.5, 0, -4.5], size: [9, 2, 1], uv: [0, 0] }, { from: [-4.5, 0, 3.5], size: [9, 2, 1], uv: [0, 4] },
      { from: [-4.5, 0, -3.5], size: [1, 2, 7], uv: [20, 0] }, { from: [3.5, 0, -3.5], size: [1, 2, 7], uv: [20, 10] },
      { from: [-4.5, 2, -4.5], size: [1, 2, 1], uv: [40, 0] }, { from: [3.5, 2, -4.5], size: [1, 2, 1], uv: [40, 4] },
      { from: [-0.5, 2, -4.5], size: [1, 3, 1], uv: [40, 8] }, { from: [-4.5, 2, 3.5], size: [1, 2, 1], uv: [44, 0] },
      { from: [3.5, 2, 3.5], size: [1, 2, 1], uv: [44, 4] },
    ] };
  }
  if (id === 'brim') {
    return { id, texture: [64, 32], boxes: [
      { from: [-6, 0, -6], size: [12, 1, 12], uv: [0, 0] }, { from: [-4, 1, -4], size: [8, 7, 8], uv: [0, 13] },
    ] };
  }
  return { id, texture: [64, 32], boxes: [
    { from: [-4, 3, -5], size: [8, 1, 1], uv: [0, 0] }, { from: [-4, 3, 4], size: [8, 1, 1], uv: [0, 2] },
    { from: [-5, 3, -4], size: [1, 1, 8], uv: [20, 0] }, { from: [4, 3, -4], size: [1, 1, 8], uv: [20, 10] },
  ] };
}

// ---- emotes ----------------------------------------------------------------

// Each frame's pose gives parts' rotations in degrees [x, y, z].
const EMOTES = [
  { id: 'wave', name: 'Wave', loop: false, length: 2, frames: [
    { t: 0, pose: {} }, { t: 0.3, pose: { rightArm: [0, 0, 150] } }, { t: 0.7, pose: { rightArm: [0, 0, 120] } },
    { t: 1.1, pose: { rightArm: [0, 0, 150] } }, { t: 1.5, pose: { rightArm: [0, 0, 120] } }, { t: 2, pose: {} }] },
  { id: 'cheer', name: 'Cheer', loop: false, length: 1.5, frames: [
    { t: 0, pose: {} }, { t: 0.4, pose: { rightArm: [0, 0, 160], leftArm: [0, 0, -160] } },
    { t: 1.1, pose: { rightArm: [0, 0, 170], leftArm: [0, 0, -170] } }, { t: 1.5, pose: {} }] },
  { id: 'bow', name: 'Bow', loop: false, length: 2.5, frames: [
    { t: 0, pose: {} }, { t: 0.8, pose: { body: [35, 0, 0], head: [20, 0, 0], rightArm: [-20, 0, 0] } },
    { t: 1.7, pose: { body: [35, 0, 0], head: [20, 0, 0], rightArm: [-20, 0, 0] } }, { t: 2.5, pose: {} }] },
  { id: 'salute', name: 'Salute', loop: false, length: 2, frames: [
    { t: 0, pose: {} }, { t: 0.4, pose: { rightArm: [-120, 0, 40] } }, { t: 1.6, pose: { rightArm: [-120, 0, 40] } },
    { t: 2, pose: {} }] },
  { id: 'clap', name: 'Clap', loop: true, length: 0.6, frames: [
    { t: 0, pose: { rightArm: [-70, 20, 0], leftArm: [-70, -20, 0] } },
    { t: 0.3, pose: { rightArm: [-70, -10, 0], leftArm: [-70, 10, 0] } },
    { t: 0.6, pose: { rightArm: [-70, 20, 0], leftArm: [-70, -20, 0] } }] },
  { id: 'dance', name: 'Dance', loop: true, length: 1.2, frames: [
    { t: 0, pose: { rightArm: [0, 0, 60], leftArm: [0, 0, -20], rightLeg: [0, 0, 10] } },
    { t: 0.6, pose: { rightArm: [0, 0, 20], leftArm: [0, 0, -60], leftLeg: [0, 0, -10] } },
    { t: 1.2, pose: { rightArm: [0, 0, 60], leftArm: [0, 0, -20], rightLeg: [0, 0, 10] } }] },
  { id: 'think', name: 'Think', loop: false, length: 3, frames: [
    { t: 0, pose: {} }, { t: 0.5, pose: { rightArm: [-110, 0, 30], head: [10, 15, 0] } },
    { t: 2.5, pose: { rightArm: [-110, 0, 30], head: [10, -15, 0] } }, { t: 3, pose: {} }] },
  { id: 'spin', name: 'Spin', loop: true, length: 1, frames: [
    { t: 0, pose: { body: [0, 0, 0], rightArm: [0, 0, 80], leftArm: [0, 0, -80] } },
    { t: 1, pose: { body: [0, 360, 0], rightArm: [0, 0, 80], leftArm: [0, 0, -80] } }] },
];

// ---- the whole set ---------------------------------------------------------

function build() {
  const files = new Map();
  const put = (path, content) => {
    if (files.has(path)) throw new Error(`made twice: ${path}`);
    files.set(path, content);
  };
  const catalog = { collections: [], cape: [], wings: [], head: [] };

  COLLECTIONS.forEach((c, i) => {
    put(`thumb/set-${c.id}.png`, badge(c.hue).png());
    catalog.collections.push({ id: c.id, name: c.name, thumb: `thumb/set-${c.id}.png`, order: i });
  });

  // 137 wings: the collections' hues over the shapes, 12 or 13 to a collection.
  let n = 0;
  for (let i = 0; catalog.wings.length < 137; i += 1) {
    const c = COLLECTIONS[i % COLLECTIONS.length];
    const s = Math.floor(i / COLLECTIONS.length) % WING_SHAPES.length;
    const name = `${c.name} ${WING_WORDS[s]} Wings`;
    const id = slug(name);
    n += 1;
    const seed = 1000 + n * 37;
    const hue = (c.hue + (s * 11)) % 360;
    const texture = wingTexture(WING_SHAPES[s], hue, seed);
    put(`wings/${id}.png`, texture.png());
    put(`thumb/${id}.png`, thumbnail(texture, hue).png());
    put(`rigs/${id}.json`, `${JSON.stringify(wingRig(id, seed))}\n`);
    catalog.wings.push({ id, name, collection: c.id, description: `${WING_WORDS[s]} wings in ${c.name.toLowerCase()} colours.`,
      texture: `wings/${id}.png`, thumb: `thumb/${id}.png`, rig: `rigs/${id}.json` });
  }

  // 45 capes: 13 that play a clip, 32 with a spinning disk.
  CLIP_CAPES.forEach(([clip, name], i) => {
    const hue = (i * 27) % 360;
    put(`cape/${clip}.png`, capeTexture(hue, 3000 + i).png());
    catalog.cape.push({ id: clip, name, description: `The ${name.toLowerCase()} clip, playing on your back.`,
      texture: `cape/${clip}.png`, clip });
  });
  for (const [w, word] of CAPE_WORDS.entries()) {
    for (const [shade, hue] of CAPE_HUES) {
      const name = `${shade} ${word}`;
      const id = slug(name);
      const next = random(5000 + w * 13 + hue);
      put(`cape/${id}.png`, capeTexture(hue, 5000 + w * 13 + hue).png());
      catalog.cape.push({ id, name, description: `A ${word.toLowerCase()} that turns slowly in ${shade.toLowerCase()}.`,
        texture: `cape/${id}.png`,
        disk: {
          colors: [hex(hsl(hue, 0.7, 0.15)), hex(hsl(hue, 0.7, 0.45)), hex(hsl((hue + 40) % 360, 0.8, 0.7))],
          arms: 2 + w % 4, speed: Math.round((0.1 + next() * 0.4) * 100) / 100, twist: Math.round((1 + next() * 4) * 10) / 10,
        } });
    }
  }

  for (const rig of HEAD_RIGS) put(`rigs/head/${rig}.json`, `${JSON.stringify(headRig(rig), null, 2)}\n`);
  HATS.forEach(([id, name, rig, collection], i) => {
    const hue = COLLECTIONS.find((c) => c.id === collection).hue;
    put(`head/${id}.png`, pattern(64, 32, hue, 7000 + i * 19, 0.75).png());
    catalog.head.push({ id, name, collection, description: `A ${rig === 'brim' ? 'hat' : rig} from the ${collection} collection.`,
      texture: `head/${id}.png`, rig: `rigs/head/${rig}.json` });
  });

  put('mannequin.png', mannequin().png());
  put('catalog.json', `${JSON.stringify(catalog, null, 2)}\n`);
  put('emotes.json', `${JSON.stringify(EMOTES, null, 2)}\n`);
  return files;
}

function main() {
  const files = build();
  rmSync(OUT, { recursive: true, force: true });
  let bytes = 0;
  for (const [path, content] of files) {
    const target = join(OUT, path);
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, content);
    bytes += content.length;
  }
  const count = (prefix) => [...files.keys()].filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/')).length;
  console.log(`${files.size} files, ${bytes} bytes: wings ${count('wings/')}, cape ${count('cape/')}, head ${count('head/')}, `
    + `rigs ${count('rigs/')} + ${count('rigs/head/')}, thumb ${count('thumb/')}`);
}

main();
