// "Jump back in": worlds only where quick play into a world works, four of
// each at most, every shown server pinged, tiles that start Play into them,
// and outside names as text. recents and ping_server are stood in for: the
// row's rules are the page's, and a ping must not leave the machine.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { START_TIME, eventually, heldAnswer, instance, screenshot, settingsWith, useHost } from './support/harness.mjs';

const ui = useHost();
const NOW = START_TIME / 1000;
const MARKUP = '<img src=x onerror=alert(1)>';
const DOT = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8v5ahHgAGJgJYbf1LJgAAAABJRU5ErkJggg==';

const worlds = (n) => Array.from({ length: n }, (_, i) => ({ id: `World ${i + 1}`, icon: '', modified: NOW - i * 600, packs: 0 }));
const servers = (n) => Array.from({ length: n }, (_, i) => ({ name: `Server ${i + 1}`, address: `s${i + 1}.example.net`, icon: '' }));
const ONLINE = { online: 12, max: 100, ms: 34, motd: 'Welcome', version: '1.20.1' };

function openWith(list, fakes = {}, storage = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off', ...storage },
    fakes: {
      list_accounts: [], list_instances: typeof list === 'function' ? list : () => list, ping_server: ONLINE,
      recents: { worlds: worlds(2), servers: servers(2) }, ...fakes,
    },
  });
}

const names = (page, kind) => page.locator(`.jump-tile.${kind} .jump-name`).allTextContents();
const lines = (page, kind) => page.locator(`.jump-tile.${kind} .jump-line`).allTextContents();

async function rowShown(page) {
  await page.locator('#jump').waitFor();
}

describe('which tiles show', () => {
  const versions = [
    { version: '1.19.4', worlds: false },
    { version: '1.20.1', worlds: true },
    { version: '24w14a', worlds: true },
    { version: 'b1.7.3', worlds: false },
  ];
  for (const v of versions) {
    test(`for ${v.version}: servers${v.worlds ? ' and worlds' : ', no worlds'}`, async () => {
      const { page, context, callsOf } = await openWith([instance('a', { version: v.version })]);
      await rowShown(page);
      assert.deepEqual(callsOf('recents').map((c) => c.args), [{ instance: 'a' }]);
      assert.deepEqual(await names(page, 'world'), v.worlds ? ['World 1', 'World 2'] : []);
      assert.deepEqual(await names(page, 'server'), ['Server 1', 'Server 2']);
      await context.close();
    });
  }

  test('four worlds and four servers of six; only those four are pinged, each with its own line', async () => {
    const pings = { 's1.example.net': ONLINE, 's2.example.net': { error: 'Could not reach s2.example.net' }, 's4.example.net': { ...ONLINE, online: 0, ms: 180 } };
    const slow = heldAnswer();
    const { page, context, callsOf } = await openWith([instance('a', { version: '1.20.1' })], {
      recents: { worlds: worlds(6), servers: servers(6) },
      ping_server: ({ address }) => (address === 's3.example.net' ? slow.answer() : pings[address]),
    });
    await rowShown(page);
    assert.deepEqual(await names(page, 'world'), ['World 1', 'World 2', 'World 3', 'World 4']);
    assert.deepEqual(await names(page, 'server'), ['Server 1', 'Server 2', 'Server 3', 'Server 4']);
    const want = ['12 online · 34 ms', 'Offline right now', 'Checking', '0 online · 180 ms'];
    await eventually(async () => JSON.stringify(await lines(page, 'server')) === JSON.stringify(want), 'the ping lines');
    assert.deepEqual(callsOf('ping_server').map((c) => c.args.address).sort(),
      ['s1.example.net', 's2.example.net', 's3.example.net', 's4.example.net']);
    await screenshot(page, 'jump-back-in');
    slow.release(ONLINE);
    await context.close();
  });

  const hidden = [
    { name: 'recents fails', fakes: { recents: { error: 'Could not read the saves folder.' } }, asked: true },
    { name: 'there is nothing to show', fakes: { recents: { worlds: [], servers: [] } }, asked: true },
    { name: 'the worlds cannot be joined and there are no servers', fakes: { recents: { worlds: worlds(3), servers: [] } }, version: '1.16.5', asked: true },
    { name: 'the instance is a development instance', fakes: {}, dev: '/home/me/client', asked: false },
  ];
  for (const h of hidden) {
    test(`the row hides when ${h.name}`, async () => {
      const { page, context, callsOf } = await openWith([instance('a', { version: h.version || '1.20.1', dev: h.dev || '' })], h.fakes);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.equal(await page.locator('#jump').isVisible(), false);
      assert.equal(callsOf('recents').length, h.asked ? 1 : 0);
      assert.equal(await page.locator('.toast').count(), 0, 'a decorating read fails quietly');
      await context.close();
    });
  }
});

