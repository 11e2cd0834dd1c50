// What the model wears: a cape (its texture with a spinning disk drawn over
// it, or its clip playing on it), wings from their rig and a hat from its
// shapes. Every file comes from the page's own cosmetics folder; a clip comes
// through the launcher's `clip` command as a local video address.
import {
  CanvasTexture, DoubleSide, Group, Mesh, MeshBasicMaterial, PlaneGeometry, SRGBColorSpace, VideoTexture,
} from 'three';
import { layoutBox, pixelTexture, pixelated } from './player.js';

const DEG = Math.PI / 180;

export function loadImage(address) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`couldn't load ${address}`));
    image.src = address;
  });
}

async function loadJson(address) {
  const answer = await fetch(address);
  if (!answer.ok) throw new Error(`${address} answered ${answer.status}`);
  return answer.json();
}

// ---- cape ------------------------------------------------------------------

// The disk's arms turn on the cape's two large faces, over its texture.
function drawDisk(context, image, disk, seconds) {
  context.clearRect(0, 0, 64, 32);
  context.drawImage(image, 0, 0);
  const colours = disk.colors || ['#000000', '#444444', '#888888'];
  for (const [x0, y0] of [[1, 1], [12, 1]]) {
    for (let y = 0; y < 16; y += 1) {
      for (let x = 0; x < 10; x += 1) {
        const dx = x - 4.5;
        const dy = y - 7.5;
        const r = Math.hypot(dx, dy) / 8;
        const a = Math.atan2(dy, dx) + seconds * (disk.speed || 0.2) * Math.PI * 2 - r * (disk.twist || 2);
        const arm = (Math.cos(a * (disk.arms || 3)) + 1) / 2;
        const index = Math.min(colours.length - 1, Math.floor(arm * colours.length * (1 - r * 0.4)));
        context.fillStyle = colours[Math.max(0, index)];
        context.fillRect(x0 + x, y0 + y, 1, 1);
      }
    }
  }
}

function videoMaterial(address) {
  const video = document.createElement('video');
  video.muted = true;
  video.loop = true;
  video.playsInline = true;
  video.src = address;
  video.play().catch(() => {});
  const texture = new VideoTexture(video);
  texture.colorSpace = SRGBColorSpace;
  return { material: new MeshBasicMaterial({ map: texture }), video };
}

export async function makeCape(item, base, clip) {
  const image = await loadImage(base + item.texture);
  const group = new Group();
  // Hangs from the shoulders' back edge, leaning out a little (the upper
  // body's group has its origin at the hips).
  group.position.set(0, 12, -2);
  group.rotation.x = 8 * DEG;
  const still = pixelTexture(image);
  const edge = new MeshBasicMaterial({ map: still });
  const mesh = new Mesh(layoutBox(10, 16, 1, 0, 0, 64, 32), edge);
  mesh.position.set(0, -8, -0.5);
  mesh.rotation.y = Math.PI;
  group.add(mesh);
  const cape = { group, tick: () => {}, dispose: () => still.dispose() };
  if (item.disk) {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 32;
    const context = canvas.getContext('2d');
    const texture = pixelated(new CanvasTexture(canvas));
    edge.map = texture;
    cape.tick = (seconds) => {
      drawDisk(context, image, item.disk, seconds);
      texture.needsUpdate = true;
    };
    cape.dispose = () => { texture.dispose(); still.dispose(); };
  } else if (item.clip && clip) {
    // The still shows until the clip has come; a failed clip leaves it.
    clip(item.clip).then((address) => {
      if (cape.gone) return;
      const { material, video } = videoMaterial(address);
      const face = new Mesh(new PlaneGeometry(10, 16), material);
      face.position.set(0, -8, -1.01);
      face.rotation.y = Math.PI;
      group.add(face);
      cape.dispose = () => { video.pause(); material.map.dispose(); material.dispose(); face.geometry.dispose(); still.dispose(); };
    }, () => {});
  }
  return cape;
}

// ---- wings -----------------------------------------------------------------

export async function makeWings(item, base) {
  const [image, rig] = await Promise.all([loadImage(base + item.texture), loadJson(base + item.rig)]);
  const texture = pixelTexture(image);
  const group = new Group();
  // Bones hinge on the back, between the shoulder blades.
  group.position.set(0, 8, -2);
  const bones = [];
  for (const bone of rig.bones || []) {
    const side = bone.name === 'left' ? 1 : -1;
    const [w, h] = bone.size;
    const hinge = new Group();
    hinge.position.set(bone.pivot[0] * -side, bone.pivot[1], -bone.pivot[2]);
    const plane = new Mesh(new PlaneGeometry(w, h), new MeshBasicMaterial({ map: texture, alphaTest: 0.5, side: DoubleSide }));
    // The texture's left edge is the hinge; the left wing is its mirror.
    plane.position.set((side * w) / 2, h / 2 - 4, 0);
    if (side < 0) plane.scale.x = -1;
    hinge.add(plane);
    group.add(hinge);
    bones.push({ hinge, side, rest: bone.rest.map((a) => a * DEG) });
  }
  const wings = {
    group,
    flying: false,
    tick(seconds) {
      const motion = (wings.flying ? rig.fly : rig.flap) || { amplitude: 0, period: 1 };
      const beat = Math.sin((seconds / motion.period) * Math.PI * 2) * motion.amplitude * DEG;
      // Both wings sweep back and lift by their rig's angles, mirrored.
      for (const { hinge, side, rest } of bones) {
        hinge.rotation.set(rest[0], side * (Math.abs(rest[1]) + beat), side * Math.abs(rest[2]));
      }
    },
    dispose: () => texture.dispose(),
  };
  wings.tick(0);
  return wings;
}

// ---- hat -------------------------------------------------------------------

export async function makeHat(item, base) {
  const [image, rig] = await Promise.all([loadImage(base + item.texture), loadJson(base + item.rig)]);
  const texture = pixelTexture(image);
  const material = new MeshBasicMaterial({ map: texture, alphaTest: 0.5 });
  const [tw, th] = rig.texture || [64, 32];
  const group = new Group();
  // Sits on the top of the head (the head's joint is at its base).
  group.position.set(0, 8, 0);
  for (const box of rig.boxes || []) {
    const [w, h, d] = box.size;
    const mesh = new Mesh(layoutBox(w, h, d, box.uv[0], box.uv[1], tw, th), material);
    mesh.position.set(box.from[0] + w / 2, box.from[1] + h / 2, box.from[2] + d / 2);
    group.add(mesh);
  }
  return { group, tick: () => {}, dispose: () => texture.dispose() };
}
