// The screenshots view against the real backend: list_screenshots reads the
// instances' folders, pictures come through the host's screenshot route
// (serve_screenshot), delete_screenshot moves files to the Trash. Opening and
// showing in the file manager would start programs, so open_screenshot and
// reveal_screenshot are answered in the page's place.
import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile, readdir, utimes, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();
const NONE = 'No screenshots yet. Press F2 in game and they show up here, from every instance.';
const ODD = 'a b#%.png';

const made = {};

// Pictures drawn in a page of their own: a PNG and a JPEG of known sizes.
async function pictures() {
  const page = await ui.browser.newPage();
  const out = await page.evaluate(() => {
    const draw = (w, h, type) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext('2d');
      context.fillStyle = '#2B6CB0';
      context.fillRect(0, 0, w, h);
      context.fillStyle = '#D8BC8D';
      context.fillRect(0, 0, w / 2, h / 2);
      return canvas.toDataURL(type).split(',')[1];
    };
    return { png: draw(64, 36, 'image/png'), jpg: draw(80, 45, 'image/jpeg') };
  });
  await page.close();
  return { png: Buffer.from(out.png, 'base64'), jpg: Buffer.from(out.jpg, 'base64') };
}

async function makeInstance(name) {
  const made = await ui.host.call('create_instance', { name, version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
  const dir = join(ui.host.dataDir, 'CorvaneLauncher', 'instances', made.id, 'minecraft', 'screenshots');
  await mkdir(dir, { recursive: true });
  return { id: made.id, dir };
}

async function put(where, file, bytes, seconds) {
  const path = join(where.dir, file);
  await writeFile(path, bytes);
  await utimes(path, seconds, seconds);
}

function openShots(fakes = {}) {
  return ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [], ...fakes } }).then(async (opened) => {
    await opened.page.click('.section[data-view="screenshots"]');
    return opened;
  });
}

const fileNames = (page) => page.locator('#shots-grid .shot-name').allTextContents();

test('with no screenshots anywhere, the empty text', async () => {
  const { page, context } = await openShots();
  await textIs(page, '#shots-empty', NONE);
  await context.close();
});

describe('with screenshots in two instances', () => {
  before(async () => {
    const bytes = await pictures();
    made.bytes = bytes;
    made.alpha = await makeInstance('Alpha');
    made.beta = await makeInstance('<b>Beta</b>');
    await put(made.alpha, ODD, bytes.png, 1700000300);
    await put(made.alpha, 'photo.jpg', bytes.jpg, 1700000200);
    await put(made.beta, 'beta.png', bytes.png, 1700000100);
    await put(made.beta, 'notes.txt', 'not a picture', 1700000400);
  });

  test('newest first; chips with counts filter by instance; names as text', async () => {
    const { page, context } = await openShots();
    await page.locator('#shots-grid .shot').nth(2).waitFor();
    assert.deepEqual(await fileNames(page), [ODD, 'photo.jpg', 'beta.png']);
    assert.deepEqual(await page.locator('#shots-chips .chip').allTextContents(), ['All3', 'Alpha2', '<b>Beta</b>1']);
    assert.equal(await page.locator('#shots-chips b').count(), 0);
    await page.locator('#shots-chips .chip', { hasText: 'Beta' }).click();
    assert.deepEqual(await fileNames(page), ['beta.png']);
    await page.locator('#shots-chips .chip', { hasText: 'All' }).click();
    assert.deepEqual(await fileNames(page), [ODD, 'photo.jpg', 'beta.png']);
    await context.close();
  });

  test(`"${ODD}" loads through its encoded address`, async () => {
    const { page, context } = await openShots();
    const img = page.locator(`.shot[data-file="${ODD}"] img`);
    await img.waitFor();
    assert.equal(await img.getAttribute('loading'), 'lazy');
    assert.ok((await img.getAttribute('src')).endsWith(`/${made.alpha.id}/a%20b%23%25.png`));
    await page.waitForFunction((name) => {
      const picture = document.querySelector(`.shot[data-file="${name}"] img`);
      return picture && picture.complete && picture.naturalWidth > 0;
    }, ODD);
    assert.equal(await img.evaluate((n) => `${n.naturalWidth}x${n.naturalHeight}`), '64x36');
    await screenshot(page, 'screenshots');
    await context.close();
  });

  // The JPEG is converted: the clipboard takes PNG.
  const copies = [{ file: ODD, size: '64x36' }, { file: 'photo.jpg', size: '80x45' }];
  for (const c of copies) {
    test(`copying ${c.file} puts a PNG on the clipboard`, async () => {
      const { page, context } = await openShots();
      await page.locator(`.shot[data-file="${c.file}"] [data-tool="copy"]`).click();
      await textIs(page, '.toast .toast-text', 'Copied. Paste it into Discord or anywhere.');
      const copied = await page.evaluate(async () => {
        const [entry] = await navigator.clipboard.read();
        const blob = await entry.getType('image/png');
        const head = Array.from(new Uint8Array(await blob.slice(0, 8).arrayBuffer()));
        const bitmap = await createImageBitmap(blob);
        return { types: entry.types, head, size: `${bitmap.width}x${bitmap.height}` };
      });
      assert.deepEqual(copied.types, ['image/png']);
      assert.deepEqual(copied.head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      assert.equal(copied.size, c.size);
      await context.close();
    });
  }

  test('a picture gone since the list cannot be copied, and says why', async () => {
    await put(made.beta, 'gone.png', made.bytes.png, 1700000000);
    const { page, context } = await openShots();
    await page.locator('.shot[data-file="gone.png"]').waitFor();
    await rm(join(made.beta.dir, 'gone.png'));
    await page.locator('.shot[data-file="gone.png"] [data-tool="copy"]').click();
    await textIs(page, '.toast .toast-text', "Couldn't copy it (HTTP 404).");
    await context.close();
  });

  test('open and show in the file manager name the screenshot', async () => {
    const { page, context, callsOf } = await openShots({ open_screenshot: null, reveal_screenshot: null });
    await page.locator(`.shot[data-file="photo.jpg"] .shot-open`).click();
    await page.locator(`.shot[data-file="photo.jpg"] [data-tool="folder"]`).click();
    const where = { instance: made.alpha.id, file: 'photo.jpg' };
    assert.deepEqual((await waitCalls(callsOf, 'open_screenshot', 1)).map((c) => c.args), [where]);
    assert.deepEqual((await waitCalls(callsOf, 'reveal_screenshot', 1)).map((c) => c.args), [where]);
    await context.close();
  });

  test('delete asks first, then the file goes to the Trash and the grid redraws', async () => {
    const { page, context, callsOf } = await openShots();
    const tool = page.locator('.shot[data-file="beta.png"] [data-tool="trash"]');
    await tool.click();
    await textIs(page, '#confirm-title', 'Delete this screenshot?');
    await textIs(page, '#confirm-body', 'It goes to the Trash.');
    await page.click('#confirm-no');
    assert.equal(callsOf('delete_screenshot').length, 0);
    await tool.click();
    await page.click('#confirm-yes');
    await waitCalls(callsOf, 'delete_screenshot', 1);
    await page.locator('.shot[data-file="beta.png"]').waitFor({ state: 'detached' });
    assert.deepEqual(await readdir(made.beta.dir), ['notes.txt']);
    assert.ok((await readdir(join(ui.host.dataDir, 'Trash', 'files'))).includes('beta.png'));
    assert.deepEqual(await toastTexts(page), []);
    // One instance left with pictures: no chips.
    assert.equal(await page.locator('#shots-chips').isHidden(), true);
    await context.close();
  });
});