test('outside names and icons: text nodes only, and only our kinds of picture address', async () => {
  let alerted = false;
  const { page, context } = await openWith([instance('a', { version: '1.20.1' })], {
    recents: {
      worlds: [{ id: MARKUP, icon: DOT, modified: NOW, packs: 0 }],
      servers: [{ name: MARKUP, address: 'x.example.net', icon: 'http://x.example.net/icon.png' }, { name: '', address: 'bare.example.net', icon: DOT }],
    },
  });
  page.on('dialog', (dialog) => { alerted = true; dialog.dismiss(); });
  await rowShown(page);
  assert.deepEqual(await names(page, 'world'), [MARKUP]);
  assert.deepEqual(await names(page, 'server'), [MARKUP, 'bare.example.net']);
  assert.equal(await page.locator('#jump img[src="x"]').count(), 0);
  assert.deepEqual(await page.locator('#jump img').evaluateAll((nodes) => nodes.map((n) => n.getAttribute('src'))), [DOT, DOT]);
  assert.deepEqual(await page.locator('#jump .initial').allTextContents(), ['<']);
  assert.equal(alerted, false);
  await context.close();
});

describe('the tiles', () => {
  const tiles = [
    { kind: 'world', quick: { world: 'World 1' } },
    { kind: 'server', quick: { server: 's1.example.net' } },
  ];
  for (const t of tiles) {
    test(`a ${t.kind} tile plays into it`, async () => {
      const { page, context, callsOf } = await openWith([instance('a', { version: '1.20.1' })], {
        launch_instance: null, get_settings: settingsWith(ui.host, { preflight: false }),
      });
      await rowShown(page);
      await page.locator(`.jump-tile.${t.kind}`).first().click();
      await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
      assert.deepEqual(callsOf('launch_instance')[0].args, { id: 'a', quick: t.quick });
      await context.close();
    });
  }

  const states = [
    { name: 'running', running: true, progress: null, prefetch: false, disabled: true },
    { name: 'busy', running: false, progress: 'Downloading game files', prefetch: false, disabled: true },
    { name: 'only being prefetched', running: false, progress: 'Downloading game files', prefetch: true, disabled: false },
    { name: 'idle', running: false, progress: null, prefetch: false, disabled: false },
  ];
  for (const s of states) {
    test(`are ${s.disabled ? 'disabled' : 'enabled'} while the instance is ${s.name}`, async () => {
      const { page, context } = await openWith([instance('a', { version: '1.20.1', running: s.running })],
        { install_instance: heldAnswer().answer });
      await rowShown(page);
      if (s.prefetch) await page.clock.runFor(4000);
      if (s.progress) await ui.host.emit('progress', { id: 'a', stage: s.progress, done: 1, total: 9 });
      const tile = page.locator('.jump-tile').first();
      await eventually(async () => (await tile.isDisabled()) === s.disabled, `disabled ${s.disabled}`);
      assert.equal(await page.locator('.jump-tile:disabled').count(), s.disabled ? 4 : 0);
      await context.close();
    });
  }
});

describe('reloading', () => {
  test('a game that ends reloads the row; one that starts does not', async () => {
    const { page, context, callsOf } = await openWith([instance('a', { version: '1.20.1' })]);
    await rowShown(page);
    await ui.host.emit('game', { id: 'a', running: true });
    await eventually(() => callsOf('list_instances').length === 2, 'the list after the start');
    assert.equal(callsOf('recents').length, 1);
    await ui.host.emit('game', { id: 'a', running: false, code: 0, forced: false });
    await eventually(() => callsOf('recents').length === 2, 'the row reloaded');
    await context.close();
  });

  test('another selected instance asks again, and a late answer for the first is not drawn', async () => {
    const first = heldAnswer();
    const { page, context, callsOf } = await openWith([instance('a', { version: '1.20.1' }), instance('b', { version: '1.20.1' })], {
      recents: ({ instance: id }) => (id === 'a' ? first.answer() : { worlds: [], servers: [{ name: 'B server', address: 'b.example.net', icon: '' }] }),
    });
    await page.click('.card[data-id="b"] .card-main');
    await rowShown(page);
    assert.deepEqual(await names(page, 'server'), ['B server']);
    first.release({ worlds: worlds(1), servers: servers(1) });
    await eventually(() => callsOf('ping_server').length >= 1, 'the ping');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.deepEqual(await names(page, 'server'), ['B server']);
    assert.deepEqual(await names(page, 'world'), []);
    assert.deepEqual(callsOf('ping_server').map((c) => c.args.address), ['b.example.net']);
    await context.close();
  });
});
