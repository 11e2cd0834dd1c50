// The player model of a 64 by 64 (or old 64 by 32) skin in the game's
// units, one unit a skin pixel: head, body, arms and legs with their outer
// layer, 4-pixel or slim 3-pixel arms, textures sampled pixel for pixel.
import {
  BoxGeometry, DoubleSide, Group, Mesh, MeshBasicMaterial, NearestFilter, SRGBColorSpace, Texture,
} from 'three';

// Keeps a texture's pixels square: no smoothing, no mipmaps.
export function pixelated(texture) {
  texture.magFilter = NearestFilter;
  texture.minFilter = NearestFilter;
  texture.generateMipmaps = false;
  texture.colorSpace = SRGBColorSpace;
  texture.needsUpdate = true;
  return texture;
}

export function pixelTexture(image) {
  return pixelated(new Texture(image));
}

// A box textured by the game's box layout: from the corner (u, v) of a
// texture of size (tw, th), the faces of a w by h by d box. `mirror` swaps
// left and right, as the old skins' left limbs reuse the right ones.
export function layoutBox(w, h, d, u, v, tw, th, { mirror = false, grow = 0 } = {}) {
  const geometry = new BoxGeometry(w + grow * 2, h + grow * 2, d + grow * 2);
  const rect = {
    // BoxGeometry's faces: +x, -x, +y, -y, +z, -z. The wearer faces +z, so
    // their right side is -x.
    px: [u + d + w, v + d, d, h],
    nx: [u, v + d, d, h],
    py: [u + d, v, w, d],
    ny: [u + d + w, v, w, d],
    pz: [u + d, v + d, w, h],
    nz: [u + d + w + d, v + d, w, h],
  };
  const order = mirror ? ['nx', 'px', 'py', 'ny', 'pz', 'nz'] : ['px', 'nx', 'py', 'ny', 'pz', 'nz'];
  const uv = geometry.attributes.uv;
  order.forEach((name, face) => {
    const [x0, y0, fw, fh] = rect[name];
    for (let i = face * 4; i < face * 4 + 4; i += 1) {
      const s = mirror ? 1 - uv.getX(i) : uv.getX(i);
      const t = uv.getY(i);
      uv.setXY(i, (x0 + s * fw) / tw, 1 - (y0 + (1 - t) * fh) / th);
    }
  });
  uv.needsUpdate = true;
  return geometry;
}

// Where each part's texture starts, its inner box and its outer layer.
const PARTS = {
  head: { size: [8, 8, 8], inner: [0, 0], outer: [32, 0], grow: 0.5 },
  body: { size: [8, 12, 4], inner: [16, 16], outer: [16, 32], grow: 0.25 },
  rightArm: { size: [4, 12, 4], inner: [40, 16], outer: [40, 32], grow: 0.25 },
  leftArm: { size: [4, 12, 4], inner: [32, 48], outer: [48, 48], grow: 0.25 },
  rightLeg: { size: [4, 12, 4], inner: [0, 16], outer: [0, 32], grow: 0.25 },
  leftLeg: { size: [4, 12, 4], inner: [16, 48], outer: [0, 48], grow: 0.25 },
};

// Joint of each part in the model (feet at 0), and where the box hangs from it.
const JOINTS = {
  head: { at: [0, 24, 0], box: [0, 4, 0] },
  body: { at: [0, 24, 0], box: [0, -6, 0] },
  rightArm: { at: [-5, 22, 0], box: [-1, -4, 0] },
  leftArm: { at: [5, 22, 0], box: [1, -4, 0] },
  rightLeg: { at: [-2, 12, 0], box: [0, -6, 0] },
  leftLeg: { at: [2, 12, 0], box: [0, -6, 0] },
};

function partMeshes(name, texture, height, slim) {
  const part = PARTS[name];
  const [w0, h, d] = part.size;
  const w = slim && name.endsWith('Arm') ? 3 : w0;
  const old = height === 32;
  // A 64 by 32 skin has no left limbs and no outer layer but the hat.
  const left = old && (name === 'leftArm' || name === 'leftLeg');
  const inner = left ? PARTS[name === 'leftArm' ? 'rightArm' : 'rightLeg'].inner : part.inner;
  const solid = new MeshBasicMaterial({ map: texture, alphaTest: 0.5 });
  const meshes = [new Mesh(layoutBox(w, h, d, inner[0], inner[1], 64, height, { mirror: left }), solid)];
  if (!old || name === 'head') {
    const layer = new MeshBasicMaterial({ map: texture, alphaTest: 0.5, side: DoubleSide });
    meshes.push(new Mesh(layoutBox(w, h, d, part.outer[0], part.outer[1], 64, height, { grow: part.grow }), layer));
  }
  // Slim arms hang half a pixel nearer the body.
  const shift = slim && name.endsWith('Arm') ? (name === 'rightArm' ? 0.5 : -0.5) : 0;
  const [bx, by, bz] = JOINTS[name].box;
  for (const mesh of meshes) mesh.position.set(bx + shift, by, bz);
  return meshes;
}

// The model as nested groups: figure (turns) > hips > upper (bows) > parts.
export function buildPlayer(texture, height, slim) {
  const figure = new Group();
  const upper = new Group();
  upper.position.set(0, 12, 0);
  figure.add(upper);
  const joints = {};
  for (const name of Object.keys(PARTS)) {
    const joint = new Group();
    const [x, y, z] = JOINTS[name].at;
    const onUpper = !name.endsWith('Leg');
    joint.position.set(x, onUpper ? y - 12 : y, z);
    for (const mesh of partMeshes(name, texture, height, slim)) joint.add(mesh);
    (onUpper ? upper : figure).add(joint);
    joints[name] = joint;
  }
  return { figure, upper, joints };
}

export function disposeTree(root) {
  root.traverse((node) => {
    if (node.geometry) node.geometry.dispose();
    const materials = Array.isArray(node.material) ? node.material : node.material ? [node.material] : [];
    for (const material of materials) material.dispose();
  });
}
