// The jobs the page starts on an instance, as a player sees them: a modpack
// install whose download fails leaves no card and no status behind, and the
// status bar names a pack by its title; while an install or a move runs,
// the card says so and Play, Delete and the move wait for it; two installs
// pressed one after the other both end with their toasts. The first test
// runs the real import against the Modrinth fake's file host, which has no
// such file; the others hold the commands' answers in the page's place.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually, heldAnswer, instance, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { DIALOG_FAKES, makeInstance, openTab } from './support/instance-folder.mjs';
import { zipOf } from './support/zip.mjs';

const ui = useHost({ services: true });

const GONE = 'https://cdn.modrinth.com/data/nowhere/versions/1/gone.jar';

function failingPack(name) {
  const index = {
    formatVersion: 1, game: 'minecraft', versionId: '1', name,
    files: [{ path: 'mods/gone.jar', hashes: { sha1: '0'.repeat(40) }, downloads: [GONE], fileSize: 3 }],
    dependencies: { minecraft: '1.20.1', 'fabric-loader': '0.16.10' },
  };
  return zipOf([{ name: 'modrinth.index.json', bytes: JSON.stringify(index) }]);
}

async function pick(page, name, buffer) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#shelf-import')]);
  await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer });
}

const text = (page, selector) => page.locator(selector).textContent();
const cardNames = (page) => page.locator('#cards .card[data-id] .card-name').allTextContents();

function packHit(title) {
  return {
    source: 'modrinth', id: 'pk', title, author: 'someone', description: 'A pack.', downloads: 10, icon: '',
    url: 'https://modrinth.com/modpack/pk', categories: [], updated: '2026-02-01T00:00:00Z', follows: 0, preview: '',
  };
}

function modHit(id) {
  return {
    source: 'modrinth', id, title: `Title ${id}`, author: 'someone', description: `About ${id}`, downloads: 10, icon: '',
    url: `https://modrinth.com/mod/${id}`, categories: [], updated: '2026-02-01T00:00:00Z', follows: 0, preview: '',
  };
}

describe('a modpack install whose download fails', () => {
  test('through the host: its card goes, the status bar clears, the download\'s sentence is shown', async () => {
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] } });
    await pick(page, 'Fail Pack.mrpack', failingPack('Fail Pack'));
    const failure = `Could not download ${GONE} (HTTP 404 Not Found)`;
    await eventually(async () => (await toastTexts(page)).includes(failure), 'the failure', 30000);
    assert.deepEqual(await toastTexts(page), ['Setting up Fail Pack...', failure]);
    await eventually(async () => !(await cardNames(page)).includes('Fail Pack'), 'the card gone');
    await textIs(page, '#status-text', 'Ready');
    assert.notEqual(await text(page, '#hero-play'), 'Getting ready');
    const folders = await readdir(join(ui.host.dataDir, 'CorvaneLauncher', 'instances')).catch(() => []);
    assert.deepEqual(folders.filter((f) => f.startsWith('fail-pack')), []);
    await screenshot(page, 'jobs-pack-failed');
    await context.close();
  });

  // The pack's instance shows in the progress before the list holds it, and
  // is gone from the list again when the install fails.
  const roads = [
    {
      name: 'a .mrpack file', command: 'import_mrpack',
      start: (page) => pick(page, 'Hold Pack.mrpack', failingPack('Hold Pack')),
    },
    {
      name: 'the catalogue', command: 'install_modpack',
      start: async (page) => {
        await page.click('.section[data-view="mods"]');
        await page.click('#mods-kinds [data-kind="modpack"]');
        await page.click('#mods-hits .hit-install');
        await page.click('.section[data-view="play"]');
      },
    },
  ];
  for (const road of roads) {
    test(`from ${road.name}: named by its title, then gone with its status line`, async () => {
      const install = heldAnswer();
      let listed = [];
      const { page, context, callsOf } = await ui.open({
        storage: { 'cv.intro': 'off' },
        fakes: {
          list_accounts: [], list_instances: () => listed, search_mods: { hits: [packHit('Hold Pack')], total: 1 },
          [road.command]: install.answer,
        },
      });
      await road.start(page);
      await eventually(() => install.seen === 1, 'the install');
      // The id is new to the page, which reads the list once for it.
      const fetched = page.waitForResponse((response) => response.url().endsWith('/ipc/list_instances'));
      await ui.host.emit('progress', { id: 'hold-pack', stage: 'Downloading the modpack', done: 0, total: 1 });
      await fetched;
      await textIs(page, '#status-text', 'Hold Pack: Downloading the modpack   0 / 1');
      // The list catches up: the card shows the install.
      listed = [instance('hold-pack', { name: 'Hold Pack', version: '1.20.1' })];
      await ui.host.emit('progress', { id: 'hold-pack', stage: 'Downloading the modpack', done: 1, total: 1 });
      await textIs(page, '.card[data-id="hold-pack"] .card-state', 'Installing Hold Pack');
      await screenshot(page, `jobs-pack-${road.command}`);
      // The backend took the instance away again, and answers the download's sentence.
      listed = [];
      const failure = `Could not download ${GONE} (HTTP 404 Not Found)`;
      install.release({ error: failure });
      await eventually(async () => (await toastTexts(page)).includes(failure), 'the failure');
      await eventually(async () => (await page.locator('.card[data-id="hold-pack"]').count()) === 0, 'the card gone');
      await textIs(page, '#status-text', 'Ready');
      await textIs(page, '#hero-name', 'No instances yet');
      assert.ok(callsOf('list_instances').length >= 2);
      await context.close();
    });
  }
});

