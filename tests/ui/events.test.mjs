// The backend's events through the host: the status bar and its busy marks,
// unknown instances, games starting and ending; toasts and fail's buttons.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, instance, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

// A page whose instance list is `list` (a getter, so a test can change it).
async function pageWith(list, fakes = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_instances: () => list(), list_accounts: [], ...fakes },
  });
  return opened;
}

async function statusIs(page, text) {
  await page.waitForFunction((want) => document.getElementById('status-text').textContent === want, text, { timeout: 5000 })
    .catch(async () => assert.equal(await page.locator('#status-text').textContent(), text));
}

describe('the status bar', () => {
  test('follows progress with thousands separators; the instance busy last shows; clearing stages end the mark', async () => {
    const list = [instance('alpha', { name: 'Alpha' }), instance('beta', { name: 'Beta' })];
    const { page, context } = await pageWith(() => list);
    await statusIs(page, 'Ready');

    await ui.host.emit('progress', { id: 'alpha', stage: 'Downloading libraries', done: 1234, total: 56789 });
    await statusIs(page, 'Alpha: Downloading libraries   1,234 / 56,789');
    const track = page.locator('#status-track');
    assert.match(await track.getAttribute('class'), /\bbusy\b/);
    assert.doesNotMatch(await track.getAttribute('class'), /indeterminate/);
    const width = await page.locator('#status-fill').evaluate((n) => parseFloat(n.style.width));
    assert.ok(Math.abs(width - (1234 / 56789) * 100) < 0.01, `fill ${width}`);

    await ui.host.emit('progress', { id: 'beta', stage: 'Getting ready', done: 0, total: 0 });
    await statusIs(page, 'Beta: Getting ready');
    assert.match(await track.getAttribute('class'), /indeterminate/);

    // Alpha's stage changes, but Beta became busy last and keeps the bar.
    await ui.host.emit('progress', { id: 'alpha', stage: 'Downloading assets', done: 1000000, total: 1000000 });
    await ui.host.emit('progress', { id: 'beta', stage: 'Ready', done: 0, total: 0 });
    await statusIs(page, 'Alpha: Downloading assets   1,000,000 / 1,000,000');
    await ui.host.emit('progress', { id: 'alpha', stage: 'Stopped', done: 0, total: 0 });
    await statusIs(page, 'Ready');
    assert.doesNotMatch(await track.getAttribute('class'), /busy/);
    await context.close();
  });

  for (const stage of ['Ready', 'Stopped', 'Playing']) {
    test(`"${stage}" clears the busy mark`, async () => {
      const { page, context } = await pageWith(() => [instance('alpha', { name: 'Alpha' })]);
      await ui.host.emit('progress', { id: 'alpha', stage: 'Checking the mods', done: 0, total: 0 });
      await statusIs(page, 'Alpha: Checking the mods');
      await ui.host.emit('progress', { id: 'alpha', stage, done: 0, total: 0 });
      await statusIs(page, 'Ready');
      await context.close();
    });
  }

  test('an unknown id fetches the list once while that fetch runs, then shows the name', async () => {
    let list = [instance('alpha', { name: 'Alpha' })];
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    let holding = false;
    let answered = 0;
    const { page, context, callsOf } = await pageWith(async () => {
      if (holding) await held;
      answered += 1;
      return list;
    });
    // The page's own start-up fetches must be over, or the unknown id would join one of them.
    await eventually(() => answered === callsOf('list_instances').length, 'the start-up fetches');
    await new Promise((resolve) => setTimeout(resolve, 100));
    const before = callsOf('list_instances').length;
    holding = true;
    await ui.host.emit('progress', { id: 'from-pack', stage: 'Installing the modpack', done: 3, total: 40 });
    await ui.host.emit('progress', { id: 'from-pack', stage: 'Installing the modpack', done: 16, total: 40 });
    await statusIs(page, 'from-pack: Installing the modpack   16 / 40');
    await waitCalls(callsOf, 'list_instances', before + 1);
    assert.equal(callsOf('list_instances').length, before + 1);
    list = [...list, instance('from-pack', { name: 'Big Pack' })];
    holding = false;
    release();
    await statusIs(page, 'Big Pack: Installing the modpack   16 / 40');
    await context.close();
  });
});

