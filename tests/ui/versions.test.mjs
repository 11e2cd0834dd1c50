// The versions dialog: the reason, the fits filter, "Install" (gold on the
// suggestion, confirmed when it does not fit, `version` passed, disabled
// with its title while the game runs), errors inside, and `crashed` from the
// crash dialog. mod_versions is not built yet, so its answers stand in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, instance, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

const SODIUM = { file: 'sodium.jar', kind: 'mod', enabled: true, title: 'Sodium', icon: '', version: '2.0.0', source: 'modrinth',
  project: 'AANobbMI', description: '', authors: '' };

const version = (id, number, extra = {}) => ({ id, number, channel: 'release', date: '2026-02-10T00:00:00Z', games: '1.20.1',
  fits: true, installed: false, ...extra });

const LIST = {
  versions: [
    version('v3', '3.0.0', { channel: 'beta' }),
    version('v2', '2.0.0', { installed: true, games: '1.20 to 1.20.1' }),
    version('v9', '9.0.0', { fits: false, games: '1.21.4' }),
    version('v8', '8.0.0', { fits: false, games: '1.21.3 to 1.21.4' }),
  ],
  suggested: 'v2',
  reason: 'You have the newest full release for Minecraft 1.20.1 with Fabric.',
};

async function openVersions({ running = false, fakes = {} } = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: {
      list_accounts: [], list_instances: [instance('alpha', { name: 'Alpha', version: '1.20.1', running })],
      list_mods: [SODIUM], search_mods: { hits: [], total: 0 }, check_updates: [], mod_versions: LIST, ...fakes,
    },
  });
  const { page } = opened;
  await page.click('.section[data-view="mods"]');
  await page.click('#mods-tabs [data-tab="installed"]');
  await page.click('.item[data-file="sodium.jar"] .item-versions');
  await page.locator('#versions .version').first().waitFor();
  return opened;
}

const shownNumbers = (page) => page.locator('#versions .version-number').allTextContents();
const installOf = (page, id) => page.locator(`#versions .version[data-id="${id}"] .version-install`);

