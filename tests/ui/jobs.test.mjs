// The jobs on an instance as the launcher names them in its "jobs" event,
// whoever started them, as a player sees them: a modpack install whose
// download fails leaves no card and no status behind; a new instance shows
// under its job until the list holds it; two packs and a copy each keep
// their own name; two jobs are both named; the card, Play, Delete and the
// move wait for what runs, and so do the other ways to Play. The first tests
// run the real import against the Modrinth fake's file host, whose held
// files wait until the test lets them go; the others hold the commands'
// answers in the page's place and send the launcher's events as it would.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually, heldAnswer, heldFile, instance, screenshot, textIs, toastTexts, useHost, waitCalls, waitLoaded } from './support/harness.mjs';
import { DIALOG_FAKES, makeInstance, openTab } from './support/instance-folder.mjs';
import { zipOf } from './support/zip.mjs';

const ui = useHost({ services: true });

const GONE = 'https://cdn.modrinth.com/data/nowhere/versions/1/gone.jar';

function packOf(name, file) {
  const index = {
    formatVersion: 1, game: 'minecraft', versionId: '1', name,
    files: [{ path: file.path, hashes: { sha1: file.sha1 }, downloads: [file.url], fileSize: file.size }],
    dependencies: { minecraft: '1.20.1', 'fabric-loader': '0.16.10' },
  };
  return zipOf([{ name: 'modrinth.index.json', bytes: JSON.stringify(index) }]);
}

const failingPack = (name) => packOf(name, { path: 'mods/gone.jar', sha1: '0'.repeat(40), url: GONE, size: 3 });

// What the launcher sends; the page hears it from the host.
const jobs = (id, names) => ui.host.emit('jobs', { id, jobs: names });
const progress = (id, stage, done = 0, total = 0) => ui.host.emit('progress', { id, stage, done, total });

async function pick(page, name, buffer) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#shelf-import')]);
  await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer });
}

const text = (page, selector) => page.locator(selector).textContent();
const cardNames = (page) => page.locator('#cards .card[data-id] .card-name').allTextContents();

