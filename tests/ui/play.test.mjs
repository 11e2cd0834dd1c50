// The play view: the hero and its main button, the instance cards with their
// tools, force close and delete.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  START_TIME, eventually, instance, screenshot, toastTexts, useHost,
} from './support/harness.mjs';

const ui = useHost();
const NOW = START_TIME / 1000;
const MARKUP = '<img src=x onerror=alert(1)>';

// A page whose instance list is `list` (an array, or a function giving one).
function openWith(list, fakes = {}, storage = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off', ...storage },
    fakes: { list_accounts: [], list_instances: typeof list === 'function' ? list : () => list, ...fakes },
  });
}

const text = (page, selector) => page.locator(selector).textContent();

describe('the hero', () => {
  const heroes = [
    {
      name: 'a vanilla instance never played',
      shown: instance('plain', { name: 'Plain', version: '1.20.1', loader: 'vanilla', loader_version: '' }),
      line: 'Minecraft 1.20.1', played: 'Never played', dev: false,
    },
    {
      name: 'a loader, played two hours ago for 90 minutes in all',
      shown: instance('fab', { name: 'Fab', last_played: NOW - 7200, play_seconds: 5400 }),
      line: 'Minecraft 1.21.4 · Fabric 0.16.10', played: 'Played 2 hours ago · 1.5 h played', dev: false,
    },
    {
      name: 'half a minute of play',
      shown: instance('short', { name: 'Short', loader: 'quilt', loader_version: '0.26.4', last_played: NOW - 30, play_seconds: 30 }),
      line: 'Minecraft 1.21.4 · Quilt 0.26.4', played: 'Played just now · 1 min played', dev: false,
    },
    {
      name: 'many hours of play',
      shown: instance('long', { name: 'Long', loader: 'neoforge', loader_version: '21.1.77', last_played: NOW - 3 * 86400, play_seconds: 45000 }),
      line: 'Minecraft 1.21.4 · NeoForge 21.1.77', played: 'Played 3 days ago · 12 h played', dev: false,
    },
    {
      name: 'a development instance',
      shown: instance('dev', { name: 'Client dev', dev: '/home/me/client' }),
      line: 'Minecraft 1.21.4 · Fabric 0.16.10', played: 'Never played', dev: true,
    },
  ];
  for (const h of heroes) {
    test(`shows ${h.name}`, async () => {
      const { page, context } = await openWith([h.shown, instance('other', { name: 'Other' })]);
      assert.equal(await text(page, '#hero-name'), h.shown.name);
      assert.equal(await text(page, '#hero-line'), h.line);
      assert.equal(await text(page, '#hero-played'), h.played);
      assert.equal(await page.locator('#hero-tag').isVisible(), h.dev);
      assert.equal(await page.locator('#hero-dev').isVisible(), h.dev);
      if (h.dev) {
        assert.equal(await text(page, '#hero-tag'), 'Test mode');
        assert.equal(await text(page, '#hero-dev'),
          'Test mode until Microsoft sign-in is approved. Your mods and settings carry over.');
      }
      await context.close();
    });
  }

  test('with no instances reads "No instances yet" and offers "New instance" only', async () => {
    const { page, context } = await openWith([]);
    assert.equal(await text(page, '#hero-name'), 'No instances yet');
    assert.equal(await page.locator('#hero-new').isVisible(), true);
    for (const id of ['#hero-play', '#hero-console', '#hero-folder', '#hero-content', '#hero-stop']) {
      assert.equal(await page.locator(id).isVisible(), false, id);
    }
    assert.equal(await text(page, '#shelf-count'), '0');
    assert.deepEqual(await page.locator('#cards .card .card-name').allTextContents(), ['New instance']);
    await page.click('#hero-new');
    assert.equal(await page.locator('#view-new').isVisible(), true);
    await screenshot(page, 'play-empty');
    await context.close();
  });

  const buttons = [
    { name: 'idle', running: false, progress: null, label: 'Play', disabled: false, stop: false, card: [] },
    { name: 'running', running: true, progress: null, label: 'Playing', disabled: true, stop: true, card: ['Playing'] },
    { name: 'busy', running: false, progress: 'Downloading game files', label: 'Getting ready', disabled: true, stop: false, card: ['Getting ready'] },
  ];
  for (const b of buttons) {
    test(`the main button when the instance is ${b.name}`, async () => {
      const { page, context } = await openWith([instance('alpha', { name: 'Alpha', running: b.running })]);
      if (b.progress) await ui.host.emit('progress', { id: 'alpha', stage: b.progress, done: 3, total: 90 });
      await eventually(async () => (await text(page, '#hero-play')) === b.label, `the label "${b.label}"`);
      assert.equal(await page.locator('#hero-play').isDisabled(), b.disabled);
      assert.equal(await page.locator('#hero-stop').isVisible(), b.stop);
      assert.deepEqual(await page.locator('.card[data-id="alpha"] .card-state').allTextContents(), b.card);
      await context.close();
    });
  }

  test('a card selects its instance and opens its dialog, as "Content" does', async () => {
    const list = [instance('a', { name: 'First' }), instance('b', { name: 'Second' })];
    const { page, context } = await openWith(list, {}, { 'cv.selected': 'b' });
    assert.equal(await text(page, '#hero-name'), 'Second');
    await page.click('#hero-content');
    assert.equal(await text(page, '#instance-name'), 'Second');
    await page.click('#instance-close');
    await page.click('.card[data-id="a"] .card-main');
    assert.equal(await text(page, '#hero-name'), 'First');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), 'a');
    assert.equal(await page.locator('.card[data-id="a"] .card-main').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('.card[data-id="b"] .card-main').getAttribute('aria-pressed'), 'false');
    assert.deepEqual(await page.locator('dialog[open]').evaluateAll((open) => open.map((d) => d.id)), ['instance']);
    assert.equal(await text(page, '#instance-name'), 'First');
    await context.close();
  });
});

