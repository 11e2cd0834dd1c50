// The crash dialog after a game ends with an error: the explanation's texts
// and its four kinds of button; "Switch off ... and play" toasts and plays
// only once toggle_mod worked; no explanation gives the toast with the code.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, instance, screenshot, settingsWith, toastTexts, useHost } from './support/harness.mjs';

const ui = useHost();
const MARKUP = '<img src=x onerror=alert(1)>';

// A crash_report answer as the analysis gives it for two mods that clash.
const CLASH = {
  title: 'Two mods clash',
  detail: 'Sodium and Iris change the same part of the game, and Minecraft stopped while loading them.',
  culprits: [{ file: 'sodium-0.5.13.jar', name: 'Sodium' }, { file: 'iris-1.6.4.jar', name: 'Iris' }],
  fix: '',
};
// Both came from the catalogue, which the versions dialog needs.
const MODS = CLASH.culprits.map((c, i) => ({
  file: c.file, kind: 'mod', enabled: true, title: c.name, icon: '', version: '1.0', source: 'modrinth',
  project: `p${i}`, description: '', authors: '',
}));

async function crashed(report, fakes = {}, code = 1) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: {
      list_accounts: [], list_instances: () => [instance('alpha', { name: 'Alpha' })], crash_report: report,
      list_mods: MODS, get_settings: settingsWith(ui.host, { preflight: false }), launch_instance: null, ...fakes,
    },
  });
  await ui.host.emit('game', { id: 'alpha', running: false, code, forced: false });
  return opened;
}

const buttonTexts = (page) => page.locator('#crash-fixes button').allTextContents();

describe('the crash dialog', () => {
  const fixes = [
    { fix: 'memory', settings: true },
    { fix: 'java', settings: true },
    { fix: 'driver', settings: false },
    { fix: '', settings: false },
  ];
  for (const f of fixes) {
    test(`for a culprit answer with fix "${f.fix}"`, async () => {
      const { page, context, callsOf } = await crashed({ ...CLASH, fix: f.fix });
      await page.locator('#crash').waitFor();
      assert.deepEqual(callsOf('crash_report').map((c) => c.args), [{ id: 'alpha' }]);
      assert.equal(await page.locator('#crash-title').textContent(), 'Alpha crashed');
      assert.equal(await page.locator('#crash-heading').textContent(), CLASH.title);
      assert.equal(await page.locator('#crash-detail').textContent(), CLASH.detail);
      assert.deepEqual(await buttonTexts(page), [
        'Switch off Sodium and play', 'Switch off Iris and play', 'Pick another version of Sodium', 'Pick another version of Iris',
        ...(f.settings ? ['Open Settings'] : [])]);
      assert.equal(await page.locator('#crash-console').textContent(), 'Console');
      if (f.fix === 'memory') await screenshot(page, 'crash-dialog');
      await context.close();
    });
  }

  test('"Switch off ... and play" switches the mod off, says so and plays', async () => {
    const { page, context, callsOf } = await crashed(CLASH, { toggle_mod: null });
    await page.click('#crash-fixes button:text("Switch off Iris and play")');
    await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
    assert.deepEqual(callsOf('toggle_mod').map((c) => c.args), [{ instance: 'alpha', kind: 'mod', file: 'iris-1.6.4.jar' }]);
    assert.deepEqual(callsOf('launch_instance')[0].args, { id: 'alpha', quick: null });
    assert.deepEqual(await toastTexts(page), ['Iris is off. Switch it back on any time under Content.']);
    assert.equal(await page.locator('#crash').isVisible(), false);
    await context.close();
  });

  test('a switch that fails neither toasts its success nor plays', async () => {
    const { page, context, callsOf } = await crashed(CLASH, { toggle_mod: { error: 'Close Minecraft to change mods.' } });
    await page.click('#crash-fixes button:text("Switch off Sodium and play")');
    await page.locator('.toast.bad').waitFor();
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.deepEqual(await toastTexts(page), ['Close Minecraft to change mods.']);
    assert.equal(callsOf('launch_instance').length + callsOf('preflight').length, 0);
    await context.close();
  });

  test('"Open Settings" and "Console" take the player there', async () => {
    const { page, context } = await crashed({ ...CLASH, culprits: [], fix: 'java' }, { get_game_log: ['java.lang.UnsupportedClassVersionError'] });
    await page.click('#crash-fixes button:text("Open Settings")');
    assert.equal(await page.locator('#crash').isVisible(), false);
    assert.equal(await page.locator('#view-settings').isVisible(), true);
    await ui.host.emit('game', { id: 'alpha', running: false, code: 1, forced: false });
    await page.locator('#crash').waitFor();
    await page.click('#crash-console');
    await page.locator('#console').waitFor();
    assert.equal(await page.locator('#console-instance').textContent(), 'Alpha');
    await context.close();
  });

  test('outside texts show as text', async () => {
    let alerted = false;
    const { page, context } = await crashed({ title: MARKUP, detail: MARKUP, culprits: [{ file: 'x.jar', name: MARKUP }], fix: '' });
    page.on('dialog', (dialog) => { alerted = true; dialog.dismiss(); });
    await page.locator('#crash').waitFor();
    assert.equal(await page.locator('#crash-heading').textContent(), MARKUP);
    assert.deepEqual(await buttonTexts(page), [`Switch off ${MARKUP} and play`]);
    assert.equal(await page.locator('#crash img').count(), 0);
    assert.equal(alerted, false);
    await context.close();
  });
});

describe('no explanation', () => {
  const answers = [
    { name: 'null', report: null },
    { name: 'an error', report: { error: 'The logs could not be read.' } },
  ];
  for (const a of answers) {
    test(`${a.name} gives the toast with the code and "Console"`, async () => {
      const { page, context } = await crashed(a.report, {}, 137);
      await page.locator('.toast.bad').waitFor();
      assert.deepEqual(await toastTexts(page), ['Minecraft closed with an error (code 137).']);
      assert.equal(await page.locator('#crash').isVisible(), false);
      await page.click('.toast .toast-action:text("Console")');
      await page.locator('#console').waitFor();
      await context.close();
    });
  }
});
