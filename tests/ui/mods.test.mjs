// The mods page's Browse tab: the search (its 320 ms wait, the ticket, the
// offset rules, categories for Modrinth alone), the refusals, the empty
// text, and installing: the toasts, skipped pack files, one install per
// project. The catalogue answers are stood in for where a test must steer
// them; the last tests run the real search, install and fixer, and the real
// check that identifies files an instance came with, through the host
// against the Modrinth fake.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually, held, instance, screenshot, textIs, toastTexts, useHost, waitCalls, waitLoaded } from './support/harness.mjs';
import { writeFiles } from './support/instance-folder.mjs';

const ui = useHost({ services: true });

const ALPHA = instance('alpha', { name: 'Alpha', version: '1.20.1' });

function hit(id, extra = {}) {
  return {
    source: 'modrinth', id, title: `Title ${id}`, author: 'someone', description: `About ${id}`, downloads: 1500,
    icon: '', url: `https://modrinth.com/mod/${id}`, categories: ['utility'], updated: '2026-02-01T00:00:00Z',
    follows: 3, preview: '', ...extra,
  };
}

const found = (hits, total = hits.length) => ({ hits, total });
const ids = (from, n) => Array.from({ length: n }, (_, i) => hit(`m${from + i}`));

async function openMods({ instances = [ALPHA], fakes = {}, features = { curseforge: false } } = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], list_instances: instances, list_mods: [], features, ...fakes },
  });
  await opened.page.click('.section[data-view="mods"]');
  return opened;
}

const hitTitles = (p) => p.locator('#mods-hits .hit-title').allTextContents();
const lastArgs = (callsOf, name) => callsOf(name).at(-1).args;