describe('the cards', () => {
  test('one per instance in the list order, with picture, tag, name, version and last played, then "New instance"', async () => {
    const list = [
      instance('f', { name: 'Fab', last_played: NOW - 600 }),
      instance('v', { name: MARKUP, loader: 'vanilla', version: '1.20.1' }),
      instance('n', { name: 'Neo', loader: 'neoforge', version: '1.21.1' }),
      instance('q', { name: 'Patch', loader: 'quilt' }),
      instance('o', { name: 'Old', loader: 'forge', version: '1.12.2' }),
      instance('x', { name: 'Odd', loader: '../../secret' }),
      instance('d', { name: 'Dev', dev: '/home/me/client' }),
    ];
    let alerted = false;
    const { page, context } = await openWith(list);
    page.on('dialog', (dialog) => { alerted = true; dialog.dismiss(); });
    assert.equal(await text(page, '#shelf-count'), '7');
    const cards = page.locator('#cards .card[data-id]');
    assert.deepEqual(await cards.evaluateAll((nodes) => nodes.map((n) => n.dataset.id)), ['f', 'v', 'n', 'q', 'o', 'x', 'd']);
    const pictures = await page.locator('.card-picture').evaluateAll((nodes) => nodes.map((n) => n.getAttribute('src')));
    assert.deepEqual(pictures, ['img/fabric-sm.jpg', 'img/vanilla-sm.jpg', 'img/neoforge-sm.jpg', 'img/quilt-sm.jpg',
      'img/forge-sm.jpg', 'img/vanilla-sm.jpg', 'img/fabric-sm.jpg']);
    assert.deepEqual(await page.locator('.card-tag').allTextContents(),
      ['Fabric', 'Vanilla', 'NeoForge', 'Quilt', 'Forge', '../../secret', 'Test mode']);
    assert.deepEqual(await page.locator('.card[data-id] .card-name').allTextContents(), list.map((i) => i.name));
    assert.equal(await page.locator('#cards img[src="x"]').count(), 0);
    assert.deepEqual(await page.locator('.card[data-id="v"] .card-version').allTextContents(), ['1.20.1']);
    assert.deepEqual(await page.locator('.card[data-id="f"] .card-played').allTextContents(), ['Played 10 minutes ago']);
    assert.deepEqual(await page.locator('.card[data-id="v"] .card-played').allTextContents(), ['Never played']);
    assert.equal(await page.locator('#cards > :last-child .card-name').textContent(), 'New instance');
    assert.equal(alerted, false);
    await context.close();
  });

  test('the hero\'s and a card\'s folder button open the instance folder; a failure is shown', async () => {
    let answer = null;
    const { page, context, callsOf } = await openWith([instance('a', { name: 'A' }), instance('b', { name: 'B' })], {
      open_instance_folder: () => answer,
    });
    await page.click('#hero-folder');
    await page.click('.card[data-id="b"] [data-tool="folder"]');
    await eventually(() => callsOf('open_instance_folder').length === 2, 'two folder calls');
    assert.deepEqual(callsOf('open_instance_folder').map((c) => c.args), [{ id: 'a', sub: '' }, { id: 'b', sub: '' }]);
    answer = { error: "Couldn't open the file manager." };
    await page.click('#hero-folder');
    await page.locator('.toast.bad').waitFor();
    assert.deepEqual(await toastTexts(page), ["Couldn't open the file manager."]);
    await context.close();
  });

  test('a card\'s console button opens that instance\'s console', async () => {
    const { page, context } = await openWith([instance('a', { name: 'A' }), instance('b', { name: 'Bee' })], { get_game_log: ['kept line'] });
    await page.click('.card[data-id="b"] [data-tool="console"]');
    await page.locator('#console').waitFor();
    assert.equal(await text(page, '#console-instance'), 'Bee');
    await eventually(async () => (await page.locator('#console-lines .line').allTextContents()).join() === 'kept line', 'the kept line');
    await context.close();
  });
});

