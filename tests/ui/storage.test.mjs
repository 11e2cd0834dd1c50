// Storage on the settings page. The folders are real (storage_usage measures
// them, storage_clean moves files to the Trash); the table of eight bars is
// also drawn from an answer shaped as storage_usage gives it, for sizes no
// test should write to disk.
import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { openSettings, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();
const MB = 1048576;

async function file(path, size) {
  await mkdir(join(path, '..'), { recursive: true });
  await writeFile(path, Buffer.alloc(size, 7));
}

const barNames = (page) => page.locator('.storage-bar-name').allTextContents();
const cleanNote = (page, what) => page.locator(`.storage-clean[data-what="${what}"] .row-note`).textContent();
const cleanButton = (page, what) => page.locator(`[data-clean="${what}"]`);

describe('measured from the folders', () => {
  const paths = {};
  before(async () => {
    const big = await ui.host.call('create_instance', { name: 'Big', version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
    await ui.host.call('create_instance', { name: 'Small', version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
    const root = join(ui.host.dataDir, 'CorvaneLauncher');
    const game = join(root, 'instances', big.id, 'minecraft');
    paths.logs = join(game, 'logs');
    await file(join(game, 'saves', 'World', 'region.mca'), 3 * MB);
    // Exactly 1048576 bytes: not above the line, so not in the details.
    await file(join(game, 'mods', 'one.jar'), MB);
    await file(join(paths.logs, 'old.log.gz'), 1.5 * MB);
    await file(join(paths.logs, 'latest.log'), 10);
    await file(join(root, 'versions', '1.20.1', '1.20.1.json'), 2);
    await file(join(root, 'versions', 'old-9', 'old-9.jar'), 2048);
  });

  test('bars, the parts above 1 MB, and the clean-ups; cleaning logs frees them to the Trash', async () => {
    const { page, context, callsOf } = await openSettings(ui);
    await page.locator('.storage-bar').first().waitFor();
    assert.deepEqual(await barNames(page), ['Big', 'Small', 'Game files (versions, libraries, assets and Java)']);
    assert.equal(await page.locator('.storage-bar').first().locator('.storage-parts').textContent(), 'Worlds 3.0 MB · Logs 1.5 MB');
    assert.equal(await page.locator('.storage-bar').nth(1).locator('.storage-parts').count(), 0);
    assert.equal(await cleanNote(page, 'versions'), '2.0 KB · old-9');
    assert.equal(await cleanButton(page, 'cache').isDisabled(), true);
    assert.equal(await cleanButton(page, 'logs').isDisabled(), false);
    await page.locator('#group-storage').scrollIntoViewIfNeeded();
    await screenshot(page, 'storage');

    await cleanButton(page, 'logs').click();
    assert.deepEqual((await waitCalls(callsOf, 'storage_clean', 1)).map((c) => c.args), [{ what: 'logs' }]);
    await textIs(page, '.toast .toast-text', "Freed 1.5 MB. It's in the Trash.");
    assert.deepEqual(await readdir(paths.logs), ['latest.log']);
    await waitCalls(callsOf, 'storage_usage', 2);
    await textIs(page, '.storage-clean[data-what="logs"] .row-note', '10 B');
    await context.close();
  });

  test('a refused clean-up shows its sentence unchanged', async () => {
    const { page, context } = await openSettings(ui, { storage_clean: { error: 'Close Minecraft first.' } });
    await cleanButton(page, 'versions').click();
    await textIs(page, '.toast .toast-text', 'Close Minecraft first.');
    assert.deepEqual(await toastTexts(page), ['Close Minecraft first.']);
    await context.close();
  });
});

describe('drawn from the answer', () => {
  const GB = 1024 * MB;
  const usage = (n) => ({
    assets: GB, cache: 5 * MB, instances: Array.from({ length: n }, (_, i) => ({
      backups: 0, id: `i${i}`, logs: 0, mods: 0, name: `Instance ${i + 1}`, screenshots: 0, total: (2 * GB) / (i + 1), worlds: 0,
    })), java: GB, libraries: GB, logs: 0, unused: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], unusedSize: 8 * MB, versions: GB,
  });

  test('eight instances at most, scaled with the shared game files; six unused names', async () => {
    const { page, context } = await openSettings(ui, { storage_usage: usage(10) });
    await page.locator('.storage-bar').first().waitFor();
    const names = await barNames(page);
    assert.deepEqual(names, [...Array.from({ length: 8 }, (_, i) => `Instance ${i + 1}`), 'Game files (versions, libraries, assets and Java)']);
    const widths = await page.locator('.storage-fill').evaluateAll((fills) => fills.map((f) => f.style.width));
    assert.equal(widths[0], '50%');
    assert.equal(widths[1], '25%');
    assert.equal(widths[8], '100%');
    assert.equal(await cleanNote(page, 'versions'), '8.0 MB · a, b, c, d, e, f');
    assert.equal(await cleanButton(page, 'logs').isDisabled(), true);
    await context.close();
  });
});
