// Preview3D: the player turning on a stage, in their skin and cosmetics,
// drawn with WebGL. The page loads this bundle when a view first needs it;
// it puts one global, window.Preview3D.
//   const viewer = new Preview3D(stage, {catalog, clip, base})
//     stage: an element the canvas (or, without WebGL, the sentence) goes in
//     catalog: cosmetics/catalog.json; clip(id): promise of a video address
//   viewer.ok                      false without WebGL
//   await viewer.setSkin(address, variant)   a PNG data address; "slim" or "classic"
//   await viewer.setLook({cape, wings, head})  catalogue ids or null
//   viewer.run() / viewer.stop()   the animation loop
//   viewer.playEmote(emote, onEnd) one of emotes.json; onEnd() when it ends
//   viewer.playing()               the id of the emote playing, or null
//   viewer.fly(on)                 wings beat as in flight (wings with a rig)
//   viewer.draw()                  one frame now
import { listOf } from '../format.js';
import { Group, PerspectiveCamera, Scene, WebGLRenderer } from 'three';
import { buildPlayer, disposeTree, pixelTexture } from './player.js';
import { loadImage, makeCape, makeHat, makeWings } from './wear.js';
import { newest } from '../newest.js';

export const NO_WEBGL = "The 3D preview needs WebGL, which this PC's graphics driver turned off.";
export const START_TURN = 155;
export const START_TILT = 8;
export const TURN_PER_PIXEL = 0.6;
export const TILT_PER_PIXEL = 0.3;
export const TILT_LIMITS = [-30, 40];
// The turn when left alone, degrees per second.
const SPIN = 18;
const DEG = Math.PI / 180;
const SLOTS = ['cape', 'wings', 'head'];
const LIMBS = ['head', 'body', 'rightArm', 'leftArm', 'rightLeg', 'leftLeg'];

function webglWorks() {
  try {
    const probe = document.createElement('canvas');
    return Boolean(probe.getContext('webgl2') || probe.getContext('webgl'));
  } catch {
    return false;
  }
}

function lerp(a, b, t) {
  return a + (b - a) * t;
}

// The pose of an emote at `seconds` in: each part's rotation in degrees,
// between the frames either side of it.
export function emotePose(emote, seconds) {
  const frames = emote.frames || [];
  if (!frames.length) return {};
  const t = emote.loop ? seconds % emote.length : Math.min(seconds, emote.length);
  let i = 0;
  while (i < frames.length - 1 && frames[i + 1].t <= t) i += 1;
  const from = frames[i];
  const to = frames[Math.min(i + 1, frames.length - 1)];
  const span = to.t - from.t;
  const k = span > 0 ? (t - from.t) / span : 0;
  const pose = {};
  for (const part of LIMBS) {
    const a = from.pose[part] || [0, 0, 0];
    const b = to.pose[part] || [0, 0, 0];
    pose[part] = a.map((v, n) => lerp(v, b[n], k));
  }
  return pose;
}

export class Preview3D {
  constructor(stage, { catalog = {}, clip = null, base = 'cosmetics/' } = {}) {
    this.stage = stage;
    this.catalog = catalog;
    this.clip = clip;
    this.base = base;
    this.ok = webglWorks();
    if (!this.ok) {
      const note = document.createElement('p');
      note.className = 'preview-note';
      note.textContent = NO_WEBGL;
      stage.replaceChildren(note);
      return;
    }
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'preview-canvas';
    stage.replaceChildren(this.canvas);
    try {
      // The drawing stays readable after a frame, for copies and checks.
      this.renderer = new WebGLRenderer({ canvas: this.canvas, antialias: false, alpha: true, preserveDrawingBuffer: true });
    } catch {
      this.ok = false;
      const note = document.createElement('p');
      note.className = 'preview-note';
      note.textContent = NO_WEBGL;
      stage.replaceChildren(note);
      return;
    }
    this.renderer.setPixelRatio(1);
    this.scene = new Scene();
    this.camera = new PerspectiveCamera(30, 1, 1, 400);
    this.camera.position.set(0, 0, 92);
    // tilt > turn > figure, centred on the model's middle.
    this.tilt = new Group();
    this.turn = new Group();
    this.turn.position.set(0, -16, 0);
    this.tilt.add(this.turn);
    this.scene.add(this.tilt);
    this.yaw = START_TURN;
    this.pitch = START_TILT;
    this.born = performance.now();
    this.spunFrom = { at: this.born, yaw: START_TURN };
    this.model = null;
    this.worn = { cape: null, wings: null, head: null };
    this.look = { cape: null, wings: null, head: null };
    this.skin = null;
    this.emote = null;
    this.flying = false;
    this.frame = 0;
    this.skins = newest();
    this.wireDrag();
    this.resize();
  }

  resize() {
    const width = Math.max(1, this.stage.clientWidth || 300);
    const height = Math.max(1, this.stage.clientHeight || 400);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
  }

  wireDrag() {
    let last = null;
    this.canvas.addEventListener('pointerdown', (event) => {
      last = { x: event.clientX, y: event.clientY };
      this.canvas.setPointerCapture?.(event.pointerId);
    });
    this.canvas.addEventListener('pointermove', (event) => {
      if (!last) return;
      this.dragBy(event.clientX - last.x, event.clientY - last.y);
      last = { x: event.clientX, y: event.clientY };
    });
    const end = () => {
      if (!last) return;
      last = null;
      this.spunFrom = { at: performance.now(), yaw: this.yaw };
    };
    this.canvas.addEventListener('pointerup', end);
    this.canvas.addEventListener('pointercancel', end);
    this.dragging = () => last !== null;
  }