describe('the search', () => {
  test('asks with the instance, 320 ms after the last keystroke', async () => {
    const { page, context, callsOf } = await openMods({ fakes: { search_mods: found([hit('a')]) } });
    await waitCalls(callsOf, 'search_mods', 1);
    assert.deepEqual(callsOf('search_mods')[0].args, {
      source: 'modrinth', query: '', kind: 'mod', mcVersion: '1.20.1', loader: 'fabric', offset: 0, sort: '', category: null,
    });
    await page.fill('#mods-search', 'so');
    await page.clock.runFor(200);
    await page.fill('#mods-search', 'sod');
    await page.clock.runFor(319);
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(callsOf('search_mods').length, 1);
    await page.clock.runFor(1);
    await waitCalls(callsOf, 'search_mods', 2);
    assert.equal(callsOf('search_mods').length, 2);
    assert.equal(lastArgs(callsOf, 'search_mods').query, 'sod');
    assert.equal(await page.locator('#mods-search').getAttribute('placeholder'), 'Search Modrinth');
    await screenshot(page, 'mods-browse');
    await context.close();
  });

  test('draws only the newest answer when answers come out of order', async () => {
    const gates = { a: held(), ab: held() };
    const { page, context, callsOf } = await openMods({
      fakes: { search_mods: (args) => (args.query ? gates[args.query].promise : found([])) },
    });
    await waitCalls(callsOf, 'search_mods', 1);
    await page.fill('#mods-search', 'a');
    await page.clock.runFor(320);
    await waitCalls(callsOf, 'search_mods', 2);
    await page.fill('#mods-search', 'ab');
    await page.clock.runFor(320);
    await waitCalls(callsOf, 'search_mods', 3);
    // While nothing is held, six placeholders show.
    assert.equal(await page.locator('#mods-hits .hit.placeholder').count(), 6);
    gates.ab.release(found([hit('newest')]));
    await eventually(async () => (await hitTitles(page)).length === 1, 'the newest hits');
    gates.a.release(found([hit('stale1'), hit('stale2')]));
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(await hitTitles(page), ['Title newest']);
    await context.close();
  });

  test('"Load more" asks from the hits held; a new sort, kind or category starts at 0', async () => {
    const { page, context, callsOf } = await openMods({
      fakes: { search_mods: (args) => found(args.offset ? ids(24, 6) : ids(0, 24), 30) },
    });
    await eventually(async () => (await hitTitles(page)).length === 24, 'the first page');
    await page.click('#mods-more');
    await eventually(async () => (await hitTitles(page)).length === 30, 'the second page');
    assert.equal(lastArgs(callsOf, 'search_mods').offset, 24);
    assert.equal(await page.locator('#mods-more').isVisible(), false);

    const steps = [
      { act: () => page.selectOption('#mods-sort', 'downloads'), want: { sort: 'downloads', kind: 'mod', category: null } },
      { act: () => page.click('#mods-categories [data-category="storage"]'), want: { sort: 'downloads', kind: 'mod', category: 'storage' } },
      { act: () => page.click('#mods-kinds [data-kind="shader"]'), want: { sort: 'downloads', kind: 'shader', category: null } },
    ];
    for (const step of steps) {
      const before = callsOf('search_mods').length;
      await step.act();
      await waitCalls(callsOf, 'search_mods', before + 1);
      const args = lastArgs(callsOf, 'search_mods');
      assert.deepEqual({ sort: args.sort, kind: args.kind, category: args.category }, step.want);
      assert.equal(args.offset, 0);
    }
    await eventually(async () => (await hitTitles(page)).length === 24, 'the shaders page');
    await context.close();
  });

  test('categories go to Modrinth only; modpacks search without a version', async () => {
    const { page, context, callsOf } = await openMods({
      features: { curseforge: true },
      fakes: { search_mods: (args) => (args.source === 'curseforge' ? { error: "CurseForge isn't available in this version of the launcher yet." } : found([hit('a')])) },
    });
    await waitCalls(callsOf, 'search_mods', 1);
    await page.click('#mods-categories [data-category="magic"]');
    await waitCalls(callsOf, 'search_mods', 2);
    assert.equal(lastArgs(callsOf, 'search_mods').category, 'magic');
    await page.click('#mods-source [data-source="curseforge"]');
    await waitCalls(callsOf, 'search_mods', 3);
    assert.equal(lastArgs(callsOf, 'search_mods').source, 'curseforge');
    assert.equal(lastArgs(callsOf, 'search_mods').category, null);
    assert.equal(await page.locator('#mods-categories').isVisible(), false);
    assert.equal(await page.locator('#mods-search').getAttribute('placeholder'), 'Search CurseForge');
    // The backend's sentence shows in the list's place, unchanged.
    await textIs(page, '#mods-empty', "CurseForge isn't available in this version of the launcher yet.");
    await page.click('#mods-source [data-source="modrinth"]');
    await page.click('#mods-kinds [data-kind="modpack"]');
    await eventually(() => lastArgs(callsOf, 'search_mods').kind === 'modpack', 'the modpack search');
    const args = lastArgs(callsOf, 'search_mods');
    assert.deepEqual([args.mcVersion, args.loader], ['', '']);
    assert.equal(await page.locator('#mods-folder').isDisabled(), true);
    await context.close();
  });

  test('"Open folder" opens the kind\'s folder of the instance', async () => {
    const { page, context, callsOf } = await openMods({ fakes: { search_mods: found([]), open_instance_folder: null } });
    const kinds = [['mod', 'mods'], ['resourcepack', 'resourcepacks'], ['shader', 'shaderpacks']];
    for (const [kind, sub] of kinds) {
      await page.click(`#mods-kinds [data-kind="${kind}"]`);
      await page.click('#mods-folder');
      await eventually(() => callsOf('open_instance_folder').length && lastArgs(callsOf, 'open_instance_folder').sub === sub, sub);
    }
    assert.deepEqual(callsOf('open_instance_folder').map((c) => c.args),
      kinds.map(([, sub]) => ({ id: 'alpha', sub })));
    await context.close();
  });

  test('no hits gives the empty text', async () => {
    const { page, context } = await openMods({ fakes: { search_mods: found([]) } });
    await textIs(page, '#mods-empty', 'Nothing found. Try another search.');
    assert.equal(await page.locator('#mods-more').isVisible(), false);
    await context.close();
  });
});