function packHit(title, id = 'pk') {
  return {
    source: 'modrinth', id, title, author: 'someone', description: 'A pack.', downloads: 10, icon: '',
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
  // The second pack's title names Settings and an account: no button comes of it.
  for (const title of ['Fail Pack', 'Settings for my account']) {
    test(`through the host: its card goes, the status bar clears, the download's sentence is shown (${title})`, async () => {
      const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] } });
      await pick(page, `${title}.mrpack`, failingPack(title));
      const failure = `Couldn't download the modpack ${title}: ${GONE} (HTTP 404 Not Found)`;
      await eventually(async () => (await toastTexts(page)).includes(failure), 'the failure', 30000);
      assert.deepEqual(await toastTexts(page), [failure]);
      assert.deepEqual(await page.locator('.toast .toast-action').allTextContents(), []);
      await eventually(async () => !(await cardNames(page)).includes(title), 'the card gone');
      await textIs(page, '#status-text', 'Ready');
      assert.notEqual(await text(page, '#hero-play'), 'Getting ready');
      const folders = await readdir(join(ui.host.dataDir, 'CorvaneLauncher', 'instances')).catch(() => []);
      assert.deepEqual(folders.filter((f) => f.startsWith(title.toLowerCase().replaceAll(' ', '-'))), []);
      if (title === 'Fail Pack') await screenshot(page, 'jobs-pack-failed');
      await context.close();
    });
  }

  // The pack's instance shows under its job before the list holds it, and is
  // gone from the list again when the install fails.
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
    test(`from ${road.name}: named by its job, then gone with its status line`, async () => {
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
      // The launcher claims the new id; the page reads the list once for it.
      const fetched = page.waitForResponse((response) => response.url().endsWith('/ipc/list_instances'));
      await jobs('hold-pack', ['Installing Hold Pack']);
      await fetched;
      await progress('hold-pack', 'Downloading the modpack', 0, 1);
      await textIs(page, '#status-text', 'Installing Hold Pack: Downloading the modpack   0 / 1');
      // The list catches up: the card shows the install.
      listed = [instance('hold-pack', { name: 'Hold Pack', version: '1.20.1' })];
      await progress('hold-pack', 'Downloading the modpack', 1, 1);
      await textIs(page, '.card[data-id="hold-pack"] .card-state', 'Installing Hold Pack');
      await textIs(page, '#status-text', 'Hold Pack: Downloading the modpack   1 / 1');
      await screenshot(page, `jobs-pack-${road.command}`);
      // The backend takes the instance away again and lets go of it, and
      // answers the download's sentence.
      listed = [];
      await progress('hold-pack', 'Stopped');
      await jobs('hold-pack', []);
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

  // Beta's id is claimed first, then a copy's (made meanwhile, elsewhere),
  // then Alpha's: each card names its own job, not the oldest install's.
  test('two catalogue packs pressed one after the other and a copy made meanwhile keep their own names', async () => {
    const holds = { alpha: heldAnswer(), beta: heldAnswer() };
    let listed = [];
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: {
        list_accounts: [], list_instances: () => listed,
        search_mods: { hits: [packHit('Alpha Pack', 'alpha'), packHit('Beta Pack', 'beta')], total: 2 },
        install_modpack: (args) => holds[args.project].answer(),
      },
    });
    await page.click('.section[data-view="mods"]');
    await page.click('#mods-kinds [data-kind="modpack"]');
    await page.click('#mods-hits .hit[data-project="alpha"] .hit-install');
    await page.click('#mods-hits .hit[data-project="beta"] .hit-install');
    await waitCalls(callsOf, 'install_modpack', 2);
    await page.click('.section[data-view="play"]');
    const claims = [
      { made: instance('beta-pack', { name: 'Beta Pack' }), job: 'Installing Beta Pack', stage: 'Downloading the modpack' },
      { made: instance('busy-bee-1-50', { name: 'Busy Bee 1.50' }), job: 'Copying from Busy Bee', stage: 'Adding mods' },
      { made: instance('alpha-pack', { name: 'Alpha Pack' }), job: 'Installing Alpha Pack', stage: 'Downloading the modpack' },
    ];
    for (const claim of claims) {
      listed = [...listed, claim.made];
      await jobs(claim.made.id, [claim.job]);
      await progress(claim.made.id, claim.stage, 0, 2);
      await textIs(page, `.card[data-id="${claim.made.id}"] .card-state`, claim.job);
      await textIs(page, '#status-text', `${claim.made.name}: ${claim.stage}   0 / 2`);
    }
    for (const claim of claims) {
      await textIs(page, `.card[data-id="${claim.made.id}"] .card-state`, claim.job);
    }
    await screenshot(page, 'jobs-two-packs-and-a-copy');
    for (const claim of claims) {
      await progress(claim.made.id, 'Ready');
      await jobs(claim.made.id, []);
    }
    holds.beta.release({ instance: claims[0].made, skipped: [] });
    holds.alpha.release({ instance: claims[2].made, skipped: [] });
    await eventually(async () => (await toastTexts(page)).length === 2, 'both toasts');
    assert.deepEqual((await toastTexts(page)).sort(), ['Alpha Pack is ready as its own instance.', 'Beta Pack is ready as its own instance.']);
    await textIs(page, '#status-text', 'Ready');
    assert.equal(await page.locator('.card .card-state').count(), 0);
    await context.close();
  });
  // Before the launcher has made the instance (the share code still being
  // fetched) its job has a card and the status line; both go with the
  // "Setting up" line when the install fails.
  test('a share code\'s install is named while its code is fetched, and its lines go when it fails', async () => {
    const imported = heldAnswer();
    const { page, context } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: {
        list_accounts: [], list_instances: [],
        share_lookup: { files: 1, from: 'Bea', loader: 'fabric', name: 'Friday', version: '1.20.1' },
        share_import: imported.answer,
      },
    });
    await page.click('#shelf-join');
    await page.locator('#join-code').pressSequentially('FRIDAY');
    await page.click('#join-look');
    await page.click('#join-add');
    await eventually(() => imported.seen === 1, 'the import');
    await jobs('pack:1', ['Setting up the shared instance']);
    await textIs(page, '.card[data-pending="pack:1"] .card-state', 'Setting up the shared instance');
    await textIs(page, '#status-text', 'Setting up the shared instance');
    await screenshot(page, 'jobs-share-code-fetched');
    await jobs('pack:1', []);
    const failure = 'No instance has that code. Codes work for 7 days.';
    imported.release({ error: failure });
    await eventually(async () => (await toastTexts(page)).includes(failure), 'the failure');
    assert.deepEqual(await toastTexts(page), [failure]);
    assert.equal(await page.locator('.card-pending').count(), 0);
    await textIs(page, '#status-text', 'Ready');
    await context.close();
  });
});

