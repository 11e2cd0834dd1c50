// Find (Ctrl+K): the index, its order by score, the cap, the keys, the
// lookups for at most 12 instances, and the empty text. The instances, their
// recents and mods are answered in the page's place so each case controls
// its names; the last case runs against the real backend.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { instance, screenshot, textIs, useHost, waitCalls } from './support/harness.mjs';
import { DIALOG_FAKES } from './support/instance-folder.mjs';

const ui = useHost();
const MARKUP = '<img src=x onerror=alert(1)>';
const PAGES = ['Play', 'Mods', 'Skins', 'Cosmetics', 'Screenshots', 'Settings'];
const ACTIONS = ['New instance', 'From other launchers', 'Join with a code', 'Party', 'Add a friend', 'Check for mod updates', 'Open the launcher folder'];

function openWith(instances, fakes = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], list_instances: instances, recents: { worlds: [], servers: [] }, list_mods: [], ...fakes },
  });
}

async function findFor(page, text) {
  if (!(await page.locator('#find').evaluate((d) => d.open))) await page.keyboard.press('Control+k');
  await page.locator('#find-input').fill(text);
}

const labels = (page) => page.locator('#find-list .find-label').allTextContents();
const kinds = (page) => page.locator('#find-list .find-kind').allTextContents();

describe('what shows', () => {
  test('with nothing typed: Play, Page and Action items', async () => {
    const { page, context } = await openWith([instance('Sky'), instance('Busy', { running: true })]);
    await page.click('#find-button');
    await page.locator('#find-list .find-item').first().waitFor();
    assert.deepEqual(await labels(page), ['Play Sky', ...PAGES, ...ACTIONS]);
    assert.deepEqual(await kinds(page), ['Play', ...PAGES.map(() => 'Page'), ...ACTIONS.map(() => 'Action')]);
    await screenshot(page, 'find');
    await context.close();
  });

  // Equal scores keep the index's order: instances, then Play, ..., settings.
  const orders = [
    // The last one is for the selected instance, Sky.
    { query: 'sky', want: ['Sky', 'Skyblock', 'Big Sky', 'Play Sky', 'Play Skyblock', 'Play Big Sky', 'Check for mod updates'] },
    { query: 'big sky', want: ['Big Sky', 'Play Big Sky'] },
    // The hidden graphics-card row mentions Java too, and is left out.
    { query: 'java', want: ['Java', 'Java path', 'Play Java', 'Tuned Java flags', 'Extra Java arguments', 'Launcher folder'] },
    { query: 'SKY play', want: ['Play Sky', 'Play Skyblock', 'Play Big Sky'] },
  ];
  for (const o of orders) {
    test(`"${o.query}" orders by score`, async () => {
      const { page, context } = await openWith(['Sky', 'Skyblock', 'Big Sky', 'Java', 'Pine'].map((id) => instance(id)));
      await findFor(page, o.query);
      assert.deepEqual(await labels(page), o.want);
      await context.close();
    });
  }

  test('at most 40 items', async () => {
    const { page, context } = await openWith(Array.from({ length: 30 }, (_, i) => instance(`Inst ${i + 1}`)));
    await findFor(page, 'inst');
    assert.equal(await page.locator('#find-list .find-item').count(), 40);
    await context.close();
  });

  test('nothing found says so', async () => {
    const { page, context } = await openWith([instance('Sky')]);
    await findFor(page, ' zzz ');
    await textIs(page, '#find-none', 'Nothing called "zzz".');
    assert.equal(await page.locator('#find-list .find-item').count(), 0);
    await context.close();
  });
});