// A page on the play view with the instance selected; the mods page holds
// one or two hits, and the instance no content.
function openOn(made, fakes) {
  return ui.open({
    storage: { 'cv.intro': 'off', 'cv.selected': made.id },
    fakes: { list_accounts: [], list_mods: [], fix_dependencies: { added: [], unknown: [] }, ...fakes },
  });
}

describe('a job on an instance', () => {
  test('an install and then a move: the card says which, and Play, Delete and the move wait for it', async () => {
    const made = await makeInstance(ui.host, 'Busy Bee');
    const install = heldAnswer();
    const move = heldAnswer();
    const { page, context } = await openOn(made, {
      ...DIALOG_FAKES, check_updates: [], search_mods: { hits: [modHit('a')], total: 1 }, install_mod: install.answer,
      get_versions: { latest_release: '1.50', latest_snapshot: '', versions: [{ id: '1.50', type: 'release', url: '', sha1: '', releaseTime: '2099-01-01T00:00:00+00:00' }] },
      move_check: { target: '1.50', ready: [], missing: [], unknown: [] },
      move_instance: move.answer,
    });
    await page.click('.section[data-view="mods"]');
    await page.click('#mods-hits .hit-install');
    await eventually(() => install.seen === 1, 'the install');
    await page.click('.section[data-view="play"]');
    const card = `.card[data-id="${made.id}"]`;
    await textIs(page, `${card} .card-state`, 'Installing Title a');
    await textIs(page, '#hero-play', 'Installing Title a');
    assert.equal(await page.locator('#hero-play').isDisabled(), true);
    assert.equal(await page.locator('#hero-play').getAttribute('title'), 'Play waits for: Installing Title a');
    const trash = page.locator(`${card} [data-tool="trash"]`);
    assert.equal(await trash.isDisabled(), true);
    assert.equal(await trash.getAttribute('title'), 'Delete waits for: Installing Title a');
    await screenshot(page, 'jobs-install-card');

    await page.click(`${card} .card-main`);
    await page.locator('#instance[open]').waitFor();
    await textIs(page, '#instance-play', 'Installing Title a');
    assert.equal(await page.locator('#instance-play').isDisabled(), true);
    await openTab(page, 'options');
    await eventually(async () => page.locator('#instance-body .move-check').isEnabled(), 'the check offered');
    await page.click('#instance-body .move-check');
    const make = page.locator('#instance-body .move-make');
    await make.waitFor();
    assert.equal(await make.isDisabled(), true);
    assert.equal(await make.getAttribute('title'), 'Make a copy on 1.50 waits for: Installing Title a');

    install.release(['a.jar']);
    await eventually(async () => (await toastTexts(page)).includes('Installed Title a.'), 'the toast');
    await eventually(async () => make.isEnabled(), 'the move offered');
    await textIs(page, '#instance-play', 'Play');
    assert.equal(await page.locator('#instance-play').isDisabled(), false);

    await make.click();
    await eventually(() => move.seen === 1, 'the move');
    await textIs(page, '#instance-play', 'Moving to 1.50');
    assert.equal(await page.locator('#instance-play').isDisabled(), true);
    assert.equal(await make.isDisabled(), true);
    await textIs(page, `${card} .card-state`, 'Moving to 1.50');
    assert.equal(await trash.isDisabled(), true);
    move.release({ instance: { id: 'copy', name: 'Busy Bee 1.50', version: '1.50', loader: 'fabric' }, waiting: 0, failed: [] });
    await eventually(async () => (await toastTexts(page)).includes('Busy Bee 1.50 is ready.'), 'the move\'s toast');
    await textIs(page, '#instance-play', 'Play');
    assert.equal(await page.locator(`${card} .card-state`).count(), 0);
    assert.equal(await trash.isDisabled(), false);
    await context.close();
  });
});

