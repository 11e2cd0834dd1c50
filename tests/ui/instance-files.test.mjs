// The instance dialog's Files and Worlds tabs on a real instance folder: the
// breadcrumbs, the error's way back to the top, worlds with their backups
// made, restored and deleted through the real commands, and answers that
// come after their tab was left or the dialog closed. The file manager is
// stood in for (open_dir, open_world), so nothing opens on the machine.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually, heldAnswer, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { makeInstance, openInstance, openTab, releaseAndSettle } from './support/instance-folder.mjs';

const ui = useHost();

const exists = (path) => access(path).then(() => true, () => false);
const crumbs = (page) => page.locator('#instance-body .crumb').allTextContents();
const names = (page) => page.locator('#instance-body .file-row .file-name').allTextContents();

describe('the Files tab', () => {
  test('walks down by folders, back up by the breadcrumbs, and opens the folder shown', async () => {
    const made = await makeInstance(ui.host, 'Walk', {
      'options.txt': 'x'.repeat(2048),
      'config/sub/deep.txt': 'deep',
      'config/a.toml': '',
      'Zeta/': '',
    });
    const { page, context, callsOf } = await openInstance(ui, made.id, { open_dir: null });
    await openTab(page, 'files');
    const steps = [
      { go: null, crumbs: ['Walk'], names: ['config', 'Zeta', 'options.txt'], rel: '' },
      { go: '.file-row.folder:has-text("config")', crumbs: ['Walk', 'config'], names: ['sub', 'a.toml'], rel: 'config' },
      { go: '.file-row.folder:has-text("sub")', crumbs: ['Walk', 'config', 'sub'], names: ['deep.txt'], rel: 'config/sub' },
      { go: '.crumb:text-is("config")', crumbs: ['Walk', 'config'], names: ['sub', 'a.toml'], rel: 'config' },
      { go: '.crumb:text-is("Walk")', crumbs: ['Walk'], names: ['config', 'Zeta', 'options.txt'], rel: '' },
    ];
    for (const step of steps) {
      if (step.go) await page.click(`#instance-body ${step.go}`);
      await eventually(async () => JSON.stringify(await names(page)) === JSON.stringify(step.names), step.names.join(', '));
      assert.deepEqual(await crumbs(page), step.crumbs);
      assert.deepEqual(callsOf('list_dir').at(-1).args, { instance: made.id, rel: step.rel });
      if (step.rel === 'config') {
        await page.click('#instance-body .files-open');
        assert.deepEqual((await waitCalls(callsOf, 'open_dir', 1))[0].args, { instance: made.id, rel: 'config' });
      }
    }
    const options = page.locator('#instance-body .file-row', { hasText: 'options.txt' });
    assert.equal(await options.locator('.file-size').textContent(), '2.0 KB');
    await screenshot(page, 'instance-files');
    await context.close();
  });

  test('a folder that went away shows the error, and "Back to the top" lists the top', async () => {
    const made = await makeInstance(ui.host, 'Gone', { 'gone/': '', 'kept.txt': '' });
    const { page, context } = await openInstance(ui, made.id);
    await openTab(page, 'files');
    await eventually(async () => (await names(page)).includes('gone'), 'the folder');
    await rm(join(made.game, 'gone'), { recursive: true });
    await page.click('#instance-body .file-row.folder:has-text("gone")');
    await textIs(page, '#instance-body .files-error', "That folder isn't there any more.");
    assert.deepEqual(await crumbs(page), ['Gone']);
    await page.click('#instance-body .files-top');
    await eventually(async () => JSON.stringify(await names(page)) === '["kept.txt"]', 'the top again');
    assert.equal(await page.locator('#instance-body .files-error').count(), 0);
    await context.close();
  });
});

const WORLDS = {
  'saves/Alpha World/level.dat': 'a',
  'saves/Alpha World/region/r.0.0.mca': 'region',
  'saves/Alpha World/datapacks/one.zip': '',
  'saves/Alpha World/datapacks/two.zip.disabled': '',
  'saves/Beta/level.dat': 'b',
  'saves/not a world/readme.txt': '',
};

