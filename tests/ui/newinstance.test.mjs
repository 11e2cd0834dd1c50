// The new-instance view: Mojang's list grouped and filtered, the loader's
// versions after the last change, the checks, and create_instance for real.
// The last group asks the game's servers' and loader sites' fakes for real;
// the others answer the two lists in the page's place, to shape and order them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { held, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost({ services: true });

const entry = (id, type, day) => ({ id, type, url: `https://piston-meta.mojang.com/v1/packages/x/${id}.json`, sha1: '0'.repeat(40), releaseTime: `${day}T10:00:00+00:00` });
const VERSIONS = {
  latest_release: '1.21.4',
  latest_snapshot: '25w02a',
  versions: [
    entry('25w02a', 'snapshot', '2025-01-08'),
    entry('1.21.4', 'release', '2024-12-03'),
    entry('1.21.4-rc1', 'snapshot', '2024-11-26'),
    entry('1.21.3', 'release', '2024-10-23'),
    entry('1.21.1', 'release', '2024-08-08'),
    entry('1.21', 'release', '2024-06-13'),
    entry('1.20.1', 'release', '2023-06-12'),
    entry('1.10.2', 'release', '2016-06-23'),
    entry('1.7.10', 'release', '2014-06-26'),
    entry('b1.7.3', 'old_beta', '2011-07-08'),
    entry('a1.2.6', 'old_alpha', '2010-12-03'),
  ],
};
const FABRIC = { '1.21.4': ['0.16.10', '0.16.9'], '1.21.3': ['0.16.9'], '1.20.1': ['0.16.10', '0.14.21'], '1.21.1': [] };

function loaderAnswer(args) {
  return FABRIC[args.mcVersion] || [];
}

// Until the page has made one, the list is empty, so the hero offers "New
// instance" whatever earlier tests made; then it is the host's real list.
function listAfterCreating(_args, calls) {
  return calls.some((c) => c.name === 'create_instance') ? ui.host.call('list_instances') : [];
}

async function newPage(fakes = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], list_instances: listAfterCreating, get_versions: VERSIONS, get_loader_versions: loaderAnswer, ...fakes },
  });
  await opened.page.click('#hero-new');
  await opened.page.locator('#view-new').waitFor();
  return opened;
}

function cards(page) {
  return page.locator('.version-card').evaluateAll((nodes) => nodes.map((n) => ({
    line: n.querySelector('.version-card-line').textContent,
    meta: n.querySelector('.version-card-meta').textContent,
    name: n.querySelector('.version-card-name').textContent,
    latest: Boolean(n.querySelector('.tag')),
    art: n.querySelector('img').getAttribute('src'),
  })));
}

const rows = (page) => page.locator('.version-row .version-row-id').allTextContents();
const pickCard = (page, line) => page.locator('.version-card', { has: page.locator('.version-card-line', { hasText: new RegExp(`^${line.replace('.', '\\.')}$`) }) }).click();

async function loaderOptions(page) {
  return page.locator('#new-loader-select option').allTextContents();
}

const loaderNote = (page, text) => textIs(page, '#new-loader-version', text);