describe('two installs into one instance', () => {
  test('pressed one after the other, both end with their toasts; a fixer refused as busy says so', async () => {
    const made = await makeInstance(ui.host, 'Two At Once');
    const holds = { a: heldAnswer(), b: heldAnswer() };
    const busy = 'This instance is already getting ready.';
    const { page, context, callsOf } = await openOn(made, {
      search_mods: { hits: [modHit('a'), modHit('b')], total: 2 },
      install_mod: (args) => holds[args.project].answer(),
      // The first fixer to run is refused; the other one adds nothing.
      fix_dependencies: (_args, calls) => (calls.filter((c) => c.name === 'fix_dependencies').length === 1 ? { error: busy } : { added: [], unknown: [] }),
    });
    await page.click('.section[data-view="mods"]');
    await page.click('#mods-hits .hit[data-project="a"] .hit-install');
    await page.click('#mods-hits .hit[data-project="b"] .hit-install');
    await waitCalls(callsOf, 'install_mod', 2);
    await textIs(page, '#mods-hits .hit[data-project="b"] .hit-install', 'Installing');
    holds.b.release(['b.jar']);
    await eventually(async () => (await toastTexts(page)).length === 2, 'the second install\'s toasts');
    holds.a.release(['a.jar']);
    await eventually(async () => (await toastTexts(page)).length === 3, 'the first install\'s toast');
    assert.deepEqual(await toastTexts(page), ['Installed Title b.', busy, 'Installed Title a.']);
    assert.equal(callsOf('fix_dependencies').length, 2);
    await context.close();
  });
});

describe('Play during the prefetch', () => {
  test('waits for the prefetch, and then for an install pressed meanwhile', async () => {
    const made = await makeInstance(ui.host, 'Fresh Start');
    const prefetch = heldAnswer();
    const install = heldAnswer();
    const { page, context, callsOf } = await openOn(made, {
      search_mods: { hits: [modHit('a')], total: 1 }, install_instance: prefetch.answer, install_mod: install.answer,
      preflight: { problems: [] }, launch_instance: null,
    });
    await page.clock.runFor(4000);
    await eventually(() => prefetch.seen === 1, 'the prefetch');
    await page.click('#hero-play');
    await textIs(page, '#hero-play', 'Starting soon');
    await page.click('.section[data-view="mods"]');
    await page.click('#mods-hits .hit-install');
    await eventually(() => install.seen === 1, 'the install');
    await page.click('.section[data-view="play"]');
    await textIs(page, '#hero-play', 'Starting soon');
    await ui.host.emit('progress', { id: made.id, stage: 'Ready', done: 0, total: 0 });
    prefetch.release(null);
    await textIs(page, `.card[data-id="${made.id}"] .card-state`, 'Installing Title a');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(callsOf('launch_instance').length, 0);
    install.release(['a.jar']);
    await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
    assert.deepEqual(callsOf('launch_instance')[0].args, { id: made.id, quick: null });
    await context.close();
  });
});