describe('the Worlds tab', () => {
  test('lists the worlds, opens one in the file manager and sends one to the Trash', async () => {
    const made = await makeInstance(ui.host, 'Worlds', WORLDS);
    const { page, context, callsOf } = await openInstance(ui, made.id, { open_world: null });
    await openTab(page, 'worlds');
    const worlds = page.locator('#instance-body .world .world-name');
    await eventually(async () => (await worlds.count()) === 2, 'two worlds');
    const alpha = page.locator('#instance-body .world[data-world="Alpha World"]');
    assert.match(await alpha.locator('.world-line').textContent(), /^Played (just now|.+ ago) · 2 data packs$/);
    assert.match(await page.locator('#instance-body .world[data-world="Beta"] .world-line').textContent(), / · 0 data packs$/);
    await alpha.locator('[data-tool="folder"]').click();
    assert.deepEqual((await waitCalls(callsOf, 'open_world', 1))[0].args, { instance: made.id, id: 'Alpha World' });

    await page.locator('#instance-body .world[data-world="Beta"] [data-tool="trash"]').click();
    await textIs(page, '#confirm-title', 'Delete Beta?');
    assert.equal(await page.locator('#confirm-body').textContent(), 'The world goes to the Trash, so you can still get it back from there.');
    await page.click('#confirm-yes');
    assert.deepEqual((await waitCalls(callsOf, 'delete_world', 1))[0].args, { instance: made.id, id: 'Beta' });
    await eventually(async () => (await worlds.allTextContents()).join() === 'Alpha World', 'Beta gone from the list');
    assert.equal(await exists(join(made.game, 'saves', 'Beta')), false);
    await screenshot(page, 'instance-worlds');
    await context.close();
  });

  test('backs a world up, restores it after asking, and deletes a backup', async () => {
    const made = await makeInstance(ui.host, 'Backups', WORLDS);
    const { page, context, callsOf } = await openInstance(ui, made.id);
    await openTab(page, 'worlds');
    const alpha = page.locator('#instance-body .world[data-world="Alpha World"]');
    await alpha.locator('.world-backups-button').click();
    await waitCalls(callsOf, 'list_backups', 1);
    const kinds = () => alpha.locator('.backup-kind').allTextContents();
    assert.deepEqual(await kinds(), []);

    await alpha.locator('.backup-now').click();
    assert.deepEqual((await waitCalls(callsOf, 'backup_world', 1))[0].args, { instance: made.id, world: 'Alpha World' });
    await eventually(async () => (await toastTexts(page)).includes('Backed up Alpha World.'), 'the toast');
    await eventually(async () => (await kinds()).join() === 'Backed up by you', 'the backup listed');
    assert.equal(await alpha.locator('.backup-age').first().textContent(), 'just now');

    await alpha.locator('.backup-restore').click();
    await textIs(page, '#confirm-title', 'Restore Alpha World?');
    assert.equal(await page.locator('#confirm-body').textContent(),
      'The world goes back to how it was just now. The world as it is now is backed up first, so you can undo this.');
    await page.click('#confirm-yes');
    const [restore] = await waitCalls(callsOf, 'restore_backup', 1);
    assert.equal(restore.args.world, 'Alpha World');
    assert.match(restore.args.file, /^\d+-manual\.zip$/);
    await eventually(async () => (await kinds()).length === 2, 'the restore backup listed');
    assert.deepEqual([...(await kinds())].sort(), ['Backed up by you', 'Before a restore']);

    await alpha.locator('.backup-row [data-tool="trash"]').first().click();
    await waitCalls(callsOf, 'delete_backup', 1);
    await eventually(async () => (await kinds()).length === 1, 'one backup left');
    await screenshot(page, 'instance-worlds-backups');
    await context.close();
  });
});

