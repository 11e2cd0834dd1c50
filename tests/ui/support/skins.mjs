// Skin pictures and skin pack archives for the looks tests, made on the spot:
// PNGs drawn in a page of the test's browser, zips written here (stored).
import { crc32 } from 'node:zlib';

// Flat colours for each part, so a test can count a part's pixels.
export const PART_COLOURS = {
  head: [255, 0, 0],
  body: [0, 255, 0],
  arms: [0, 0, 255],
  legs: [255, 255, 0],
};

// A 64 by `height` skin with every part flat-coloured; `clearAt` pixels are
// made fully transparent. Answers the PNG bytes.
export async function skinPng(browser, { height = 64, clearAt = [], colours = PART_COLOURS } = {}) {
  const page = await browser.newPage();
  const address = await page.evaluate(({ height, clearAt, colours }) => {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const fill = ([r, g, b], x, y, w, h) => {
      context.fillStyle = `rgb(${r}, ${g}, ${b})`;
      context.fillRect(x, y, w, h);
    };
    // Inner boxes only: head, body, right arm, right leg, then the left limbs.
    fill(colours.head, 0, 0, 32, 16);
    fill(colours.body, 16, 16, 24, 16);
    fill(colours.arms, 40, 16, 16, 16);
    fill(colours.legs, 0, 16, 16, 16);
    if (height === 64) {
      fill(colours.arms, 32, 48, 16, 16);
      fill(colours.legs, 16, 48, 16, 16);
    }
    for (const [x, y] of clearAt) context.clearRect(x, y, 1, 1);
    return canvas.toDataURL('image/png');
  }, { height, clearAt, colours });
  await page.close();
  return Buffer.from(address.slice('data:image/png;base64,'.length), 'base64');
}

export function pngAddress(bytes) {
  return `data:image/png;base64,${Buffer.from(bytes).toString('base64')}`;
}

// A zip of stored entries: [{name, bytes}].
export function zipOf(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, bytes } of entries) {
    const nameBytes = Buffer.from(name);
    const data = Buffer.from(bytes);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// Answers `name` in the page's place with answer(args, headers, body) and
// keeps each request's headers and body: for byte-body commands, whose
// headers the harness's call list does not keep.
export async function fakeBytes(page, name, answer) {
  const seen = [];
  await page.route(`**/ipc/${name}`, async (route) => {
    const request = route.request();
    const entry = { headers: request.headers(), body: request.postDataBuffer() };
    seen.push(entry);
    const value = await answer(entry);
    if (value && typeof value === 'object' && 'error' in value && Object.keys(value).length === 1) {
      await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(value.error) });
    } else {
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value ?? null) });
    }
  });
  return seen;
}