describe('browsing is refused', () => {
  const cases = [
    { name: 'without an instance', instances: [], kind: 'mod', text: 'Make an instance first, then add mods to it.' },
    { name: 'without an instance, for resource packs', instances: [], kind: 'resourcepack', text: 'Make an instance first, then add mods to it.' },
    { name: 'for mods into a vanilla instance', instances: [instance('v', { name: 'Plain', loader: 'vanilla' })], kind: 'mod',
      text: 'Plain has no mod loader. Mods need a Fabric, Quilt, Forge or NeoForge instance.' },
    { name: 'never for modpacks', instances: [], kind: 'modpack', text: null },
    { name: 'never for shaders into a vanilla instance', instances: [instance('v', { loader: 'vanilla' })], kind: 'shader', text: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, context, callsOf } = await openMods({ instances: c.instances, fakes: { search_mods: found([hit('a')]) } });
      if (c.kind !== 'mod') await page.click(`#mods-kinds [data-kind="${c.kind}"]`);
      if (c.text) {
        await textIs(page, '#mods-refusal-text', c.text);
        assert.equal(await page.locator('#mods-refusal-action').textContent(), 'New instance');
        assert.equal(callsOf('search_mods').length, 0);
        await page.click('#mods-refusal-action');
        await page.locator('#view-new').waitFor();
      } else {
        await eventually(async () => (await hitTitles(page)).length === 1, 'the search');
        assert.equal(await page.locator('#mods-refusal').isVisible(), false);
      }
      await context.close();
    });
  }

  test('the selector labels an instance whose name lacks its version', async () => {
    const { page, context } = await openMods({
      instances: [ALPHA, instance('b', { name: 'Fabric 1.21.4' }), instance('c', { name: 'Vanilla fun', loader: 'vanilla', version: '1.20.4' })],
      fakes: { search_mods: found([]) },
    });
    await eventually(async () => (await page.locator('#mods-instance option').count()) === 3, 'the selector');
    assert.deepEqual(await page.locator('#mods-instance option').allTextContents(),
      ['Alpha (Fabric 1.20.1)', 'Fabric 1.21.4', 'Vanilla fun (Vanilla 1.20.4)']);
    await context.close();
  });

  test('follows an instance selected elsewhere, and keeps its own pick otherwise', async () => {
    const instances = [ALPHA, instance('b', { name: 'Fabric 1.21.4' }), instance('c', { name: 'Third', version: '1.20.4' })];
    const { page, context, callsOf } = await openMods({ instances, fakes: { search_mods: found([]) } });
    await waitCalls(callsOf, 'search_mods', 1);
    await page.selectOption('#mods-instance', 'c');
    await eventually(() => lastArgs(callsOf, 'search_mods').mcVersion === '1.20.4', 'the search for Third');
    await page.click('.section[data-view="play"]');
    await page.click('.section[data-view="mods"]');
    assert.equal(await page.locator('#mods-instance').inputValue(), 'c');
    await page.click('.section[data-view="play"]');
    // A card opens the instance dialog as well as selecting it.
    await page.click('.card[data-id="b"] .card-main');
    await page.locator('#instance').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#instance').waitFor({ state: 'hidden' });
    await page.click('.section[data-view="mods"]');
    assert.equal(await page.locator('#mods-instance').inputValue(), 'b');
    await eventually(() => lastArgs(callsOf, 'search_mods').mcVersion === '1.21.4', 'the search for b');
    await context.close();
  });
});