describe('the play view\'s lines', () => {
  const JOBS = ['Installing Sodium Extra Plus', 'Installing Iris Shaders Deluxe'];
  test('two job names keep the hero\'s button on one line and the card\'s version on the card', async () => {
    const made = instance('road', { name: 'Road', version: '1.21.4' });
    const { page, context } = await openOn(made, { list_instances: [made] });
    await textIs(page, '#hero-play', 'Play');
    const alone = await page.locator('#hero-play').boundingBox();
    await jobs('road', JOBS);
    await textIs(page, '.card[data-id="road"] .card-state', JOBS.join(', '));
    await screenshot(page, 'jobs-two-names');
    const lines = await page.evaluate(() => {
      // The rows its text takes.
      const tops = (element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
      };
      const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
      return {
        button: tops(document.getElementById('hero-play')),
        state: tops(document.querySelector('.card[data-id="road"] .card-state')),
        buttonBox: box('#hero-play'), content: box('#hero-content'),
        card: box('.card[data-id="road"]'), version: box('.card[data-id="road"] .card-version'),
      };
    });
    assert.equal(lines.button, 1, 'the button\'s label on one line');
    assert.equal(lines.state, 1, 'the card\'s line on one line');
    assert.equal(lines.buttonBox.height, alone.height);
    const middle = (box) => box.top + box.height / 2;
    assert.equal(middle(lines.content), middle(lines.buttonBox), 'the buttons beside it in the same row');
    assert.ok(lines.buttonBox.right < lines.content.left, 'and after it');
    assert.ok(lines.version.bottom <= lines.card.bottom && lines.version.right <= lines.card.right, 'the version on the card');
    assert.equal(await page.locator('#hero-play').getAttribute('title'), `Play waits for: ${JOBS.join(', ')}`);
    assert.equal(await page.locator('.card[data-id="road"] .card-state').getAttribute('title'), JOBS.join(', '));
    await context.close();
  });

  test('"Download failed. Play tries again." is in the colour of a failure, a job in the colour of one under way', async () => {
    const settings = await ui.host.call('get_settings');
    const made = instance('ahead', { name: 'Ahead' });
    const fetched = heldAnswer();
    const { page, context } = await openOn(made, {
      list_instances: [made, instance('other', { name: 'Other' })], get_settings: { ...settings, prefetch: true },
      install_instance: fetched.answer,
    });
    await page.clock.runFor(4000);
    await eventually(() => fetched.seen === 1, 'the download ahead');
    fetched.release({ error: 'Could not download the game files.' });
    const failed = '.card[data-id="ahead"] .card-state';
    await textIs(page, failed, 'Download failed. Play tries again.');
    await jobs('other', ['Installing Sodium']);
    await textIs(page, '.card[data-id="other"] .card-state', 'Installing Sodium');
    const colours = await page.evaluate(() => {
      const colour = (selector) => getComputedStyle(document.querySelector(selector)).color;
      return { failed: colour('.card[data-id="ahead"] .card-state'), job: colour('.card[data-id="other"] .card-state'), failure: colour('#hero-error') };
    });
    assert.equal(colours.failed, colours.failure);
    assert.notEqual(colours.job, colours.failure);
    // The sentence is read whole on the narrowest card, and the card keeps
    // the height of its neighbour.
    for (const width of [1280, 900]) {
      await page.setViewportSize({ width, height: 800 });
      const shown = await page.evaluate(() => {
        const line = document.querySelector('.card[data-id="ahead"] .card-state');
        const height = (id) => document.querySelector(`.card[data-id="${id}"]`).getBoundingClientRect().height;
        return { clipped: line.scrollWidth > line.clientWidth, ahead: height('ahead'), other: height('other') };
      });
      assert.equal(shown.clipped, false, `the whole line at ${width} px`);
      assert.equal(shown.ahead, shown.other, `one height at ${width} px`);
    }
    await screenshot(page, 'jobs-download-failed');
    await context.close();
  });
});