describe('the version list', () => {
  test('asked once per page load, "Loading" while it comes, release lines as cards newest first', async () => {
    const list = held();
    const { page, context, callsOf } = await newPage({ get_versions: () => list.promise });
    assert.equal(await page.locator('#new-note').textContent(), "Loading Mojang's version list");
    list.release(VERSIONS);
    await page.locator('.version-card').first().waitFor();
    assert.equal(await page.locator('#new-note').isVisible(), false);
    assert.deepEqual(await cards(page), [
      { line: '1.21', meta: '4 versions', name: 'Tricky Trials', latest: true, art: 'img/thumb-clip-stellar-black-hole.jpg' },
      { line: '1.20', meta: 'June 2023', name: 'Trails & Tales', latest: false, art: 'img/thumb-clip-massive-black-hole.jpg' },
      { line: '1.10', meta: 'June 2016', name: 'Frostburn Update', latest: false, art: 'img/thumb-clip-interstallar.jpg' },
      { line: '1.7', meta: 'June 2014', name: 'Released June 2014', latest: false, art: 'img/thumb-quasar.jpg' },
    ]);
    await page.click('.section[data-view="play"]');
    await page.click('#hero-new');
    await page.locator('.version-card').first().waitFor();
    assert.equal(callsOf('get_versions').length, 1);
    await context.close();
  });

  test('a failed list shows its sentence, and the next visit asks again', async () => {
    let fails = true;
    const { page, context, callsOf } = await newPage({ get_versions: () => (fails ? { error: "Couldn't reach piston-meta.mojang.com (timed out)" } : VERSIONS) });
    await page.waitForFunction(() => document.getElementById('new-note').textContent.startsWith("Couldn't"));
    assert.equal(await page.locator('#new-note').textContent(), "Couldn't reach piston-meta.mojang.com (timed out)");
    assert.equal(await page.locator('.version-card').count(), 0);
    fails = false;
    await page.click('.section[data-view="play"]');
    await page.click('#hero-new');
    await page.locator('.version-card').first().waitFor();
    assert.equal(callsOf('get_versions').length, 2);
    await context.close();
  });

  const views = [
    { name: 'snapshots', filter: 'Snapshots', search: '', rows: ['25w02a', '1.21.4-rc1'] },
    { name: 'betas and alphas', filter: 'Betas & alphas', search: '', rows: ['b1.7.3', 'a1.2.6'] },
    { name: 'a snapshot search', filter: 'Snapshots', search: 'RC', rows: ['1.21.4-rc1'] },
    { name: 'releases by an update name', filter: 'Releases', search: 'garden', lines: ['1.21'] },
    { name: 'releases by id', filter: 'Releases', search: '1.2', lines: ['1.21', '1.20'] },
    { name: 'nothing', filter: 'Releases', search: 'nether', lines: [], note: 'Nothing matches.' },
  ];
  test('filters and search', async () => {
    const { page, context } = await newPage();
    await page.locator('.version-card').first().waitFor();
    for (const v of views) {
      await page.locator('#new-filter').getByRole('button', { name: v.filter }).click();
      await page.fill('#new-search', v.search);
      if (v.rows) assert.deepEqual(await rows(page), v.rows, v.name);
      if (v.lines) assert.deepEqual((await cards(page)).map((c) => c.line), v.lines, v.name);
      assert.equal(await page.locator('#new-note').isVisible(), Boolean(v.note), v.name);
      if (v.note) assert.equal(await page.locator('#new-note').textContent(), v.note, v.name);
    }
    await context.close();
  });

  test('a card picks its newest match; the panel names the version and offers the line by drops', async () => {
    const { page, context } = await newPage();
    await page.fill('#new-search', 'bundles');
    await pickCard(page, '1.21');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft 1.21.3');
    assert.equal(await page.locator('#new-drop').textContent(), 'Bundles of Bravery');
    assert.equal(await page.locator('#new-kind').textContent(), 'Release');
    assert.equal(await page.locator('#new-date').textContent(), 'October 23, 2024');
    assert.deepEqual(await page.locator('#new-exact option').allTextContents(),
      ['1.21.4 · The Garden Awakens', '1.21.3 · Bundles of Bravery', '1.21.1 · Tricky Trials', '1.21 · Tricky Trials']);
    assert.match(await page.locator('#new-art').evaluate((n) => n.style.backgroundImage), /img\/clip-stellar-black-hole\.jpg/);
    await page.selectOption('#new-exact', '1.21.4');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft 1.21.4');
    // A line of one release has no selector.
    await page.fill('#new-search', '');
    await pickCard(page, '1.7');
    assert.equal(await page.locator('#new-exact').isVisible(), false);
    await context.close();
  });
});

describe('loader versions', () => {
  test('asked 250 ms after the last change; the newest is marked; none has its sentence', async () => {
    const { page, context, callsOf } = await newPage();
    await pickCard(page, '1.21');
    await page.locator('#new-loaders').getByRole('button', { name: 'Fabric' }).click();
    assert.equal(await page.locator('#new-loader-line').textContent(), 'Light and quick to start. Most performance mods are made for it.');
    await page.clock.runFor(200);
    await page.selectOption('#new-exact', '1.21.1');
    await page.clock.runFor(249);
    await page.waitForTimeout(50);
    assert.equal(callsOf('get_loader_versions').length, 0);
    await page.clock.runFor(1);
    assert.deepEqual((await waitCalls(callsOf, 'get_loader_versions', 1)).map((c) => c.args), [{ loader: 'fabric', mcVersion: '1.21.1' }]);
    await loaderNote(page, 'No Fabric for 1.21.1 yet');

    await page.selectOption('#new-exact', '1.21.4');
    await page.clock.runFor(250);
    await page.locator('#new-loader-select').waitFor();
    assert.deepEqual(await loaderOptions(page), ['0.16.10 (newest)', '0.16.9']);
    await page.locator('#new-loaders').getByRole('button', { name: 'Vanilla' }).click();
    assert.equal(await page.locator('#new-loader-version').isVisible(), false);
    await context.close();
  });

  test('answers out of order: only the newest request is drawn', async () => {
    const slow = held();
    const { page, context, callsOf } = await newPage({
      get_loader_versions: async (args) => {
        if (args.mcVersion === '1.21.4') await slow.promise;
        return loaderAnswer(args);
      },
    });
    await pickCard(page, '1.21');
    await page.locator('#new-loaders').getByRole('button', { name: 'Fabric' }).click();
    await page.clock.runFor(250);
    await waitCalls(callsOf, 'get_loader_versions', 1);
    await page.selectOption('#new-exact', '1.21.3');
    await page.clock.runFor(250);
    await page.locator('#new-loader-select').waitFor();
    assert.deepEqual(await loaderOptions(page), ['0.16.9 (newest)']);
    slow.release();
    await page.waitForTimeout(100);
    assert.deepEqual(await loaderOptions(page), ['0.16.9 (newest)']);
    assert.equal(callsOf('get_loader_versions').length, 2);
    await context.close();
  });

  test('a failure shows its sentence in place of the versions', async () => {
    const text = "Couldn't reach meta.fabricmc.net (Connection refused)";
    const { page, context } = await newPage({ get_loader_versions: { error: text } });
    await pickCard(page, '1.20');
    await page.locator('#new-loaders').getByRole('button', { name: 'Fabric' }).click();
    await page.clock.runFor(250);
    await loaderNote(page, text);
    await context.close();
  });
});