describe('installing', () => {
  const cases = [
    { name: 'no other files', files: ['a.jar'], fix: { added: [], unknown: [] }, toast: 'Installed Title a.' },
    { name: 'one other file', files: ['a.jar', 'b.jar'], fix: { added: [], unknown: [] }, toast: 'Installed Title a and 1 mod it needs.' },
    { name: 'one other file and two added', files: ['a.jar', 'b.jar'], fix: { added: ['c.jar', 'd.jar'], unknown: [] },
      toast: 'Installed Title a and 3 mods it needs.' },
    { name: 'a fixer that fails', files: ['a.jar'], fix: { error: 'Modrinth could not be reached.' }, toast: 'Installed Title a.' },
  ];
  for (const c of cases) {
    test(`toasts for ${c.name}`, async () => {
      const { page, context, callsOf } = await openMods({
        fakes: { search_mods: found([hit('a', { icon: 'data:image/png;base64,iVBORw0KGgo=' })]), install_mod: c.files, fix_dependencies: c.fix },
      });
      await page.click('#mods-hits .hit-install');
      await eventually(async () => (await toastTexts(page)).length === 1, 'the toast');
      assert.deepEqual(await toastTexts(page), [c.toast]);
      assert.deepEqual(callsOf('install_mod').map((x) => x.args), [{
        instance: 'alpha', source: 'modrinth', project: 'a', kind: 'mod', title: 'Title a', icon: 'data:image/png;base64,iVBORw0KGgo=',
      }]);
      assert.deepEqual(callsOf('fix_dependencies').map((x) => x.args), [{ instance: 'alpha' }]);
      await context.close();
    });
  }

  const packs = [
    { skipped: [], bad: null },
    { skipped: ['one.zip'], bad: "1 file can only be downloaded from CurseForge's website: one.zip." },
    { skipped: ['a.zip', 'b.zip', 'c.zip', 'd.zip'], bad: "4 files can only be downloaded from CurseForge's website: a.zip, b.zip, c.zip and more." },
  ];
  for (const p of packs) {
    test(`a modpack with ${p.skipped.length} skipped files becomes its own instance`, async () => {
      const made = instance('pack1', { name: 'Big Pack' });
      let listed = [ALPHA];
      const { page, context, callsOf } = await openMods({
        instances: () => listed,
        fakes: {
          search_mods: found([hit('pk', { title: 'Big Pack' })]),
          install_modpack: () => { listed = [ALPHA, made]; return { instance: made, skipped: p.skipped }; },
        },
      });
      await page.click('#mods-kinds [data-kind="modpack"]');
      await page.locator('#mods-hits .hit-install').waitFor();
      await page.click('#mods-hits .hit-install');
      await eventually(async () => (await toastTexts(page)).length === (p.bad ? 2 : 1), 'the toasts');
      assert.deepEqual(await toastTexts(page), ['Big Pack is ready as its own instance.', ...(p.bad ? [p.bad] : [])]);
      assert.deepEqual(callsOf('install_modpack').map((x) => x.args), [{ source: 'modrinth', project: 'pk', title: 'Big Pack' }]);
      assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), 'pack1');
      await page.click('.toast .toast-action:text("Go to Play")');
      await page.locator('#view-play').waitFor();
      await textIs(page, '#hero-name', 'Big Pack');
      await context.close();
    });
  }

  test('a second install of a project is refused while one runs', async () => {
    const gate = held();
    const { page, context, callsOf } = await openMods({
      fakes: {
        search_mods: found([hit('a')]), install_mod: () => gate.promise, fix_dependencies: { added: [], unknown: [] },
        project_details: { source: 'modrinth', id: 'a', title: 'Title a', summary: '', body: '', markdown: true, icon: '',
          authors: '', gallery: [], categories: [], downloads: 0, follows: 0, license: '', updated: '', links: [],
          client: '', server: '', url: '' },
      },
    });
    await page.click('#mods-hits .hit-install');
    await textIs(page, '#mods-hits .hit-install', 'Installing');
    assert.equal(await page.locator('#mods-hits .hit-install').isDisabled(), true);
    await page.click('#mods-hits .hit-title');
    await textIs(page, '#project-install', 'Installing');
    await page.locator('#project-install').click({ force: true });
    gate.release(['a.jar']);
    await eventually(async () => (await toastTexts(page)).length === 1, 'the toast');
    assert.equal(callsOf('install_mod').length, 1);
    await textIs(page, '#project-install', 'Install to Alpha');
    await context.close();
  });
});

