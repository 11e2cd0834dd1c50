// The mods page's Installed tab: its search over four fields and the filter
// counts, one check_updates per instance and its status lines, and the
// review (unticked files left out, the big-update note, refused while the
// game runs, one set at a time, both toasts). check_updates, update_mods and
// list_mods answer small tables here, so each answer the page must handle can
// be given (the real ones run in mods.test.mjs).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, held, instance, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

function item(file, extra = {}) {
  return { file, kind: 'mod', enabled: true, title: file, icon: '', version: '1.0', source: 'modrinth', project: `p-${file}`,
    description: '', authors: '', ...extra };
}

const ITEMS = [
  item('sodium.jar', { title: 'Sodium', description: 'A rendering engine', authors: 'jelly', version: '0.5' }),
  item('lithium.jar', { title: 'Lithium', enabled: false, description: 'General fixes', authors: 'CaffeineMC' }),
  item('handmade-mod.jar', { title: 'Handmade', source: '', project: '' }),
  item('faithful.zip', { kind: 'resourcepack', title: 'Faithful' }),
];

const update = (file, extra = {}) => ({ file, kind: 'mod', version: '2.0', from: '1.0', changelog: `Notes of ${file}`, big: false, ...extra });

async function openInstalled({ instances = [instance('alpha', { name: 'Alpha', version: '1.20.1' })], fakes = {} } = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], list_instances: instances, list_mods: ITEMS, search_mods: { hits: [], total: 0 }, check_updates: [], ...fakes },
  });
  await opened.page.click('.section[data-view="mods"]');
  await opened.page.click('#mods-tabs [data-tab="installed"]');
  return opened;
}

const shownFiles = (page) => page.locator('#installed-list .item').evaluateAll((rows) => rows.map((r) => r.dataset.file));
const count = (page, filter) => page.locator(`#installed-filters [data-filter="${filter}"] .chip-count`).textContent();

describe('the list', () => {
  test('the search matches title, description, authors and file name; the filters count', async () => {
    const { page, context } = await openInstalled({ fakes: { check_updates: [update('sodium.jar')] } });
    await eventually(async () => (await shownFiles(page)).length === 3, 'the mods');
    assert.equal(await page.locator('#mods-search').getAttribute('placeholder'), "Search what's installed");
    assert.equal(await page.locator('#mods-source').isVisible(), false);
    await textIs(page, '#mods-installed-count', '3');
    const searches = [
      { query: '', files: ['sodium.jar', 'lithium.jar', 'handmade-mod.jar'], counts: ['3', '2', '1', '1'] },
      { query: 'LITH', files: ['lithium.jar'], counts: ['1', '0', '1', '0'] },
      { query: 'rendering', files: ['sodium.jar'], counts: ['1', '1', '0', '1'] },
      { query: 'caffeine', files: ['lithium.jar'], counts: ['1', '0', '1', '0'] },
      { query: 'handmade-mod.jar', files: ['handmade-mod.jar'], counts: ['1', '1', '0', '0'] },
      { query: 'faithful', files: [], counts: ['0', '0', '0', '0'] },
    ];
    for (const s of searches) {
      await page.fill('#mods-search', s.query);
      await eventually(async () => JSON.stringify(await shownFiles(page)) === JSON.stringify(s.files), `the search "${s.query}"`);
      assert.deepEqual([await count(page, 'all'), await count(page, 'on'), await count(page, 'off'), await count(page, 'updates')], s.counts, s.query);
    }
    await page.fill('#mods-search', '');
    const filters = [['updates', ['sodium.jar']], ['off', ['lithium.jar']], ['on', ['sodium.jar', 'handmade-mod.jar']]];
    for (const [filter, files] of filters) {
      await page.click(`#installed-filters [data-filter="${filter}"]`);
      assert.deepEqual(await shownFiles(page), files, filter);
    }
    // A catalogue mod's title leads to its project page; a file of unknown origin has none.
    assert.equal(await page.locator('.item[data-file="sodium.jar"] button.item-title').count(), 1);
    await page.click('#installed-filters [data-filter="all"]');
    assert.equal(await page.locator('.item[data-file="handmade-mod.jar"] button.item-title').count(), 0);
    assert.equal(await page.locator('.item[data-file="sodium.jar"] .item-notes summary').count(), 1);
    await screenshot(page, 'mods-installed-updates');
    await context.close();
  });

  test('removing asks first; Cancel removes nothing', async () => {
    const { page, context, callsOf } = await openInstalled({ fakes: { remove_mod: null } });
    await page.locator('.item[data-file="sodium.jar"] .item-remove').click();
    await textIs(page, '#confirm-title', 'Remove Sodium?');
    await page.click('#confirm-no');
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(callsOf('remove_mod').length, 0);
    await page.locator('.item[data-file="sodium.jar"] .item-remove').click();
    await page.click('#confirm-yes');
    await waitCalls(callsOf, 'remove_mod', 1);
    assert.deepEqual(callsOf('remove_mod')[0].args, { instance: 'alpha', kind: 'mod', file: 'sodium.jar' });
    await eventually(async () => (await toastTexts(page)).includes('Removed Sodium.'), 'the toast');
    await context.close();
  });
});