describe('games', () => {
  test('a running game shows in the status bar until it ends', async () => {
    let running = true;
    const { page, context } = await pageWith(() => [
      instance('alpha', { name: 'Alpha', running }), instance('beta', { name: 'Beta', running: true })]);
    await page.waitForFunction(() => !document.getElementById('status-playing').hidden);
    assert.equal(await page.locator('#status-playing').textContent(), 'Playing Alpha, Beta');
    assert.equal(await page.locator('#version').isVisible(), false);
    running = false;
    await ui.host.emit('game', { id: 'alpha', running: false, code: 0, forced: false });
    await page.waitForFunction(() => document.getElementById('status-playing-names').textContent === 'Beta');
    await context.close();
  });

  const ends = [
    { code: 1, forced: false, explained: true },
    { code: 1, forced: true, explained: false },
    { code: 0, forced: false, explained: false },
  ];
  for (const end of ends) {
    test(`a game ending with code ${end.code}${end.forced ? ', forced' : ''} ${end.explained ? 'asks' : 'does not ask'} for the explanation`, async () => {
      const { page, context, callsOf } = await pageWith(() => [instance('alpha', { name: 'Alpha' })]);
      const listed = callsOf('list_instances').length;
      await ui.host.emit('game', { id: 'alpha', running: false, code: end.code, forced: end.forced });
      // The list is always fetched again.
      await assertEventually(() => callsOf('list_instances').length === listed + 1);
      if (end.explained) {
        // No explanation (the instance exists only in the page): the toast with "Console".
        await page.locator('.toast.bad').waitFor();
        assert.deepEqual(await toastTexts(page), ['Minecraft closed with an error (code 1).']);
        await page.click('.toast .toast-action:text("Console")');
        await page.locator('#console').waitFor();
        assert.equal(await page.locator('#console-instance').textContent(), 'Alpha');
      } else {
        await page.waitForTimeout(200);
        assert.equal(callsOf('crash_report').length, 0);
        assert.deepEqual(await toastTexts(page), []);
      }
      await context.close();
    });
  }

  test('a crash with a known cause opens the explanation', async () => {
    const { page, context } = await pageWith(() => [instance('alpha', { name: 'Alpha' })], {
      crash_report: { title: 'Out of memory', detail: 'The game ran out of memory.', culprits: [], fix: 'memory' },
    });
    await ui.host.emit('game', { id: 'alpha', running: false, code: 137, forced: false });
    await page.locator('#crash').waitFor();
    assert.equal(await page.locator('#crash-title').textContent(), 'Alpha crashed');
    assert.equal(await page.locator('#crash-heading').textContent(), 'Out of memory');
    await context.close();
  });
});

async function assertEventually(check, timeout = 3000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) assert.fail('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

describe('toasts', () => {
  const durations = [
    { kind: 'bad', how: 'a failed command', stays: 7000 },
    { kind: 'good', how: 'an update check from the button', stays: 4200 },
  ];
  for (const d of durations) {
    test(`a ${d.kind} toast stays ${d.stays} ms, then fades for 400 ms`, async () => {
      const { page, context } = await pageWith(() => [], { open_data_folder: { error: "Couldn't open the folder." } });
      await page.click('.section[data-view="settings"]');
      await page.click(d.kind === 'bad' ? '#open-data-folder' : '#update-button');
      const item = page.locator(`.toast.${d.kind}`);
      await item.waitFor();
      assert.equal(await item.getAttribute('role'), d.kind === 'bad' ? 'alert' : 'status');
      await page.clock.runFor(d.stays - 1);
      assert.doesNotMatch(await item.getAttribute('class'), /leaving/);
      await page.clock.runFor(1);
      assert.match(await item.getAttribute('class'), /leaving/);
      await page.clock.runFor(399);
      assert.equal(await item.count(), 1);
      await page.clock.runFor(1);
      assert.equal(await item.count(), 0);
      await context.close();
    });
  }

  const sentences = [
    { text: "Java isn't set up. Pick one in Settings.", button: 'Settings' },
    { text: 'Sign in again: your Microsoft account has expired.', button: 'Accounts' },
    { text: 'Account token rejected.', button: 'Accounts' },
    { text: 'Open Settings to fix this account.', button: 'Settings' },
    { text: "Couldn't open the folder.", button: null },
    // A pack's title, an address and a server's reason are not the launcher's words.
    { text: "Couldn't download the modpack Settings Pack: https://cdn.example.net/Settings.mrpack (HTTP 404 Not Found)", button: null },
    { text: "Couldn't download the modpack My account: https://cdn.example.net/a.mrpack (HTTP 403 Account suspended)", button: null },
  ];
  for (const s of sentences) {
    test(`fail shows "${s.text}" unchanged ${s.button ? `with "${s.button}"` : 'without a button'}`, async () => {
      const { page, context } = await pageWith(() => [], { open_data_folder: { error: s.text } });
      await page.click('.section[data-view="settings"]');
      await page.click('#open-data-folder');
      await page.locator('.toast.bad').waitFor();
      assert.deepEqual(await toastTexts(page), [s.text]);
      const actions = await page.locator('.toast .toast-action').allTextContents();
      assert.deepEqual(actions, s.button ? [s.button] : []);
      if (s.button) {
        await page.click('.section[data-view="play"]');
        await page.click('.toast .toast-action');
        assert.equal(await page.locator('.toast').count(), 0, 'the button removes the toast');
        if (s.button === 'Settings') assert.equal(await page.locator('#view-settings').isVisible(), true);
        else assert.equal(await page.locator('#account-menu').isVisible(), true);
      }
      await context.close();
    });
  }

  test('inside an open dialog the toast box lives in it, so its button works above the backdrop', async () => {
    const { page, context } = await pageWith(() => [instance('alpha', { name: 'Alpha' })], {
      open_instance_folder: { error: 'The logs folder is missing. Check Settings.' },
    });
    await page.click('#hero-console');
    await page.click('#console-folder');
    await page.locator('#console .toast.bad').waitFor();
    await page.click('#console .toast-action');
    assert.equal(await page.locator('#view-settings').isVisible(), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#console').isVisible(), false);
    await context.close();
  });
});