  // Turns by 0.6 degrees a pixel across and tilts by 0.3 a pixel down.
  dragBy(dx, dy) {
    this.yaw += dx * TURN_PER_PIXEL;
    this.pitch = Math.min(TILT_LIMITS[1], Math.max(TILT_LIMITS[0], this.pitch + dy * TILT_PER_PIXEL));
    this.spunFrom = { at: performance.now(), yaw: this.yaw };
    this.draw();
  }

  async setSkin(address, variant = 'classic') {
    if (!this.ok) return;
    const current = this.skins.next();
    const image = await loadImage(address);
    if (!current()) return;
    const texture = pixelTexture(image);
    const { figure, upper, joints } = buildPlayer(texture, image.naturalHeight === 32 ? 32 : 64, variant === 'slim');
    if (this.model) {
      this.turn.remove(this.model.figure);
      disposeTree(this.model.figure);
      this.model.texture.dispose();
    }
    this.model = { figure, upper, joints, texture };
    this.turn.add(figure);
    this.skin = { address, variant };
    this.attachWorn();
    this.draw();
  }

  // Each worn piece hangs from the part it sits on.
  attachWorn() {
    if (!this.model) return;
    const { upper, joints } = this.model;
    if (this.worn.cape) upper.add(this.worn.cape.group);
    if (this.worn.wings) upper.add(this.worn.wings.group);
    if (this.worn.head) joints.head.add(this.worn.head.group);
  }

  item(slot, id) {
    const list = this.catalog[slot];
    return listOf(list).find((entry) => entry.id === id) || null;
  }

  async setLook(look = {}) {
    if (!this.ok) return;
    const makers = { cape: (i) => makeCape(i, this.base, this.clip), wings: (i) => makeWings(i, this.base), head: (i) => makeHat(i, this.base) };
    await Promise.all(SLOTS.map(async (slot) => {
      const id = look[slot] ?? null;
      if (id === this.look[slot]) return;
      this.look[slot] = id;
      this.takeOff(slot);
      const entry = id ? this.item(slot, id) : null;
      if (!entry) return;
      let piece;
      try {
        piece = await makers[slot](entry);
      } catch {
        return; // a piece that can't load is left off
      }
      if (this.look[slot] !== id) {
        piece.gone = true;
        piece.dispose();
        return;
      }
      if (slot === 'wings') piece.flying = this.flying;
      this.worn[slot] = piece;
      this.attachWorn();
    }));
    this.draw();
  }

  takeOff(slot) {
    const piece = this.worn[slot];
    if (!piece) return;
    piece.gone = true;
    piece.group.parent?.remove(piece.group);
    disposeTree(piece.group);
    piece.dispose();
    this.worn[slot] = null;
  }

  canFly() {
    const entry = this.look.wings ? this.item('wings', this.look.wings) : null;
    return Boolean(entry && entry.rig);
  }

  fly(on) {
    this.flying = Boolean(on) && this.canFly();
    if (this.worn.wings) this.worn.wings.flying = this.flying;
    this.draw();
  }

  playEmote(emote, onEnd = () => {}) {
    if (this.emote) this.emote.onEnd();
    this.emote = emote ? { def: emote, from: performance.now(), onEnd } : null;
    this.draw();
  }

  playing() {
    return this.emote ? this.emote.def.id : null;
  }

  pose(now) {
    if (!this.model) return;
    const { joints, upper, figure } = this.model;
    let pose = {};
    if (this.emote) {
      const seconds = (now - this.emote.from) / 1000;
      const { def } = this.emote;
      if (!def.loop && seconds >= def.length) {
        const { onEnd } = this.emote;
        this.emote = null;
        onEnd();
      } else {
        pose = emotePose(def, seconds);
      }
    }
    for (const part of ['head', 'rightArm', 'leftArm', 'rightLeg', 'leftLeg']) {
      const [x, y, z] = pose[part] || [0, 0, 0];
      joints[part].rotation.set(-x * DEG, y * DEG, z * DEG);
    }
    const [bx, by, bz] = pose.body || [0, 0, 0];
    upper.rotation.set(bx * DEG, 0, bz * DEG);
    figure.rotation.y = by * DEG;
  }

  draw(now = performance.now()) {
    if (!this.ok) return;
    if (!this.dragging()) this.yaw = this.spunFrom.yaw + ((now - this.spunFrom.at) / 1000) * SPIN;
    this.turn.rotation.y = this.yaw * DEG;
    this.tilt.rotation.x = this.pitch * DEG;
    this.pose(now);
    const seconds = (now - this.born) / 1000;
    for (const slot of SLOTS) this.worn[slot]?.tick(seconds);
    this.renderer.render(this.scene, this.camera);
  }

  run() {
    if (!this.ok || this.frame) return;
    const step = () => {
      this.frame = requestAnimationFrame(step);
      this.draw();
    };
    this.frame = requestAnimationFrame(step);
  }

  stop() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
  }
}

window.Preview3D = Preview3D;
