// The settings page against the real settings commands: the whole record
// saved 400 ms after the last change, "Saved", the memory slider's range.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openSettings, screenshot, toastTexts, useHost, waitLoaded } from './support/harness.mjs';

const ui = useHost();

const settingsPage = (fakes) => openSettings(ui, fakes);

async function waitCalls(callsOf, name, count) {
  for (let i = 0; i < 200 && callsOf(name).length < count; i += 1) await new Promise((r) => setTimeout(r, 15));
  return callsOf(name);
}

const DEFAULTS = {
  memory_mb: 4096, tuned_gc: true, minimize_on_launch: true, java_path: '', jvm_args: '', quiet_jei: true,
  client_everywhere: true, discord_status: true, prefetch: true, friends_presence: true, preflight: true, fast_gpu: true, tray: true,
};

describe('saving', () => {
  test('typing saves the whole record once, 400 ms after the last keystroke, texts trimmed; "Saved" for 1600 ms', async () => {
    await ui.host.call('save_settings', { settings: DEFAULTS });
    const { page, context, callsOf } = await settingsPage();
    await page.locator('#set-java_path').pressSequentially('  /opt/jdk/bin/java  ');
    await page.clock.runFor(399);
    await page.waitForTimeout(50);
    assert.equal(callsOf('save_settings').length, 0);
    await page.clock.runFor(1);
    const saves = await waitCalls(callsOf, 'save_settings', 1);
    assert.equal(saves.length, 1);
    assert.deepEqual(saves[0].args, { settings: { ...DEFAULTS, java_path: '/opt/jdk/bin/java' } });

    // The mark shows once the save has been answered; only then is the file written.
    const mark = page.locator('#saved-mark');
    await mark.waitFor();
    assert.equal(await mark.textContent(), 'Saved');
    assert.deepEqual(await ui.host.call('get_settings'), { ...DEFAULTS, java_path: '/opt/jdk/bin/java' });
    await page.clock.runFor(1599);
    assert.equal(await mark.isVisible(), true);
    await page.clock.runFor(1);
    assert.equal(await mark.isVisible(), false);
    await screenshot(page, 'settings');
    await context.close();
  });

  test('switches, the slider and the second field save together, and a reload shows what was saved', async () => {
    await ui.host.call('save_settings', { settings: DEFAULTS });
    const { page, context, callsOf } = await settingsPage();
    await page.click('#set-tray');
    await page.click('#set-discord_status');
    await page.locator('#set-memory').fill('6144');
    assert.equal(await page.locator('#memory-label').textContent(), '6 GB');
    await page.fill('#set-jvm_args', ' -Dfoo=bar ');
    await page.clock.runFor(400);
    const saves = await waitCalls(callsOf, 'save_settings', 1);
    assert.equal(saves.length, 1);
    const want = { ...DEFAULTS, tray: false, discord_status: false, memory_mb: 6144, jvm_args: '-Dfoo=bar' };
    assert.deepEqual(saves[0].args.settings, want);
    await page.locator('#saved-mark').waitFor();

    await page.reload();
    await waitLoaded(page);
    await page.click('.section[data-view="settings"]');
    assert.equal(await page.locator('#set-tray').isChecked(), false);
    assert.equal(await page.locator('#set-discord_status').isChecked(), false);
    assert.equal(await page.locator('#set-tuned_gc').isChecked(), true);
    assert.equal(await page.locator('#set-memory').inputValue(), '6144');
    assert.equal(await page.locator('#set-jvm_args').inputValue(), '-Dfoo=bar');
    await context.close();
  });

  test('a failed save goes to fail and the record stays as the player set it', async () => {
    await ui.host.call('save_settings', { settings: DEFAULTS });
    let refuse = true;
    const { page, context, callsOf } = await settingsPage({
      save_settings: async (args) => (refuse ? { error: 'Permission denied (os error 13)' } : ui.host.call('save_settings', args)),
    });
    await page.click('#set-prefetch');
    await page.clock.runFor(400);
    await page.locator('.toast.bad').waitFor();
    assert.deepEqual(await toastTexts(page), ['Permission denied (os error 13)']);
    assert.equal(await page.locator('#saved-mark').isVisible(), false);
    refuse = false;
    await page.fill('#set-java_path', 'java');
    await page.clock.runFor(400);
    const saves = await waitCalls(callsOf, 'save_settings', 2);
    assert.deepEqual(saves[1].args.settings, { ...DEFAULTS, prefetch: false, java_path: 'java' });
    await context.close();
  });
});

describe('the memory slider', () => {
  const cases = [
    { memory: 8192, max: '6144', note: ' This PC has 8 GB.' },
    { memory: 3000, max: '2048', note: ' This PC has 3 GB.' },
    { memory: 65536, max: '32768', note: ' This PC has 64 GB.' },
    { memory: 0, max: '16384', note: '' },
  ];
  for (const c of cases) {
    test(`on a machine with ${c.memory} MiB runs 1024 to ${c.max} in steps of 512`, async () => {
      const { page, context } = await settingsPage({ system_memory_mb: c.memory });
      const slider = page.locator('#set-memory');
      assert.deepEqual([await slider.getAttribute('min'), await slider.getAttribute('max'), await slider.getAttribute('step')],
        ['1024', c.max, '512']);
      const note = await page.locator('#memory-note').textContent();
      assert.ok(c.note ? note.endsWith(c.note) : !note.includes('This PC has'), note);
      await context.close();
    });
  }

  test("follows this machine's real memory", async () => {
    const memory = await ui.host.call('system_memory_mb');
    const { page, context } = await settingsPage();
    const want = Math.min(32768, Math.max(2048, Math.floor((memory - 2048) / 512) * 512));
    assert.equal(await page.locator('#set-memory').getAttribute('max'), String(want));
    await context.close();
  });
});

test("the console and opening switches live in local storage only", async () => {
  const { page, context, callsOf } = await settingsPage();
  // The page was opened with cv.intro "off".
  assert.equal(await page.locator('#set-console').isChecked(), true);
  assert.equal(await page.locator('#set-intro').isChecked(), false);
  await page.click('#set-console');
  await page.click('#set-intro');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('cv.console'), localStorage.getItem('cv.intro')]), ['off', 'on']);
  await page.click('#set-intro');
  assert.equal(await page.evaluate(() => localStorage.getItem('cv.intro')), 'off');
  await page.clock.runFor(1000);
  assert.equal(callsOf('save_settings').length, 0);
  await context.close();
});