// Real pack installs, held at a download of the fakes' file host until the
// test lets it go.
describe('a pack install held at its download', () => {
  test('an import another window sent to the launcher shows on its card, and Play and Delete wait for it', async () => {
    const file = { path: 'config/tray.txt', ...heldFile('tray') };
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off', 'cv.selected': 'tray-pack' }, fakes: { list_accounts: [] } });
    const imported = ui.host.call('import_mrpack', packOf('Tray Pack', file));
    const card = '.card[data-id="tray-pack"]';
    await textIs(page, `${card} .card-state`, 'Installing Tray Pack');
    await textIs(page, '#status-text', 'Tray Pack: Downloading the modpack   0 / 1');
    await textIs(page, '#hero-play', 'Installing Tray Pack');
    assert.equal(await page.locator('#hero-play').isDisabled(), true);
    assert.equal(await page.locator(`${card} [data-tool="trash"]`).getAttribute('title'), 'Delete waits for: Installing Tray Pack');
    ui.host.services.openHeld('tray');
    assert.equal((await imported).instance.id, 'tray-pack');
    await eventually(async () => (await page.locator(`${card} .card-state`).count()) === 0, 'the job gone from the card');
    await textIs(page, '#status-text', 'Ready');
    await textIs(page, '#hero-play', 'Play');
    assert.equal(await page.locator(`${card} [data-tool="trash"]`).isDisabled(), false);
    await context.close();
  });

  // A page that starts while the job runs (the window's page started again
  // after its web process ended) heard none of its events: it shows the job
  // as it finishes starting, and follows it to its end.
  test('a page opened while the install is held shows the job at once', async () => {
    const file = { path: 'config/late.txt', ...heldFile('late') };
    const storage = { 'cv.intro': 'off', 'cv.selected': 'late-pack' };
    const first = await ui.open({ storage, fakes: { list_accounts: [] } });
    const imported = ui.host.call('import_mrpack', packOf('Late Pack', file));
    const card = '.card[data-id="late-pack"]';
    await textIs(first.page, `${card} .card-state`, 'Installing Late Pack');
    await first.context.close();
    const { page, context } = await ui.open({ storage, fakes: { list_accounts: [] } });
    assert.equal(await text(page, `${card} .card-state`), 'Installing Late Pack');
    assert.equal(await text(page, '#hero-play'), 'Installing Late Pack');
    assert.equal(await page.locator('#hero-play').isDisabled(), true);
    assert.equal(await text(page, '#status-text'), 'Late Pack: Installing Late Pack');
    await screenshot(page, 'jobs-page-opened-during-a-job');
    ui.host.services.openHeld('late');
    assert.equal((await imported).instance.id, 'late-pack');
    await eventually(async () => (await page.locator(`${card} .card-state`).count()) === 0, 'the job gone from the card');
    await textIs(page, '#status-text', 'Ready');
    await textIs(page, '#hero-play', 'Play');
    await context.close();
  });

  // The member is ready once the leader's instance is set up from its code;
  // the code's one file fails.
  test("a party member's set-up from the share code: named on its card, and a failure leaves no card and no status line", async () => {
    const me = { uuid: 'a1'.repeat(16), name: 'Alex', selected: true };
    const party = {
      leading: false, label: 'Friday', server: '', share: 'FRIDAY', startAt: 0,
      members: [{ uuid: 'b2'.repeat(16), name: 'Bea', leader: true, joined: true, ready: true }, { uuid: me.uuid, name: 'Alex', leader: false, joined: true, ready: false }],
    };
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: {
        list_accounts: [me], get_profile: { error: 'No skin here.' }, party_get: { now: 0, party, invites: [] },
        friends_get: { friends: [{ uuid: 'b2'.repeat(16), name: 'Bea', online: true, version: 'Fabric 1.20.1', server: '' }], incoming: [], outgoing: [] },
      },
    });
    await page.locator('#friends-box').waitFor();
    await page.clock.runFor(1500);
    await page.waitForFunction(() => document.documentElement.dataset.partyPolls === '1');
    await page.click('#party-open');
    await page.getByRole('button', { name: "I'm ready" }).click();
    const card = '.card[data-id="friday"]';
    await textIs(page, `${card} .card-state`, 'Installing Friday');
    await textIs(page, '#status-text', 'Friday: Downloading the modpack   0 / 1');
    ui.host.services.failHeld('friday');
    await textIs(page, '#party-error', `Couldn't download the modpack Friday: ${heldFile('friday').url} (HTTP 404 Not Found)`);
    await page.locator(card).waitFor({ state: 'detached' });
    await textIs(page, '#status-text', 'Ready');
    assert.equal(callsOf('party_ready').length, 0);
    await context.close();
  });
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
    await jobs(made.id, ['Installing Title a']);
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
    await jobs(made.id, []);
    await eventually(async () => (await toastTexts(page)).includes('Installed Title a.'), 'the toast');
    await eventually(async () => make.isEnabled(), 'the move offered');
    await textIs(page, '#instance-play', 'Play');
    assert.equal(await page.locator('#instance-play').isDisabled(), false);

    await make.click();
    await eventually(() => move.seen === 1, 'the move');
    await jobs(made.id, ['Moving to 1.50']);
    await textIs(page, '#instance-play', 'Moving to 1.50');
    assert.equal(await page.locator('#instance-play').isDisabled(), true);
    assert.equal(await make.isDisabled(), true);
    await textIs(page, `${card} .card-state`, 'Moving to 1.50');
    assert.equal(await trash.isDisabled(), true);
    move.release({ instance: { id: 'copy', name: 'Busy Bee 1.50', version: '1.50', loader: 'fabric' }, waiting: 0, failed: [] });
    await jobs(made.id, []);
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

  test('both running: the card, the hero and the dialog name both, and the status bar says they run', async () => {
    const made = await makeInstance(ui.host, 'Both Named');
    const { page, context } = await openOn(made, DIALOG_FAKES);
    const both = 'Installing Title a, Installing Title b';
    await jobs(made.id, ['Installing Title a']);
    await jobs(made.id, ['Installing Title a', 'Installing Title b']);
    await textIs(page, `.card[data-id="${made.id}"] .card-state`, both);
    await textIs(page, '#hero-play', both);
    assert.equal(await page.locator('#hero-play').getAttribute('title'), `Play waits for: ${both}`);
    await textIs(page, '#status-text', `Both Named: ${both}`);
    assert.equal(await page.locator('#status-track').evaluate((t) => t.classList.contains('indeterminate')), true);
    await page.click('#hero-content');
    await page.locator('#instance[open]').waitFor();
    await textIs(page, '#instance-play', both);
    await jobs(made.id, ['Installing Title b']);
    await textIs(page, '#instance-play', 'Installing Title b');
    await textIs(page, '#status-text', 'Both Named: Installing Title b');
    await jobs(made.id, []);
    await textIs(page, '#instance-play', 'Play');
    await textIs(page, '#status-text', 'Ready');
    await context.close();
  });
});

