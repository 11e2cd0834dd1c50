// Skin pictures for the looks tests, made on the spot: PNGs drawn in a page
// of the test's browser.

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