async function creationToast(page) {
  await page.locator('.toast').waitFor();
  return toastTexts(page);
}

describe('creating', () => {
  test('both checks, then create_instance, the list, the selection and the play view', async () => {
    const settings = await ui.host.call('get_settings');
    await ui.host.call('save_settings', { settings: { ...settings, prefetch: true } });
    const { page, context, callsOf } = await newPage({ install_instance: null });
    await page.locator('.version-card').first().waitFor();
    await page.click('#new-create');
    assert.equal(await page.locator('#new-error').textContent(), 'Pick a Minecraft version first.');
    await pickCard(page, '1.21');
    await page.locator('#new-loaders').getByRole('button', { name: 'Fabric' }).click();
    await page.click('#new-create-play');
    assert.equal(await page.locator('#new-error').textContent(), 'Pick a Fabric version first.');
    assert.equal(callsOf('create_instance').length, 0);

    await page.clock.runFor(250);
    await page.locator('#new-loader-select').waitFor();
    assert.equal(await page.locator('#new-error').isVisible(), false, 'the check is met now');
    await page.locator('#new-name').pressSequentially('A name that runs on for longer than forty-eight characters');
    await screenshot(page, 'new-instance');
    const listsBefore = callsOf('list_instances').length;
    await page.click('#new-create');
    await page.locator('#view-play').waitFor();
    const name = 'A name that runs on for longer than forty-eight ';
    assert.deepEqual(callsOf('create_instance').map((c) => c.args), [{ name: name.trim(), version: '1.21.4', loader: 'fabric', loaderVersion: '0.16.10' }]);
    assert.ok(callsOf('list_instances').length > listsBefore);
    assert.equal(await page.locator('#hero-name').textContent(), name.trim());
    const made = (await ui.host.call('list_instances')).find((i) => i.name === name.trim());
    assert.equal(made.loader_version, '0.16.10');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), made.id);
    assert.deepEqual(await creationToast(page), [`${name.trim()} is made. Its game files are downloading now, so Play starts sooner.`]);
    assert.deepEqual((await waitCalls(callsOf, 'install_instance', 1)).map((c) => c.args), [{ id: made.id }], 'prefetched');
    await context.close();
  });

  test('with prefetch off, an unnamed vanilla instance is ready to download on Play', async () => {
    const settings = await ui.host.call('get_settings');
    await ui.host.call('save_settings', { settings: { ...settings, prefetch: false } });
    const { page, context, callsOf } = await newPage({ install_instance: null });
    await pickCard(page, '1.20');
    await page.click('#new-create');
    await page.locator('#view-play').waitFor();
    assert.deepEqual(callsOf('create_instance').map((c) => c.args), [{ name: '', version: '1.20.1', loader: 'vanilla', loaderVersion: '' }]);
    assert.equal(await page.locator('#hero-name').textContent(), 'Minecraft 1.20.1');
    assert.deepEqual(await creationToast(page), ['Minecraft 1.20.1 is ready. Press Play and it downloads what it needs.']);
    assert.equal(callsOf('install_instance').length, 0);
    await ui.host.call('save_settings', { settings });
    await context.close();
  });

  test('"Create and play" plays the new instance instead of a toast', async () => {
    const { page, context, callsOf } = await newPage({ install_instance: null, preflight: { problems: [] }, launch_instance: null });
    await pickCard(page, '1.20');
    await page.fill('#new-name', 'Played at once');
    await page.click('#new-create-play');
    const launches = await waitCalls(callsOf, 'launch_instance', 1);
    const made = (await ui.host.call('list_instances')).find((i) => i.name === 'Played at once');
    assert.deepEqual(launches.map((c) => c.args), [{ id: made.id, quick: null }]);
    assert.equal(await page.locator('#hero-name').textContent(), 'Played at once');
    assert.deepEqual(await toastTexts(page), []);
    assert.equal(callsOf('install_instance').length, 0);
    await context.close();
  });

  test("a refusal stays in the form and the view stays", async () => {
    const text = 'Pick a mod loader.';
    const { page, context } = await newPage({ create_instance: { error: text } });
    await pickCard(page, '1.20');
    await page.click('#new-create');
    await page.waitForFunction(() => !document.getElementById('new-error').hidden);
    assert.equal(await page.locator('#new-error').textContent(), text);
    assert.equal(await page.locator('#view-new').isVisible(), true);
    assert.equal(await page.locator('#new-create').isEnabled(), true);
    assert.deepEqual(await toastTexts(page), []);
    await context.close();
  });
});