describe('Play during the prefetch', () => {
  // The prefetch's answer may come before or after its "Ready"; an install
  // pressed meanwhile ends between the two.
  const orders = [
    { name: '"Ready" before the prefetch\'s answer', readyFirst: true },
    { name: 'the prefetch\'s answer before its "Ready"', readyFirst: false },
  ];
  for (const order of orders) {
    test(`waits for the prefetch and an install pressed meanwhile, ${order.name}`, async () => {
      const made = await makeInstance(ui.host, 'Fresh Start');
      const prefetch = heldAnswer();
      const install = heldAnswer();
      const { page, context, callsOf } = await openOn(made, {
        search_mods: { hits: [modHit('a')], total: 1 }, install_instance: prefetch.answer, install_mod: install.answer,
        preflight: { problems: [] }, launch_instance: null,
      });
      await page.clock.runFor(4000);
      await eventually(() => prefetch.seen === 1, 'the prefetch');
      await jobs(made.id, ['Getting the game files']);
      await progress(made.id, 'Downloading game files', 1, 9);
      await page.click('#hero-play');
      await textIs(page, '#hero-play', 'Starting soon');
      await page.click('.section[data-view="mods"]');
      await page.click('#mods-hits .hit-install');
      await eventually(() => install.seen === 1, 'the install');
      await jobs(made.id, ['Getting the game files', 'Installing Title a']);
      await page.click('.section[data-view="play"]');
      await textIs(page, '#hero-play', 'Starting soon');
      if (order.readyFirst) await progress(made.id, 'Ready');
      prefetch.release(null);
      await textIs(page, `.card[data-id="${made.id}"] .card-state`, 'Getting the game files, Installing Title a');
      install.release(['a.jar']);
      await jobs(made.id, ['Getting the game files']);
      await eventually(async () => (await toastTexts(page)).includes('Installed Title a.'), 'the install\'s toast');
      if (!order.readyFirst) await progress(made.id, 'Ready');
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.equal(callsOf('launch_instance').length, 0, 'the game files still hold the instance');
      await textIs(page, '#hero-play', 'Starting soon');
      await jobs(made.id, []);
      await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
      assert.deepEqual(callsOf('launch_instance')[0].args, { id: made.id, quick: null });
      await context.close();
    });
  }
});

