// Launcher updates: checks (timed and by the button), the download
// percentage from "update" events, the pill, installing and its confirmation.
// The host cannot offer a real signed update, so a ready update is answered in
// update_check's place; "update" events still go through the host.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { instance, openSettings, toastTexts, useHost } from './support/harness.mjs';

const SIX_HOURS = 6 * 60 * 60 * 1000;
const ui = useHost();

const updatesPage = (fakes) => openSettings(ui, fakes);

async function lineIs(page, text) {
  await page.waitForFunction((want) => document.getElementById('update-line').textContent === want, text, { timeout: 5000 })
    .catch(async () => assert.equal(await page.locator('#update-line').textContent(), text));
}

const READY = { version: '0.6.0', notes: 'Quicker start.' };

describe('checking', () => {
  test('the timed check at 3 s asks the real backend, says nothing but the row, and repeats every 6 hours', async () => {
    const { page, context, callsOf } = await updatesPage();
    await page.clock.runFor(2999);
    assert.equal(callsOf('update_check').length, 0);
    await page.clock.runFor(1);
    await lineIs(page, 'You have the newest version (v0.5.0).');
    assert.equal(callsOf('update_check').length, 1);
    assert.deepEqual(await toastTexts(page), []);
    await page.clock.runFor(SIX_HOURS);
    await page.waitForFunction(() => true);
    for (let i = 0; i < 100 && callsOf('update_check').length < 2; i += 1) await page.waitForTimeout(10);
    assert.equal(callsOf('update_check').length, 2);
    assert.equal(await page.locator('#update-pill').isVisible(), false);
    await context.close();
  });

  test('"Check now" toasts the answer', async () => {
    const { page, context } = await updatesPage();
    await page.click('#update-button');
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), ['The launcher is up to date.']);
    await context.close();
  });

  test('a ready update: download percentage, one check at a time, the pill, and no more timed checks', async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const { page, context, callsOf } = await updatesPage({ update_check: async () => { await held; return READY; } });
    await page.click('#update-button');
    await lineIs(page, 'Checking for a new version');
    await page.click('#update-button');
    await page.clock.runFor(3000); // the timed check finds one running
    await ui.host.emit('update', { version: '0.6.0', done: 0, total: 0 });
    await lineIs(page, 'Downloading the new version: 0%');
    await ui.host.emit('update', { version: '0.6.0', done: 4219, total: 10000 });
    await lineIs(page, 'Downloading the new version: 42%');
    assert.equal(callsOf('update_check').length, 1);
    release();
    await lineIs(page, 'Version 0.6.0 is downloaded and ready.');
    assert.equal(await page.locator('#update-button').textContent(), 'Restart to update');
    const pill = page.locator('#update-pill');
    assert.equal(await pill.isVisible(), true);
    assert.equal(await pill.getAttribute('title'), 'Version 0.6.0 is ready to install');
    assert.deepEqual(await toastTexts(page), ['Version 0.6.0 is ready. Press Update at the top right.']);
    await page.clock.runFor(SIX_HOURS);
    await page.waitForTimeout(100);
    assert.equal(callsOf('update_check').length, 1);
    await context.close();
  });

  const failures = [
    { byButton: false, toasts: [] },
    { byButton: true, toasts: ["Couldn't reach updates.corvane.net (timed out)"] },
  ];
  for (const f of failures) {
    test(`a failed ${f.byButton ? 'check from the button' : 'timed check'}`, async () => {
      const { page, context } = await updatesPage({ update_check: { error: "Couldn't reach updates.corvane.net (timed out)" } });
      if (f.byButton) await page.click('#update-button');
      else await page.clock.runFor(3000);
      await lineIs(page, "Couldn't reach the update server. It tries again next time the launcher opens.");
      await page.waitForTimeout(100);
      assert.deepEqual(await toastTexts(page), f.toasts);
      await context.close();
    });
  }
});

describe('installing', () => {
  test('the card shows, update_install follows 1400 ms later, and its failure forgets the update', async () => {
    const { page, context, callsOf } = await updatesPage({
      update_check: READY,
      update_install: { error: "Couldn't start the installer (Permission denied)." },
    });
    await page.click('#update-button');
    await page.locator('#update-pill').waitFor();
    await page.click('#update-pill');
    const card = page.locator('#updating');
    await card.waitFor();
    assert.equal(await page.locator('#updating-title').textContent(), 'Updating');
    assert.equal(await page.locator('#updating-version').textContent(), 'Version 0.6.0');
    assert.equal(await page.locator('#updating-notes').textContent(), 'Quicker start.');
    assert.match(await card.textContent(), /Installing\. The launcher reopens in a moment\./);
    await page.keyboard.press('Escape');
    assert.equal(await card.isVisible(), true, 'the card cannot be dismissed');
    await page.clock.runFor(1399);
    await page.waitForTimeout(50);
    assert.equal(callsOf('update_install').length, 0);
    await page.clock.runFor(1);
    await page.locator('.toast.bad').waitFor();
    assert.equal(callsOf('update_install').length, 1);
    assert.equal(await card.isVisible(), false);
    assert.equal(await page.locator('#update-pill').isVisible(), false);
    assert.equal(await page.locator('#update-button').textContent(), 'Check now');
    assert.deepEqual(await page.locator('.toast.bad .toast-text').allTextContents(), ["Couldn't start the installer (Permission denied)."]);
    await context.close();
  });

  test('while a game runs the confirmation must be answered with "Update now"', async () => {
    const { page, context, callsOf } = await updatesPage({
      update_check: READY,
      update_install: null,
      list_instances: [instance('alpha', { name: 'Alpha', running: true })],
    });
    await page.click('#update-button');
    await page.locator('#update-pill').waitFor();
    const confirm = page.locator('#confirm');
    const card = page.locator('#updating');

    const noes = [(p) => p.click('#confirm-no'), (p) => p.keyboard.press('Escape')];
    for (const no of noes) {
      await page.click('#update-pill');
      await confirm.waitFor();
      assert.equal(await page.locator('#confirm-title').textContent(), 'Update while playing?');
      assert.equal(await page.locator('#confirm-body').textContent(),
        "The game keeps running, but the launcher closes for a moment, so its console stops showing this game's output.");
      assert.deepEqual([await page.locator('#confirm-no').textContent(), await page.locator('#confirm-yes').textContent()], ['Cancel', 'Update now']);
      await no(page);
      assert.equal(await confirm.isVisible(), false);
      assert.equal(await card.isVisible(), false);
    }
    await page.click('#update-pill');
    await page.click('#confirm-yes');
    await card.waitFor();
    await page.clock.runFor(1400);
    for (let i = 0; i < 100 && callsOf('update_install').length < 1; i += 1) await page.waitForTimeout(10);
    assert.equal(callsOf('update_install').length, 1);
    await context.close();
  });
});