describe('the look for updates', () => {
  const answers = [
    { name: 'none', answer: [], status: 'Everything is up to date.', button: 'Check for updates' },
    { name: 'a failure', answer: { error: 'Modrinth could not be reached.' }, status: "Couldn't check for updates just now.", button: 'Check for updates' },
    { name: 'one', answer: [update('sodium.jar')], status: '1 update for 1.20.1', button: 'Update all 1' },
    { name: 'two', answer: [update('sodium.jar'), update('lithium.jar')], status: '2 updates for 1.20.1', button: 'Update all 2' },
    // What the list holds of the tab's kind counts, as the Updates chip does.
    { name: 'one for a file the list no longer holds', answer: [update('sodium.jar'), update('gone.jar')],
      status: '1 update for 1.20.1', button: 'Update all 1' },
    { name: 'a resource pack\'s beside a mod\'s', answer: [update('faithful.zip', { kind: 'resourcepack' }), update('sodium.jar')],
      status: '1 update for 1.20.1', button: 'Update all 1' },
  ];
  for (const a of answers) {
    test(`reads ${a.name}`, async () => {
      const gate = held();
      const { page, context } = await openInstalled({ fakes: { check_updates: () => gate.promise.then(() => a.answer) } });
      await textIs(page, '#updates-status', 'Checking Modrinth for newer versions');
      gate.release();
      await textIs(page, '#updates-status', a.status);
      assert.equal(await page.locator('#updates-button').textContent(), a.button);
      assert.equal(await count(page, 'updates'), a.button.replace(/\D/g, '') || '0', 'the Updates chip');
      await context.close();
    });
  }

  test('runs once per instance, not for modpacks; a manual check with nothing says so', async () => {
    const instances = [instance('alpha', { name: 'Alpha', version: '1.20.1' }), instance('beta', { name: 'Beta', version: '1.20.1' })];
    const { page, context, callsOf } = await openInstalled({ instances });
    await waitCalls(callsOf, 'check_updates', 1);
    await page.click('#mods-tabs [data-tab="browse"]');
    await page.click('#mods-tabs [data-tab="installed"]');
    await page.click('#mods-kinds [data-kind="resourcepack"]');
    await page.click('#mods-kinds [data-kind="modpack"]');
    await page.click('#mods-kinds [data-kind="mod"]');
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(callsOf('check_updates').map((c) => c.args), [{ instance: 'alpha' }]);
    await page.click('#mods-kinds [data-kind="modpack"]');
    await page.selectOption('#mods-instance', 'beta');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(callsOf('check_updates').length, 1);
    await page.click('#mods-kinds [data-kind="mod"]');
    await waitCalls(callsOf, 'check_updates', 2);
    assert.deepEqual(callsOf('check_updates')[1].args, { instance: 'beta' });
    await textIs(page, '#updates-status', 'Everything is up to date.');
    await page.click('#updates-button');
    await waitCalls(callsOf, 'check_updates', 3);
    await eventually(async () => (await toastTexts(page)).includes('Everything is up to date.'), 'the toast');
    await context.close();
  });
});