describe('through the host', () => {
  test('the real search, install and fixer, then the Installed tab switches and removes', async () => {
    const made = await ui.host.call('create_instance', { name: 'Modded', version: '1.20.1', loader: 'fabric', loaderVersion: '0.16.10' });
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off', 'cv.selected': made.id },
      // No account and no update: this road is search, install and the tab.
      fakes: { list_accounts: [], check_updates: [] },
    });
    await page.click('.section[data-view="mods"]');
    await eventually(async () => (await hitTitles(page)).includes('Alpha'), 'the real hits');
    assert.equal(await page.locator('#mods-hits .hit-author').first().textContent(), 'by someone');
    await page.click('#mods-hits .hit-install');
    await eventually(async () => (await toastTexts(page)).length === 1, 'the toast', 20000);
    assert.deepEqual(await toastTexts(page), ['Installed Alpha and 2 mods it needs.']);
    await textIs(page, '#mods-hits .hit-install', 'Installed');

    await page.click('#mods-tabs [data-tab="installed"]');
    await eventually(async () => (await page.locator('#installed-list .item').count()) === 3, 'the three files');
    await textIs(page, '#mods-installed-count', '3');
    const alpha = page.locator('#installed-list .item[data-file="alpha-1.0.0.jar"]');
    await alpha.locator('input.switch').click();
    await textIs(page, '#installed-filters [data-filter="off"] .chip-count', '1');
    await screenshot(page, 'mods-installed');
    await page.locator('#installed-list .item').first().locator('.item-remove').click();
    await page.locator('#confirm').waitFor();
    assert.equal(await page.locator('#confirm-body').textContent(), 'The file is deleted from this instance. You can install it again any time.');
    await page.click('#confirm-yes');
    await eventually(async () => (await page.locator('#installed-list .item').count()) === 2, 'the list after the removal');
    assert.match((await toastTexts(page)).at(-1), /^Removed .+\.$/);
    await context.close();
  });
});

// The window starts its page again when its web process ends: a reload
// stands in for that. The install runs on in the launcher meanwhile, held at
// its download ("slow" on the fakes' file host).
describe('a page that starts again while an install runs', () => {
  test('shows it as installing, starts no second one, and shows it installed once done', async () => {
    const made = await ui.host.call('create_instance', { name: 'Slowly', version: '1.20.1', loader: 'fabric', loaderVersion: '0.16.10' });
    const slow = hit('slow', { title: 'Slow' });
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off', 'cv.selected': made.id },
      fakes: { list_accounts: [], check_updates: [], search_mods: found([slow]) },
    });
    const button = page.locator('#mods-hits .hit-install');
    await page.click('.section[data-view="mods"]');
    await textIs(page, '#mods-hits .hit-install', 'Install');
    await button.click();
    await eventually(async () => (await ui.host.call('list_jobs'))[made.id]?.includes('Installing Slow'), 'the install held');
    assert.deepEqual(await ui.host.call('list_installs'), [{ instance: made.id, source: 'modrinth', project: 'slow' }]);

    await page.reload();
    await waitLoaded(page);
    await page.click('.section[data-view="mods"]');
    await textIs(page, '#mods-hits .hit-install', 'Installing');
    assert.equal(await button.isDisabled(), true);
    // Pressed anyway, as a click that lands before a redraw would.
    await page.evaluate(() => document.querySelector('#mods-hits .hit-install').click());
    await page.waitForTimeout(100);
    assert.equal(callsOf('install_mod').length, 1);

    ui.host.services.openHeld('slow');
    await textIs(page, '#mods-hits .hit-install', 'Installed');
    assert.equal(callsOf('install_mod').length, 1);
    assert.deepEqual(await ui.host.call('list_installs'), []);
    const mods = await ui.host.call('list_mods', { instance: made.id });
    assert.deepEqual(mods.map((m) => m.file), ['slow-1.0.jar']);
    await context.close();
  });
});