describe('force close and delete', () => {
  test('force close asks first and stops only on its yes-button', async () => {
    const { page, context, callsOf } = await openWith([instance('alpha', { name: 'Alpha', running: true })], { stop_instance: null });
    for (const answer of ['cancel', 'escape', 'yes']) {
      await page.click('#hero-stop');
      await page.locator('#confirm').waitFor();
      assert.equal(await text(page, '#confirm-title'), 'Force close Alpha?');
      assert.equal(await text(page, '#confirm-body'),
        "Minecraft stops straight away, so anything since its last autosave is lost. Quitting from the game's own menu is safer.");
      assert.equal(await text(page, '#confirm-yes'), 'Force close');
      if (answer === 'cancel') await page.click('#confirm-no');
      else if (answer === 'escape') await page.keyboard.press('Escape');
      else await page.click('#confirm-yes');
      await page.locator('#confirm').waitFor({ state: 'hidden' });
    }
    await eventually(() => callsOf('stop_instance').length === 1, 'one stop');
    assert.deepEqual(callsOf('stop_instance')[0].args, { id: 'alpha' });
    await context.close();
  });

  test('delete asks first, moves a real instance to the Trash and lists the rest', async () => {
    const kept = await ui.host.call('create_instance', { name: 'Kept', version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
    const doomed = await ui.host.call('create_instance', { name: 'Doomed', version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
    const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] } });
    const tool = page.locator(`.card[data-id="${doomed.id}"] [data-tool="trash"]`);
    await tool.click();
    assert.equal(await text(page, '#confirm-title'), 'Delete Doomed?');
    assert.equal(await text(page, '#confirm-body'),
      'Its worlds, mods and settings go to the Trash. Game files shared with your other instances stay.');
    assert.equal(await text(page, '#confirm-yes'), 'Delete');
    await screenshot(page, 'delete-confirm');
    await page.click('#confirm-no');
    await tool.click();
    await page.click('#confirm-yes');
    await page.locator('.toast.good').waitFor();
    assert.deepEqual(await toastTexts(page), ['Doomed is in the Trash.']);
    assert.equal(callsOf('delete_instance').length, 1);
    await eventually(async () => (await page.locator(`.card[data-id="${doomed.id}"]`).count()) === 0, 'the card to go');
    const left = (await ui.host.call('list_instances')).map((i) => i.id);
    assert.ok(left.includes(kept.id) && !left.includes(doomed.id), JSON.stringify(left));
    await ui.host.call('delete_instance', { id: kept.id });
    await context.close();
  });

  test('a refused delete shows its sentence', async () => {
    const { page, context } = await openWith([instance('a', { name: 'A' })], {
      delete_instance: { error: 'Close Minecraft before you delete this instance.' },
    });
    await page.click('.card[data-id="a"] [data-tool="trash"]');
    await page.click('#confirm-yes');
    await page.locator('.toast.bad').waitFor();
    assert.deepEqual(await toastTexts(page), ['Close Minecraft before you delete this instance.']);
    await context.close();
  });
});

test('screenshot of the play view', async () => {
  const tiny = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8v5ahHgAGJgJYbf1LJgAAAABJRU5ErkJggg==';
  const { page, context } = await openWith([
    instance('sky', { name: 'Skyblock Sundays', version: '1.20.1', last_played: NOW - 5400, play_seconds: 40000 }),
    instance('van', { name: 'Vanilla Survival', loader: 'vanilla', version: '1.21.4', last_played: NOW - 86400 * 3 }),
    instance('neo', { name: 'Create: Above and Beyond', loader: 'neoforge', version: '1.21.1', loader_version: '21.1.77' }),
  ], {
    recents: {
      worlds: [{ id: 'Island', icon: tiny, modified: NOW - 5400, packs: 0 }, { id: 'Test world', icon: '', modified: NOW - 9000, packs: 1 }],
      servers: [{ name: 'Hypixel-ish', address: 'mc.example.net', icon: '' }, { name: 'Friends', address: 'friends.example.net:25570', icon: '' }],
    },
    ping_server: ({ address }) => (address === 'mc.example.net' ? { online: 31204, max: 200000, ms: 41, motd: 'Hi', version: '1.21' } : { error: 'offline' }),
  });
  await eventually(async () => (await page.locator('.jump-tile.server .jump-line').allTextContents()).every((t) => t !== 'Checking'), 'the pings');
  await screenshot(page, 'play-view');
  await context.close();
});