describe('the review', () => {
  const UPDATES = [update('sodium.jar', { big: true, version: '1.0', from: '0.5' }), update('lithium.jar')];

  test('in the list\'s order; leaves an unticked file out; the big note follows the ticks; both toasts', async () => {
    let answers = [2, 1];
    const { page, context, callsOf } = await openInstalled({
      fakes: { check_updates: [...UPDATES].reverse(), update_mods: () => answers.shift() },
    });
    await textIs(page, '#updates-button', 'Update all 2');
    await page.click('#updates-button');
    await page.locator('#review').waitFor();
    assert.deepEqual(await page.locator('.review-row').evaluateAll((rows) => rows.map((r) => r.dataset.file)), ['sodium.jar', 'lithium.jar']);
    assert.equal(await page.locator('#review-go').textContent(), 'Update 2');
    assert.equal(await page.locator('#review-big').textContent(),
      'A big update is a new main version of a mod (2.x to 3.x): its settings, or worlds made with it, may need a look afterwards.');
    assert.equal(await page.locator('#review-big').isVisible(), true);
    await screenshot(page, 'mods-review');
    await page.locator('.review-row[data-file="sodium.jar"] input').uncheck();
    assert.equal(await page.locator('#review-go').textContent(), 'Update 1');
    assert.equal(await page.locator('#review-big').isVisible(), false);
    await page.locator('.review-row[data-file="lithium.jar"] input').uncheck();
    assert.equal(await page.locator('#review-go').textContent(), 'Nothing ticked');
    assert.equal(await page.locator('#review-go').isDisabled(), true);
    await page.locator('.review-row[data-file="sodium.jar"] input').check();
    await page.locator('.review-row[data-file="lithium.jar"] input').check();
    await page.click('#review-go');
    await eventually(async () => (await toastTexts(page)).length === 1, 'the first toast');
    assert.deepEqual(await toastTexts(page), ['Updated 2 files to their newest versions.']);
    assert.equal(await page.locator('#review').isVisible(), false);
    // The list is read and checked again.
    await waitCalls(callsOf, 'check_updates', 2);

    await textIs(page, '#updates-button', 'Update all 2');
    await page.click('#updates-button');
    await page.locator('.review-row[data-file="sodium.jar"] input').uncheck();
    await page.click('#review-go');
    await eventually(async () => (await toastTexts(page)).length === 2, 'the second toast');
    assert.equal((await toastTexts(page))[1], 'Updated 1 file to its newest version.');
    assert.deepEqual(callsOf('update_mods').map((c) => c.args), [
      { instance: 'alpha', files: ['sodium.jar', 'lithium.jar'] }, { instance: 'alpha', files: ['lithium.jar'] }]);
    await context.close();
  });

  test('refuses while the instance runs', async () => {
    const { page, context, callsOf } = await openInstalled({
      instances: [instance('alpha', { name: 'Alpha', version: '1.20.1', running: true })],
      fakes: { check_updates: UPDATES, update_mods: 2 },
    });
    await textIs(page, '#updates-button', 'Update all 2');
    await page.click('#updates-button');
    await page.click('#review-go');
    await page.locator('.toast.bad').waitFor();
    assert.deepEqual(await toastTexts(page), ['Close Minecraft first: its mods are in use while it runs.']);
    await page.click('#review-close');
    await page.locator('.item[data-file="lithium.jar"] button:text-is("Update")').click();
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(callsOf('update_mods').length, 0);
    await context.close();
  });

  test('one set at a time: the buttons wait while a set runs', async () => {
    const gate = held();
    const { page, context, callsOf } = await openInstalled({ fakes: { check_updates: UPDATES, update_mods: () => gate.promise } });
    await textIs(page, '#updates-button', 'Update all 2');
    await page.locator('.item[data-file="lithium.jar"] button:text-is("Update")').click();
    await waitCalls(callsOf, 'update_mods', 1);
    assert.equal(await page.locator('.item[data-file="sodium.jar"] button:text-is("Update")').isDisabled(), true);
    assert.equal(await page.locator('#updates-button').isDisabled(), true);
    gate.release(1);
    await eventually(async () => (await toastTexts(page)).includes('Updated 1 file to its newest version.'), 'the toast');
    assert.deepEqual(callsOf('update_mods').map((c) => c.args.files), [['lithium.jar']]);
    await context.close();
  });
});
