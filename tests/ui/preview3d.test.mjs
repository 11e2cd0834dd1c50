// Preview3D in chromium's WebGL 2 (SwiftShader): a flat-coloured skin at the
// start pose with the clock held, counted by pixels; dragging's rates and the
// tilt's limits; and the sentence without WebGL.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, textIs, useHost } from './support/harness.mjs';
import { PART_COLOURS, pngAddress, skinPng } from './support/skins.mjs';

const ui = useHost();
const NO_WEBGL = "The 3D preview needs WebGL, which this PC's graphics driver turned off.";

// A page with the viewer's bundle and a 300 by 400 stage of its own.
async function stagePage(options = {}) {
  const opened = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] }, ...options });
  await opened.page.evaluate(async () => {
    const stage = document.createElement('div');
    stage.id = 'test-stage';
    stage.style.cssText = 'position: fixed; left: 0; top: 0; width: 300px; height: 400px; z-index: 9999; background: #000';
    document.body.append(stage);
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'preview3d.js';
      script.onload = resolve;
      script.onerror = reject;
      document.head.append(script);
    });
    const catalog = await (await fetch('cosmetics/catalog.json')).json();
    window.testViewer = new window.Preview3D(stage, { catalog });
  });
  return opened;
}

// Pixels of each part's colour on the viewer's canvas after one frame.
function countColours(page, skin, variant) {
  return page.evaluate(async ({ skin, variant, colours }) => {
    const viewer = window.testViewer;
    await viewer.setSkin(skin, variant);
    viewer.draw();
    const copy = document.createElement('canvas');
    copy.width = viewer.canvas.width;
    copy.height = viewer.canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(viewer.canvas, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    const counts = Object.fromEntries(Object.keys(colours).map((part) => [part, 0]));
    for (let i = 0; i < data.length; i += 4) {
      for (const [part, [r, g, b]] of Object.entries(colours)) {
        if (Math.abs(data[i] - r) < 8 && Math.abs(data[i + 1] - g) < 8 && Math.abs(data[i + 2] - b) < 8) counts[part] += 1;
      }
    }
    return { counts, turn: viewer.yaw, tilt: viewer.pitch };
  }, { skin, variant, colours: PART_COLOURS });
}

describe('the player model', () => {
  test('at the start pose, slim arms cover fewer pixels than classic ones; the rest stays', async () => {
    const skin = pngAddress(await skinPng(ui.browser));
    const { page, context } = await stagePage();
    const classic = await countColours(page, skin, 'classic');
    await page.locator('#test-stage').screenshot({ path: `${process.env.CV_UI_ARTEFACTS || '/tmp'}/preview3d-classic.png` }).catch(() => {});
    const slim = await countColours(page, skin, 'slim');
    assert.equal(classic.turn, 155);
    assert.equal(classic.tilt, 8);
    for (const part of ['head', 'body', 'legs']) assert.ok(classic.counts[part] > 500, `${part} is drawn`);
    assert.ok(classic.counts.arms > 500, 'the arms are drawn');
    assert.ok(slim.counts.arms < classic.counts.arms * 0.9, `slim ${slim.counts.arms} vs classic ${classic.counts.arms}`);
    for (const part of ['head', 'legs']) assert.equal(slim.counts[part], classic.counts[part], part);
    await context.close();
  });

  test('an old 64 by 32 skin is drawn with its left limbs mirrored from the right', async () => {
    const skin = pngAddress(await skinPng(ui.browser, { height: 32 }));
    const { page, context } = await stagePage();
    const old = await countColours(page, skin, 'classic');
    const full = await countColours(page, pngAddress(await skinPng(ui.browser)), 'classic');
    assert.equal(old.counts.arms, full.counts.arms);
    assert.equal(old.counts.legs, full.counts.legs);
    await context.close();
  });
});

describe('dragging', () => {
  test('0.6 degrees a pixel across, 0.3 down, the tilt kept within -30 and 40', async () => {
    const skin = pngAddress(await skinPng(ui.browser));
    const { page, context } = await stagePage();
    await countColours(page, skin, 'classic');
    const drag = async (dx, dy) => {
      await page.mouse.move(150, 200);
      await page.mouse.down();
      await page.mouse.move(150 + dx, 200 + dy, { steps: 4 });
      await page.mouse.up();
      return page.evaluate(() => ({ turn: window.testViewer.yaw, tilt: window.testViewer.pitch }));
    };
    const rows = [
      { dx: 100, dy: 0, turn: 215, tilt: 8 },
      { dx: -50, dy: 20, turn: 185, tilt: 14 },
      { dx: 0, dy: 400, turn: 185, tilt: 40 },
      { dx: 0, dy: -1000, turn: 185, tilt: -30 },
    ];
    for (const row of rows) {
      const got = await drag(row.dx, row.dy);
      assert.ok(Math.abs(got.turn - row.turn) < 1e-6, `turn ${got.turn} for ${row.dx},${row.dy}`);
      assert.ok(Math.abs(got.tilt - row.tilt) < 1e-6, `tilt ${got.tilt} for ${row.dx},${row.dy}`);
    }
    await context.close();
  });
});

describe('without WebGL', () => {
  test('the cosmetics stage reads the sentence', async () => {
    const { page, context } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: { list_accounts: [], cosmetics_get: { name: null, problem: null, look: { cape: null, wings: null, head: null }, owned: [], store: null } },
      wait: false,
    });
    await page.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
        return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
      };
    });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.loaded === 'true');
    await page.click('.section[data-view="cosmetics"]');
    await textIs(page, '#cosmetics-stage .preview-note', NO_WEBGL);
    assert.equal(await page.locator('#cosmetics-stage canvas').count(), 0);
    await screenshot(page, 'cosmetics-no-webgl');
    await context.close();
  });
});