describe('the versions dialog', () => {
  test('shows the reason and the versions that fit, then all', async () => {
    const { page, context, callsOf } = await openVersions();
    assert.deepEqual(callsOf('mod_versions').map((c) => c.args), [{
      instance: 'alpha', source: 'modrinth', project: 'AANobbMI', kind: 'mod', current: '2.0.0', crashed: false,
    }]);
    assert.equal(await page.locator('#versions-reason').textContent(), LIST.reason);
    assert.deepEqual(await shownNumbers(page), ['3.0.0', '2.0.0']);
    assert.deepEqual(await page.locator('#versions .version[data-id="v3"] .tag').allTextContents(), ['beta']);
    assert.deepEqual(await page.locator('#versions .version[data-id="v2"] .tag').allTextContents(), ['Suggested', 'Installed']);
    assert.match(await installOf(page, 'v2').getAttribute('class'), /\bprimary\b/);
    assert.doesNotMatch(await installOf(page, 'v3').getAttribute('class'), /\bprimary\b/);
    await textIs(page, '#versions-all', 'Show 2 versions for other Minecraft versions');
    await screenshot(page, 'versions-dialog');
    await page.click('#versions-all');
    assert.deepEqual(await shownNumbers(page), ['3.0.0', '2.0.0', '9.0.0', '8.0.0']);
    assert.equal(await page.locator('#versions-all').textContent(), 'Only show versions that fit');
    assert.equal(await page.locator('#versions .version[data-id="v9"] .version-meta').textContent(), "10 Feb 2026for 1.21.4won't load here");
    await page.click('#versions-all');
    assert.deepEqual(await shownNumbers(page), ['3.0.0', '2.0.0']);
    await context.close();
  });

  test('installs the picked version, then closes and reads the list again', async () => {
    const { page, context, callsOf } = await openVersions({ fakes: { install_mod: ['sodium-3.jar'] } });
    const listed = callsOf('list_mods').length;
    await installOf(page, 'v3').click();
    await eventually(async () => (await toastTexts(page)).length === 1, 'the toast');
    assert.deepEqual(await toastTexts(page), ['Sodium 3.0.0 is installed.']);
    assert.deepEqual(callsOf('install_mod').map((c) => c.args), [{
      instance: 'alpha', source: 'modrinth', project: 'AANobbMI', kind: 'mod', title: 'Sodium', icon: '', version: 'v3',
    }]);
    assert.equal(await page.locator('#versions').isVisible(), false);
    await eventually(() => callsOf('list_mods').length > listed, 'the list read again');
    await context.close();
  });

  test('asks before a version that does not fit', async () => {
    const { page, context, callsOf } = await openVersions({ fakes: { install_mod: ['sodium-9.jar'] } });
    await page.click('#versions-all');
    await installOf(page, 'v9').click();
    await textIs(page, '#confirm-title', 'Install 9.0.0?');
    assert.equal(await page.locator('#confirm-body').textContent(),
      "It's made for 1.21.4, and this instance is 1.20.1. Minecraft will probably stop while loading.");
    assert.equal(await page.locator('#confirm-yes').textContent(), 'Install anyway');
    await page.click('#confirm-no');
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(callsOf('install_mod').length, 0);
    assert.equal(await page.locator('#versions').isVisible(), true);
    await installOf(page, 'v9').click();
    await page.click('#confirm-yes');
    await waitCalls(callsOf, 'install_mod', 1);
    assert.equal(callsOf('install_mod')[0].args.version, 'v9');
    await context.close();
  });

  test('"Install" waits while the game runs', async () => {
    const { page, context } = await openVersions({ running: true });
    for (const id of ['v3', 'v2']) {
      assert.equal(await installOf(page, id).isDisabled(), true);
      assert.equal(await installOf(page, id).getAttribute('title'), 'Close Minecraft to change mods');
    }
    await context.close();
  });

  const errors = [
    { name: 'the list', fakes: { mod_versions: { error: "Modrinth doesn't have that project." } } },
    { name: 'the install', fakes: { install_mod: { error: "Modrinth doesn't have that project." } }, install: true },
  ];
  for (const e of errors) {
    test(`an error of ${e.name} shows inside`, async () => {
      const opened = await ui.open({
        storage: { 'cv.intro': 'off' },
        fakes: { list_accounts: [], list_instances: [instance('alpha', { version: '1.20.1' })], list_mods: [SODIUM],
          search_mods: { hits: [], total: 0 }, check_updates: [], mod_versions: LIST, ...e.fakes },
      });
      const { page, context } = opened;
      await page.click('.section[data-view="mods"]');
      await page.click('#mods-tabs [data-tab="installed"]');
      await page.click('.item[data-file="sodium.jar"] .item-versions');
      if (e.install) await installOf(page, 'v3').click();
      await textIs(page, '#versions-error', "Modrinth doesn't have that project.");
      assert.equal(await page.locator('#versions').isVisible(), true);
      assert.equal(await page.locator('.toast').count(), 0);
      await context.close();
    });
  }
});

describe('from the crash dialog', () => {
  test('asks with crashed true', async () => {
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: {
        list_accounts: [], list_instances: [instance('alpha', { name: 'Alpha', version: '1.20.1' })], list_mods: [SODIUM],
        crash_report: { title: 'Sodium broke', detail: '', culprits: [{ file: 'sodium.jar', name: 'Sodium' }], fix: '' },
        mod_versions: LIST,
      },
    });
    await ui.host.emit('game', { id: 'alpha', running: false, code: 1, forced: false });
    await page.click('#crash-fixes button:text("Pick another version of Sodium")');
    await page.locator('#versions .version').first().waitFor();
    assert.equal(await page.locator('#crash').isVisible(), false);
    assert.deepEqual(callsOf('mod_versions').map((c) => c.args), [{
      instance: 'alpha', source: 'modrinth', project: 'AANobbMI', kind: 'mod', current: '2.0.0', crashed: true,
    }]);
    await context.close();
  });
});