describe('what the Worlds tab says of little', () => {
  test('an instance with no worlds says so', async () => {
    const made = await makeInstance(ui.host, 'No worlds', { 'saves/': '' });
    const { page, context, callsOf } = await openInstance(ui, made.id);
    await openTab(page, 'worlds');
    await waitCalls(callsOf, 'list_worlds', 1);
    await textIs(page, '#instance-body .instance-empty', 'No worlds yet. Make one in the game and it shows up here.');
    assert.equal(await page.locator('#instance-body .world').count(), 0);
    await context.close();
  });

  // The backend lists any "<seconds>-<word>.zip"; the words it makes itself
  // have their own labels, every other word is a plain "Backup".
  test('a backup of a kind of its own is a "Backup"', async () => {
    const folder = '../backups/Alpha World';
    const made = await makeInstance(ui.host, 'Kinds', {
      ...WORLDS,
      [`${folder}/1700000500-auto.zip`]: 'z',
      [`${folder}/1700000400-upgrade.zip`]: 'z',
      [`${folder}/1700000300-constructor.zip`]: 'z',
      [`${folder}/1700000200-restore.zip`]: 'z',
      [`${folder}/1700000100-manual.zip`]: 'z',
    });
    const { page, context } = await openInstance(ui, made.id);
    await openTab(page, 'worlds');
    const alpha = page.locator('#instance-body .world[data-world="Alpha World"]');
    await alpha.locator('.world-backups-button').click();
    const kinds = () => alpha.locator('.backup-kind').allTextContents();
    await eventually(async () => (await kinds()).length === 5, 'five backups');
    assert.deepEqual(await kinds(), ['Before an update', 'Backup', 'Backup', 'Before a restore', 'Backed up by you']);
    await context.close();
  });
});

describe('answers that come late', () => {
  test('a tab left while its list runs is not drawn over the new tab', async () => {
    const made = await makeInstance(ui.host, 'Late tab', { ...WORLDS, 'kept.txt': '' });
    const worlds = heldAnswer();
    const { page, context } = await openInstance(ui, made.id, { list_worlds: worlds.answer });
    await openTab(page, 'worlds');
    await eventually(() => worlds.seen === 1, 'the worlds asked');
    await openTab(page, 'files');
    await eventually(async () => (await names(page)).includes('kept.txt'), 'the files');
    await releaseAndSettle(page, worlds, 'list_worlds', [{ id: 'Late', icon: '', modified: 0, packs: 0 }]);
    assert.equal(await page.locator('#instance-body .world').count(), 0);
    assert.ok((await names(page)).includes('kept.txt'));
    await context.close();
  });

  test('only the folder asked last is drawn', async () => {
    const made = await makeInstance(ui.host, 'Late folder');
    const slow = heldAnswer();
    const top = [{ name: 'slow', dir: true, size: 0, modified: 0 }, { name: 'top.txt', dir: false, size: 1, modified: 0 }];
    const { page, context } = await openInstance(ui, made.id, { list_dir: (args) => (args.rel === 'slow' ? slow.answer() : top) });
    await openTab(page, 'files');
    await page.click('#instance-body .file-row.folder:has-text("slow")');
    await eventually(() => slow.seen === 1, 'the slow folder asked');
    await page.click('#instance-body .crumb:text-is("Late folder")');
    await eventually(async () => (await crumbs(page)).length === 1, 'back at the top');
    await releaseAndSettle(page, slow, 'list_dir', [{ name: 'inside.txt', dir: false, size: 1, modified: 0 }]);
    assert.deepEqual(await names(page), ['slow', 'top.txt']);
    await context.close();
  });

  test('a dialog closed while a folder is listed stays closed and undrawn', async () => {
    const made = await makeInstance(ui.host, 'Late close', { 'kept.txt': '' });
    const listing = heldAnswer();
    const { page, context } = await openInstance(ui, made.id, { list_dir: listing.answer });
    await openTab(page, 'files');
    await eventually(() => listing.seen === 1, 'the folder asked');
    await page.click('#instance-close');
    await releaseAndSettle(page, listing, 'list_dir', [{ name: 'late.txt', dir: false, size: 1, modified: 0 }]);
    assert.equal(await page.locator('#instance').isVisible(), false);
    assert.equal(await page.locator('#instance-body .file-row').count(), 0);
    await context.close();
  });
});