describe('keys', () => {
  test('arrows move through the visible cards or rows, fields keep theirs, Escape goes back', async () => {
    const { page, context } = await newPage();
    await page.locator('.version-card').first().waitFor();
    await page.locator('#new-search').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft 1.21.4');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft 1.10.2');
    assert.equal(await page.evaluate(() => document.activeElement.querySelector('.version-card-line').textContent), '1.10');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft 1.20.1');
    await page.locator('#new-name').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft 1.20.1');

    await page.locator('#new-filter').getByRole('button', { name: 'Betas & alphas' }).click();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft b1.7.3');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('#new-version').textContent(), 'Minecraft a1.2.6');

    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#view-play').isVisible(), true);
    assert.equal(await page.locator('#view-new').isVisible(), false);
    await context.close();
  });
});

describe('against the fakes of the web', () => {
  test("Mojang's list and Fabric's versions for real, then the instance is made", async () => {
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [], list_instances: listAfterCreating }, clock: false,
    });
    await page.click('#hero-new');
    await page.locator('.version-card').first().waitFor();
    assert.deepEqual(await cards(page), [
      { line: '1.20', meta: 'January 2024', name: 'Trails & Tales', latest: true, art: 'img/thumb-clip-massive-black-hole.jpg' },
    ]);
    await pickCard(page, '1.20');
    await page.locator('#new-loaders').getByRole('button', { name: 'Fabric' }).click();
    await page.locator('#new-loader-select').waitFor();
    assert.deepEqual(await loaderOptions(page), ['0.16.10 (newest)', '0.15.11']);
    await page.locator('#new-loader-select').selectOption('0.15.11');
    await page.click('#new-create');
    await page.locator('#view-play').waitFor();
    assert.deepEqual(callsOf('create_instance').map((c) => c.args), [{ name: '', version: '1.20.1', loader: 'fabric', loaderVersion: '0.15.11' }]);
    await page.waitForFunction(() => document.getElementById('hero-name').textContent === 'Fabric 1.20.1');
    await context.close();
  });

  // Fabric's site has no profile for this loader: the download ahead fails at once.
  test('a game-file download that fails is on the card, not in the toast, and Play tries again', async () => {
    const settings = await ui.host.call('get_settings');
    await ui.host.call('save_settings', { settings: { ...settings, prefetch: true } });
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' }, clock: false,
      fakes: { list_accounts: [], list_instances: listAfterCreating, preflight: { problems: [] }, launch_instance: null },
    });
    await page.click('#hero-new');
    await pickCard(page, '1.20');
    await page.locator('#new-loaders').getByRole('button', { name: 'Fabric' }).click();
    await page.locator('#new-loader-select').waitFor();
    await page.fill('#new-name', 'Nothing Ahead');
    await page.click('#new-create');
    const [prefetch] = await waitCalls(callsOf, 'install_instance', 1);
    const card = `.card[data-id="${prefetch.args.id}"] .card-state`;
    await textIs(page, card, 'Download failed. Play tries again.');
    const failure = await ui.host.call('install_instance', prefetch.args).then(() => null, (error) => error.message);
    assert.equal(failure, 'meta.fabricmc.net answered 404 Not Found');
    assert.equal(await page.locator(card).getAttribute('title'), failure);
    assert.deepEqual((await toastTexts(page)).filter((t) => t.includes('downloading now')), []);
    await screenshot(page, 'new-instance-download-failed');
    await page.click('#hero-play');
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1)).map((c) => c.args), [{ id: prefetch.args.id, quick: null }]);
    await ui.host.call('save_settings', { settings });
    await context.close();
  });
});
