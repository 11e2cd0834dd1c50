// Play's road from the check to the launch: when no dialog shows, the marks
// it leaves in the busy map, a launch error, the console it opens, and the
// game's start and end on the main button.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, heldAnswer, instance, settingsWith, toastTexts, useHost } from './support/harness.mjs';

const ui = useHost();

function openWith(list, fakes = {}, storage = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off', ...storage },
    fakes: { list_accounts: [], list_instances: typeof list === 'function' ? list : () => list, ...fakes },
  });
}

const text = (page, selector) => page.locator(selector).textContent();

async function statusIs(page, want) {
  await eventually(async () => (await text(page, '#status-text')) === want, `status "${want}"`);
}

describe('Play', () => {
  const noDialog = [
    { name: 'with the check switched off', extra: {}, fakes: { get_settings: 'off' }, preflights: 0 },
    { name: 'for a development instance', extra: { dev: '/home/me/client' }, fakes: {}, preflights: 0 },
    { name: 'when the check fails', extra: {}, fakes: { preflight: { error: 'The mods folder could not be read.' } }, preflights: 1 },
    { name: 'when the check finds nothing', extra: {}, fakes: { preflight: { problems: [] } }, preflights: 1 },
  ];
  for (const c of noDialog) {
    test(`launches without a dialog ${c.name}`, async () => {
      const fakes = { launch_instance: null, ...c.fakes };
      if (fakes.get_settings === 'off') fakes.get_settings = settingsWith(ui.host, { preflight: false });
      const { page, context, callsOf } = await openWith([instance('alpha', { name: 'Alpha', ...c.extra })], fakes);
      await page.click('#hero-play');
      await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
      assert.deepEqual(callsOf('launch_instance')[0].args, { id: 'alpha', quick: null });
      assert.equal(callsOf('preflight').length, c.preflights);
      if (c.preflights) assert.deepEqual(callsOf('preflight')[0].args, { instance: 'alpha' });
      assert.equal(callsOf('list_mods').length, 0);
      assert.equal(await page.locator('#check').isVisible(), false);
      await context.close();
    });
  }

  test('marks the instance while it checks and while it gets ready, then fetches the list', async () => {
    const check = heldAnswer();
    const launch = heldAnswer();
    const { page, context, callsOf } = await openWith([instance('alpha', { name: 'Alpha' })], {
      preflight: check.answer, launch_instance: launch.answer,
    });
    const listed = callsOf('list_instances').length;
    await page.click('#hero-play');
    await statusIs(page, 'Alpha: Checking the mods');
    assert.equal(await text(page, '#hero-play'), 'Getting ready');
    assert.equal(await page.locator('#hero-play').isDisabled(), true);
    // A second press while it checks starts nothing more.
    await page.locator('#hero-play').click({ force: true });
    check.release({ problems: [] });
    await statusIs(page, 'Alpha: Getting ready');
    assert.equal(check.seen, 1);
    launch.release(null);
    await eventually(() => callsOf('list_instances').length === listed + 1, 'the list fetched again');
    assert.equal(launch.seen, 1);
    await context.close();
  });

  test('a launch error clears the mark and goes to fail', async () => {
    const { page, context, callsOf } = await openWith([instance('alpha', { name: 'Alpha' })], {
      preflight: { problems: [] }, launch_instance: { error: "Java isn't set up. Pick one in Settings." },
    });
    const listed = callsOf('list_instances').length;
    await page.click('#hero-play');
    await page.locator('.toast.bad').waitFor();
    assert.deepEqual(await toastTexts(page), ["Java isn't set up. Pick one in Settings."]);
    assert.deepEqual(await page.locator('.toast .toast-action').allTextContents(), ['Settings']);
    await statusIs(page, 'Ready');
    assert.equal(await text(page, '#hero-play'), 'Play');
    await eventually(() => callsOf('list_instances').length === listed + 1, 'the list fetched again');
    await context.close();
  });

  const consoles = [
    { name: 'opens emptied for the instance', storage: {}, opens: true },
    { name: 'stays shut when cv.console is "off"', storage: { 'cv.console': 'off' }, opens: false },
  ];
  for (const c of consoles) {
    test(`the console ${c.name}`, async () => {
      const { page, context, callsOf } = await openWith([instance('alpha', { name: 'Alpha' })],
        { preflight: { problems: [] }, launch_instance: null }, c.storage);
      await ui.host.emit('game-log', { id: 'alpha', lines: ['a line of the last game'], reset: true });
      await page.click('#hero-play');
      await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
      assert.equal(await page.locator('#console').isVisible(), c.opens);
      if (c.opens) {
        assert.equal(await text(page, '#console-instance'), 'Alpha');
        assert.equal(await page.locator('#console-lines .line').count(), 0);
        assert.equal(callsOf('get_game_log').length, 0);
      }
      await context.close();
    });
  }

  test('the game starting and ending turns the button to "Playing" and back', async () => {
    let running = false;
    const { page, context } = await openWith(() => [instance('alpha', { name: 'Alpha', running })]);
    running = true;
    await ui.host.emit('game', { id: 'alpha', running: true });
    await eventually(async () => (await text(page, '#hero-play')) === 'Playing', '"Playing"');
    running = false;
    await ui.host.emit('game', { id: 'alpha', running: false, code: 0, forced: false });
    await eventually(async () => (await text(page, '#hero-play')) === 'Play', '"Play"');
    assert.equal(await page.locator('#hero-stop').isVisible(), false);
    await context.close();
  });
});