describe('the lookups', () => {
  test('recents and list_mods for the first 12 instances that are no development ones; recents once per page', async () => {
    const list = Array.from({ length: 14 }, (_, i) => instance(`i${i}`, i === 1 ? { dev: '/src/mod' } : {}));
    const { page, context, callsOf } = await openWith(list);
    await waitCalls(callsOf, 'recents', 1);
    const before = callsOf('recents').length; // the play view's own row
    await page.keyboard.press('Control+k');
    await waitCalls(callsOf, 'list_mods', 12);
    const asked = ['i0', ...Array.from({ length: 11 }, (_, i) => `i${i + 2}`)];
    assert.deepEqual(callsOf('list_mods').map((c) => c.args.instance), asked);
    await waitCalls(callsOf, 'recents', before + 12);
    assert.deepEqual(callsOf('recents').slice(before).map((c) => c.args.instance).sort(), asked.sort());
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+k');
    await waitCalls(callsOf, 'list_mods', 24);
    await page.waitForTimeout(100);
    assert.equal(callsOf('recents').length, before + 12);
    await context.close();
  });

  test('worlds where quick play works, servers, content and friends join the index as text', async () => {
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off', 'cv.console': 'off' },
      fakes: {
        list_accounts: [{ uuid: 'f0'.repeat(16), name: 'Alex', selected: true }], get_profile: { error: 'No skin.' },
        party_get: { now: 0, party: null, invites: [] },
        friends_get: { friends: [{ uuid: 'e1'.repeat(16), name: `${MARKUP} friend`, online: true, version: 'Fabric 1.21.4', server: '' }], incoming: [], outgoing: [] },
        list_instances: [instance('new', { version: '1.21.4' }), instance('old', { version: '1.19.4' })],
        recents: ({ instance: id }) => ({ worlds: [{ id: `${id} world`, icon: '', modified: 0, packs: 0 }], servers: [{ name: `${id} server`, address: `${id}.example.net`, icon: '' }] }),
        list_mods: ({ instance: id }) => (id === 'new' ? [
          { file: 'a.jar', kind: 'mod', enabled: true, title: `${MARKUP} mod`, icon: '', version: '', source: '', project: '', description: '', authors: '' },
          { file: 'b.zip', kind: 'resourcepack', enabled: true, title: 'Faithful', icon: '', version: '', source: '', project: '', description: '', authors: '' },
          { file: 'c.zip', kind: 'shader', enabled: true, title: 'Glow', icon: '', version: '', source: '', project: '', description: '', authors: '' },
        ] : []),
        preflight: { problems: [] }, launch_instance: null,
      },
    });
    await waitCalls(callsOf, 'friends_get', 1);
    await page.keyboard.press('Control+k');
    await waitCalls(callsOf, 'list_mods', 2);
    await findFor(page, 'e');
    await page.locator('.find-label', { hasText: 'Glow' }).waitFor();
    const items = await page.locator('#find-list .find-item').evaluateAll((nodes) => nodes.map((n) => [n.querySelector('.find-kind').textContent, n.querySelector('.find-label').textContent]));
    const of = (kind) => items.filter(([k]) => k === kind).map(([, label]) => label);
    assert.deepEqual(of('World'), ['new world']);
    assert.deepEqual(of('Server'), ['new server', 'old server']);
    assert.deepEqual([...of('Mod'), ...of('Resource pack'), ...of('Shader pack')], [`${MARKUP} mod`, 'Faithful', 'Glow']);
    assert.deepEqual(of('Friend'), [`${MARKUP} friend`]);
    assert.equal(await page.locator('#find-list img').count(), 0);
    // A server plays straight into it.
    await findFor(page, 'old server');
    await page.keyboard.press('Enter');
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1))[0].args, { id: 'old', quick: { server: 'old.example.net' } });
    // Content opens the mods page's Installed tab of its instance, searched for it.
    await findFor(page, 'Faithful');
    await page.locator('#find-list .find-item.active .find-label', { hasText: 'Faithful' }).waitFor();
    await page.keyboard.press('Enter');
    await page.locator('#view-mods').waitFor();
    assert.equal(await page.locator('#mods-tabs [data-tab="installed"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('#mods-kinds [data-kind="resourcepack"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('#mods-search').inputValue(), 'Faithful');
    assert.equal(await page.locator('#mods-instance').inputValue(), 'new');
    await context.close();
  });
});

describe('keys', () => {
  test('arrows move around the list and Enter runs the item', async () => {
    const { page, context } = await openWith([instance('Sky')]);
    await page.keyboard.press('Control+k');
    await page.locator('#find-list .find-item').first().waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await page.locator('.find-item.active .find-label').allTextContents(), ['Mods']);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await page.locator('.find-item.active .find-label').allTextContents(), ['Open the launcher folder']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#find').evaluate((d) => d.open), false);
    assert.equal(await page.locator('#view-mods').isVisible(), true);
    await context.close();
  });

  test('Enter closes every open dialog but the console', async () => {
    const { page, context } = await openWith([instance('Sky')], { get_game_log: [] });
    await page.click('#hero-console');
    await page.locator('#console[open]').waitFor();
    await findFor(page, 'join with');
    await page.keyboard.press('Enter');
    await page.locator('#join[open]').waitFor();
    await findFor(page, 'screenshots');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#join').evaluate((d) => d.open), false);
    assert.equal(await page.locator('#console').evaluate((d) => d.open), true);
    assert.equal(await page.locator('#view-screenshots').isVisible(), true);
    await context.close();
  });

  test('an Instance item selects it and opens its dialog over the play view', async () => {
    const { page, context } = await openWith([instance('Sky'), instance('Pine')], {
      ...DIALOG_FAKES, list_datapacks: [],
    });
    await page.click('.section[data-view="screenshots"]');
    await findFor(page, 'pine');
    assert.deepEqual(await page.locator('.find-item.active .find-kind').allTextContents(), ['Instance']);
    await page.keyboard.press('Enter');
    await page.locator('#instance[open]').waitFor();
    await textIs(page, '#instance-name', 'Pine');
    assert.equal(await page.locator('#find').evaluate((d) => d.open), false);
    assert.equal(await page.locator('#view-play').isVisible(), true);
    assert.equal(await page.locator('#hero-name').textContent(), 'Pine');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), 'Pine');
    await context.close();
  });

  const closings = [
    { name: 'Escape', close: (page) => page.keyboard.press('Escape') },
    { name: 'a click outside', close: (page) => page.mouse.click(10, 740) },
  ];
  for (const c of closings) {
    test(`${c.name} closes the box and runs nothing`, async () => {
      const { page, context } = await openWith([instance('Sky')]);
      await page.click('#find-button');
      await page.locator('#find[open]').waitFor();
      await c.close(page);
      assert.equal(await page.locator('#find').evaluate((d) => d.open), false);
      assert.equal(await page.locator('#view-play').isVisible(), true);
      await context.close();
    });
  }
});

test('against the real backend: an instance made here is found and Play is offered', async () => {
  const made = await ui.host.call('create_instance', { name: 'Findable', version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
  const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] } });
  await findFor(page, 'findable');
  await waitCalls(callsOf, 'list_mods', 1);
  assert.deepEqual(await labels(page), ['Findable', 'Play Findable', 'Check for mod updates']);
  assert.deepEqual(callsOf('list_mods').map((c) => c.args), [{ instance: made.id }]);
  await context.close();
});
