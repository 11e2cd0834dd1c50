// Getting a new instance's game files in the background 4 s after start, and
// a Play that waits for it: started on "Ready" with its quick target, dropped
// on "Stopped" or when the call ends without the files.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { START_TIME, eventually, heldAnswer, instance, settingsWith, toastTexts, useHost } from './support/harness.mjs';

const ui = useHost();
const NOW = START_TIME / 1000;

function openWith(list, fakes = {}, storage = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off', ...storage },
    fakes: {
      list_accounts: [], list_instances: () => list, preflight: { problems: [] }, launch_instance: null,
      recents: { worlds: [], servers: [{ name: 'Lobby', address: 'play.example.net', icon: '' }] },
      ping_server: { error: 'offline' },
      ...fakes,
    },
  });
}

const text = (page, selector) => page.locator(selector).textContent();

describe('the prefetch 4 s after start', () => {
  const played = { last_played: NOW - 60 };
  const cases = [
    { name: 'a new instance', list: [instance('fresh')], want: 'fresh' },
    {
      name: 'the selected instance, not the first', list: [instance('old', played), instance('picked')],
      storage: { 'cv.selected': 'picked' }, want: 'picked',
    },
    { name: 'an installed instance', list: [instance('done', { profile: 'fabric-loader-0.16.10-1.21.4' })], want: null },
    { name: 'a played instance', list: [instance('played', played)], want: null },
    { name: 'a new instance that is not selected', list: [instance('old', played), instance('fresh')], want: null },
    { name: 'the setting off', list: [instance('fresh')], fakes: { get_settings: 'no prefetch' }, want: null },
    { name: 'settings that could not be read', list: [instance('fresh')], fakes: { get_settings: { error: 'No settings.' } }, want: null },
    { name: 'a development instance', list: [instance('dev', { dev: '/home/me/client' })], want: null },
    { name: 'another instance running', list: [instance('fresh'), instance('other', { ...played, running: true })], want: null },
    { name: 'a busy instance', list: [instance('fresh')], busy: 'fresh', want: null },
  ];
  for (const c of cases) {
    test(`${c.want ? 'prefetches' : 'leaves alone'} ${c.name}`, async () => {
      const fakes = { install_instance: heldAnswer().answer, ...c.fakes };
      if (fakes.get_settings === 'no prefetch') fakes.get_settings = settingsWith(ui.host, { prefetch: false });
      const { page, context, callsOf } = await openWith(c.list, fakes, c.storage);
      if (c.busy) {
        await ui.host.emit('progress', { id: c.busy, stage: 'Downloading game files', done: 1, total: 9 });
        await eventually(async () => (await text(page, '#status-text')) !== 'Ready', 'the busy mark');
      }
      await page.clock.runFor(3999);
      assert.equal(callsOf('install_instance').length, 0);
      await page.clock.runFor(1);
      if (c.want) {
        await eventually(() => callsOf('install_instance').length === 1, 'the prefetch');
        assert.deepEqual(callsOf('install_instance')[0].args, { id: c.want });
      } else {
        await new Promise((resolve) => setTimeout(resolve, 150));
        assert.equal(callsOf('install_instance').length, 0);
      }
      await context.close();
    });
  }
});

// A page whose new instance is being prefetched (its install held), with
// files downloading; Play is pressed from `where` (the hero or a server tile).
async function playDuringPrefetch(where, fakes = {}) {
  const install = heldAnswer();
  const opened = await openWith([instance('fresh', { name: 'Fresh' })], { install_instance: install.answer, ...fakes });
  const { page } = opened;
  await page.clock.runFor(4000);
  await eventually(() => install.seen === 1, 'the prefetch');
  await ui.host.emit('progress', { id: 'fresh', stage: 'Downloading game files', done: 16, total: 400 });
  await eventually(async () => (await text(page, '#status-text')) === 'Fresh: Downloading game files   16 / 400', 'the progress');
  // Prefetching is not "Getting ready": Play stays pressable, the tiles too.
  assert.equal(await text(page, '#hero-play'), 'Play');
  assert.equal(await page.locator('#hero-play').isDisabled(), false);
  if (where === 'tile') await page.click('.jump-tile.server');
  else await page.click('#hero-play');
  await eventually(async () => (await text(page, '#hero-play')) === 'Starting soon', '"Starting soon"');
  assert.deepEqual(await toastTexts(page), ['Starting as soon as the game files are in.']);
  assert.equal(opened.callsOf('preflight').length + opened.callsOf('launch_instance').length, 0);
  return { ...opened, install };
}

describe('Play while the files come in', () => {
  const starts = [
    { name: 'on "Ready", from the hero', where: 'hero', quick: null },
    { name: 'on "Ready", with the tile\'s quick target', where: 'tile', quick: { server: 'play.example.net' } },
  ];
  for (const s of starts) {
    test(`waits and starts ${s.name}`, async () => {
      const { page, context, callsOf } = await playDuringPrefetch(s.where);
      await ui.host.emit('progress', { id: 'fresh', stage: 'Ready', done: 0, total: 0 });
      await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
      assert.deepEqual(callsOf('launch_instance')[0].args, { id: 'fresh', quick: s.quick });
      assert.equal(callsOf('preflight').length, 1);
      assert.equal(callsOf('install_instance').length, 1);
      await context.close();
    });
  }

  test('a second Play while it waits keeps one waiting Play', async () => {
    const { page, context, callsOf, install } = await playDuringPrefetch('hero');
    await page.click('#hero-play');
    await ui.host.emit('progress', { id: 'fresh', stage: 'Ready', done: 0, total: 0 });
    install.release(null);
    await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(callsOf('launch_instance').length, 1);
    await context.close();
  });

  test('drops the waiting Play on "Stopped"', async () => {
    const { page, context, callsOf } = await playDuringPrefetch('hero');
    await ui.host.emit('progress', { id: 'fresh', stage: 'Stopped', done: 0, total: 0 });
    await eventually(async () => (await text(page, '#hero-play')) === 'Play', '"Play" again');
    await ui.host.emit('progress', { id: 'fresh', stage: 'Ready', done: 0, total: 0 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(callsOf('launch_instance').length + callsOf('preflight').length, 0);
    await context.close();
  });

  // Refused: the files that come in are another preparation's, and its
  // "Ready" must not start a game nobody expects.
  test('drops the waiting Play when the call ends in a refusal', async () => {
    const { page, context, callsOf, install } = await playDuringPrefetch('hero');
    install.release({ error: 'This instance is already getting ready.' });
    await eventually(async () => (await text(page, '#hero-play')) === 'Getting ready', 'the other preparation shown');
    await ui.host.emit('progress', { id: 'fresh', stage: 'Ready', done: 0, total: 0 });
    await eventually(async () => (await text(page, '#hero-play')) === 'Play', '"Play" again');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(callsOf('launch_instance').length + callsOf('preflight').length, 0);
    assert.deepEqual(await toastTexts(page), ['Starting as soon as the game files are in.']);
    await context.close();
  });

  test('an answer that comes before its "Ready" leaves the Play waiting for it', async () => {
    const { page, context, callsOf, install } = await playDuringPrefetch('hero');
    install.release(null);
    await eventually(async () => (await text(page, '#hero-play')) === 'Getting ready', 'the files still marked');
    assert.equal(callsOf('launch_instance').length, 0);
    await ui.host.emit('progress', { id: 'fresh', stage: 'Ready', done: 0, total: 0 });
    await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
    await context.close();
  });
});