// A mod that came without its catalogue entry, as an imported pack's or a
// share code's files do: the same jar Modrinth serves for Alpha, in a fresh
// instance's mods folder and not in its content.json.
async function unidentifiedAlpha() {
  const source = await ui.host.call('create_instance', { name: 'Source', version: '1.20.1', loader: 'fabric', loaderVersion: '0.16.10' });
  await ui.host.call('install_mod', { instance: source.id, source: 'modrinth', project: 'alpha', kind: 'mod', title: 'Alpha', icon: '' });
  const made = await ui.host.call('create_instance', { name: 'Imported', version: '1.20.1', loader: 'fabric', loaderVersion: '0.16.10' });
  const game = (id) => join(ui.host.dataDir, 'CorvaneLauncher', 'instances', id, 'minecraft');
  await writeFiles(game(made.id), { 'mods/alpha-1.0.0.jar': await readFile(join(game(source.id), 'mods', 'alpha-1.0.0.jar')) });
  return made;
}

describe('after a check identifies the files', () => {
  // The check runs on the host; the page's first check is held, or failed.
  const checks = [
    { name: 'the check as the tab opens', first: 'held', status: 'Everything is up to date.' },
    { name: 'a manual check after a failed one', first: 'failed', status: "Couldn't check for updates just now." },
  ];
  for (const c of checks) {
    test(`${c.name} redraws the rows and the hits' marks`, async () => {
      const made = await unidentifiedAlpha();
      const gate = held();
      let asked = 0;
      const { page, context, callsOf } = await ui.open({
        storage: { 'cv.intro': 'off', 'cv.selected': made.id },
        fakes: {
          list_accounts: [],
          check_updates: async (args) => {
            asked += 1;
            if (asked === 1 && c.first === 'failed') return { error: 'Modrinth could not be reached.' };
            if (asked === 1) await gate.promise;
            return ui.host.call('check_updates', args);
          },
        },
      });
      await page.click('.section[data-view="mods"]');
      await page.click('#mods-tabs [data-tab="installed"]');
      const alpha = page.locator('#installed-list .item[data-file="alpha-1.0.0.jar"]');
      await alpha.waitFor();
      // Before a check it is a bare jar: its own id, no catalogue page, no versions.
      assert.equal(await alpha.locator('.item-title').textContent(), 'alpha');
      assert.equal(await alpha.locator('.item-versions').count(), 0);
      if (c.first === 'held') {
        gate.release();
      } else {
        await textIs(page, '#updates-status', c.status);
        assert.equal(await alpha.locator('.item-versions').count(), 0);
        await page.click('#updates-button');
      }
      await waitCalls(callsOf, 'check_updates', c.first === 'held' ? 1 : 2);
      await textIs(page, '#updates-status', 'Everything is up to date.');
      await textIs(page, '#installed-list .item[data-file="alpha-1.0.0.jar"] .item-title', 'Title of alpha');
      assert.equal(await alpha.locator('.item-versions').count(), 1);
      assert.equal(await alpha.locator('button.item-title').count(), 1);
      await page.click('#mods-tabs [data-tab="browse"]');
      await eventually(async () => (await hitTitles(page)).includes('Alpha'), 'the real hits');
      await textIs(page, '#mods-hits .hit-install', 'Installed');
      await context.close();
    });
  }
});
