// Skin pictures on the page: PNG data addresses and their bytes, the arm
// style read from the picture, and the flat front view the skins page shows.

const PNG_PREFIX = 'data:image/png;base64,';

export function isPngAddress(address) {
  return typeof address === 'string' && address.startsWith(PNG_PREFIX);
}

export function bytesOf(address) {
  const text = atob(address.slice(PNG_PREFIX.length));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export function addressOf(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return PNG_PREFIX + btoa(text);
}

// Width and height from the PNG header, or null when it is no PNG.
export function pngSize(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47];
  if (bytes.length < 25 || signature.some((b, i) => bytes[i] !== b)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

export function loadPicture(address) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("That picture couldn't be read."));
    image.src = address;
  });
}

// A skin without a stated arm style is slim when it is 64 pixels high and
// the pixel at column 54, row 20 (past a slim arm's front) is clear.
export function looksSlim(image) {
  if (image.naturalHeight !== 64) return false;
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(image, 0, 0);
  return context.getImageData(54, 20, 1, 1).data[3] === 0;
}

// Front faces of each part: [x, y] on the skin, [x, y] on the figure, size,
// and where the outer layer's face starts (none on old 64 by 32 skins).
function frontFaces(slim, old) {
  const arm = slim ? 3 : 4;
  const faces = [
    { from: [8, 8], to: [4, 0], size: [8, 8], outer: [40, 8] },
    { from: [20, 20], to: [4, 8], size: [8, 12], outer: [20, 36] },
    { from: [44, 20], to: [4 - arm, 8], size: [arm, 12], outer: [44, 36] },
    { from: [36, 52], to: [12, 8], size: [arm, 12], outer: [52, 52] },
    { from: [4, 20], to: [4, 20], size: [4, 12], outer: [4, 36] },
    { from: [20, 52], to: [8, 20], size: [4, 12], outer: [4, 52] },
  ];
  if (!old) return faces;
  // Old skins have no left limbs: the right ones, mirrored.
  faces[3] = { from: [44, 20], to: [12, 8], size: [arm, 12], mirror: true };
  faces[5] = { from: [4, 20], to: [8, 20], size: [4, 12], mirror: true };
  for (const face of faces.slice(1)) delete face.outer;
  return faces;
}

// The figure seen from the front, `scale` canvas pixels to a skin pixel.
export function drawFront(canvas, image, slim, scale = 8) {
  canvas.width = 16 * scale;
  canvas.height = 32 * scale;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.clearRect(0, 0, canvas.width, canvas.height);
  const old = image.naturalHeight === 32;
  for (const face of frontFaces(slim, old)) {
    const [w, h] = face.size;
    const [x, y] = face.to;
    const layers = face.outer ? [face.from, face.outer] : [face.from];
    for (const [sx, sy] of layers) {
      context.save();
      if (face.mirror) {
        context.translate((x + w) * scale, y * scale);
        context.scale(-1, 1);
        context.drawImage(image, sx, sy, w, h, 0, 0, w * scale, h * scale);
      } else {
        context.drawImage(image, sx, sy, w, h, x * scale, y * scale, w * scale, h * scale);
      }
      context.restore();
    }
  }
}