// A job runs on the instance: the other ways to Play are disabled with its
// name, or wait for it, as the hero's Play does.
describe('every way to Play while a job runs', () => {
  const JOB = 'Installing Sodium';
  const me = { uuid: 'a1'.repeat(16), name: 'Alex', selected: true };
  const SERVER = 'play.example.net';
  const roadFakes = {
    list_accounts: [me], get_profile: { error: 'No skin here.' }, party_get: { now: 0, party: null, invites: [] },
    friends_get: { friends: [{ uuid: 'b2'.repeat(16), name: 'Bea', online: true, version: 'Fabric 1.21.4', server: SERVER }], incoming: [], outgoing: [] },
    list_instances: [instance('road', { name: 'Road', last_played: 1 })],
    recents: { worlds: [], servers: [{ name: 'Lobby', address: SERVER, icon: '' }] }, ping_server: { error: 'offline' },
    list_mods: [], toggle_mod: null, preflight: { problems: [] }, launch_instance: null,
    crash_report: { title: 'A mod broke the game', detail: 'Bad stopped it.', culprits: [{ file: 'bad.jar', name: 'Bad' }], fix: '' },
  };
  const disabled = [
    { name: 'a Jump back in tile', control: (page) => page.locator('.jump-tile.server'), label: 'Play', quick: { server: SERVER } },
    { name: "a friend's Join", control: (page) => page.locator('.friend-join'), label: 'Join', quick: { server: SERVER } },
  ];
  for (const road of disabled) {
    test(`${road.name} is disabled with the job's name, and plays once it is done`, async () => {
      const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off', 'cv.console': 'off' }, fakes: roadFakes });
      const control = road.control(page);
      await control.waitFor();
      await jobs('road', [JOB]);
      await eventually(() => control.isDisabled(), 'the control disabled');
      assert.equal(await control.getAttribute('title'), `${road.label} waits for: ${JOB}`);
      await jobs('road', []);
      await eventually(() => control.isEnabled(), 'the control enabled again');
      await control.click();
      assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1)).map((c) => c.args), [{ id: 'road', quick: road.quick }]);
      await context.close();
    });
  }

  test("the find box's Play says what it waits for and does nothing, then plays", async () => {
    const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off', 'cv.console': 'off' }, fakes: roadFakes });
    await jobs('road', [JOB]);
    await textIs(page, '.card[data-id="road"] .card-state', JOB);
    await page.keyboard.press('Control+k');
    await page.locator('#find-input').fill('play road');
    const item = page.locator('#find-list .find-item').first();
    await textIs(page, '#find-list .find-item .find-description', `Play waits for: ${JOB}`);
    assert.equal(await item.getAttribute('aria-disabled'), 'true');
    await page.keyboard.press('Enter');
    await new Promise((resolve) => setTimeout(resolve, 150));
    assert.equal(callsOf('launch_instance').length + callsOf('preflight').length, 0);
    assert.equal(await page.locator('#find').evaluate((d) => d.open), true);
    await jobs('road', []);
    await textIs(page, '#find-list .find-item .find-description', 'Minecraft 1.21.4 · Fabric 0.16.10');
    await page.keyboard.press('Enter');
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1)).map((c) => c.args), [{ id: 'road', quick: null }]);
    await context.close();
  });

  test('the crash dialog\'s "Switch off … and play" switches it off, then plays once the job is done', async () => {
    const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off', 'cv.console': 'off' }, fakes: roadFakes });
    await page.locator('.card[data-id="road"]').waitFor();
    await jobs('road', [JOB]);
    await ui.host.emit('game', { id: 'road', running: false, code: 1, forced: false });
    await page.getByRole('button', { name: 'Switch off Bad and play' }).click();
    assert.deepEqual((await waitCalls(callsOf, 'toggle_mod', 1)).map((c) => c.args), [{ instance: 'road', kind: 'mod', file: 'bad.jar' }]);
    await eventually(async () => (await toastTexts(page)).includes(`Road starts as soon as this is done: ${JOB}.`), 'the wait said');
    await textIs(page, '#hero-play', 'Starting soon');
    assert.equal(callsOf('launch_instance').length + callsOf('preflight').length, 0);
    await jobs('road', []);
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1)).map((c) => c.args), [{ id: 'road', quick: null }]);
    await context.close();
  });

  // The window starts its page again when its web process ends (a reload
  // here); the launcher's list_jobs is answered as the job stands.
  const comebacks = [
    { name: 'waits on in the page that starts again, and plays once the job is done', doneBefore: false },
    { name: 'plays at once in the page that starts again when the job ended meanwhile', doneBefore: true },
  ];
  for (const comeback of comebacks) {
    test(`a Play left waiting for a job ${comeback.name}`, async () => {
      let held = {};
      const { page, context, callsOf } = await ui.open({
        storage: { 'cv.intro': 'off', 'cv.console': 'off' }, fakes: { ...roadFakes, list_jobs: () => held },
      });
      await page.locator('.card[data-id="road"]').waitFor();
      held = { road: [JOB] };
      await jobs('road', [JOB]);
      await ui.host.emit('game', { id: 'road', running: false, code: 1, forced: false });
      await page.getByRole('button', { name: 'Switch off Bad and play' }).click();
      await textIs(page, '#hero-play', 'Starting soon');
      if (comeback.doneBefore) held = {};
      await page.reload();
      await waitLoaded(page);
      if (!comeback.doneBefore) {
        await textIs(page, '#hero-play', 'Starting soon');
        assert.equal(callsOf('launch_instance').length, 0);
        held = {};
        await jobs('road', []);
      }
      assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1)).map((c) => c.args), [{ id: 'road', quick: null }]);
      await page.waitForTimeout(100);
      assert.equal(callsOf('launch_instance').length, 1);
      await context.close();
    });
  }
});

