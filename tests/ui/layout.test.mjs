// The layout at the window's default size (1200 by 760, the harness's
// viewport), measured: the play view fits without a scroll bar, a toast over
// a dialog leaves that dialog's buttons free, and the console over the
// instance dialog hides it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, heldAnswer, instance, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { openInstance } from './support/instance-folder.mjs';

const ui = useHost();

const ALEX = { uuid: 'a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1', name: 'Alex', selected: true };
const friend = (n) => ({ uuid: String(n).padStart(2, '0').repeat(16), name: `Friend ${n}`, online: true, version: 'Fabric 1.21.4', server: '' });

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const rectOf = (locator) => locator.evaluate((n) => {
  const r = n.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
});

// The friends box with nobody online (its one line) and with one friend.
const FRIENDS = [
  { name: 'nobody online', friends: [{ ...friend(1), online: false }], shown: '#friends-none' },
  { name: 'one friend online', friends: [friend(1)], shown: '#friends-online .friend' },
];
for (const c of FRIENDS) {
  test(`the play view fits the window with the friends box (${c.name}) and a row of instances`, async () => {
    const { page, context } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: {
        list_accounts: [ALEX], get_profile: { error: 'No skin here.' }, party_get: { now: 0, party: null, invites: [] },
        friends_get: { friends: c.friends, incoming: [], outgoing: [] },
        list_instances: ['Sky', 'Pine', 'Oak', 'Elm'].map((id) => instance(id)),
      },
    });
    await page.locator(c.shown).waitFor();
    await eventually(async () => (await page.locator('#cards .card').count()) === 5, 'four cards and "New instance"');
    const view = await page.locator('#view-play').evaluate((n) => ({ scroll: n.scrollHeight, client: n.clientHeight }));
    assert.ok(view.scroll <= view.client, `the play view is ${view.scroll - view.client} px too tall`);
    await context.close();
  });
}

const SODIUM = { file: 'sodium.jar', kind: 'mod', enabled: true, title: 'Sodium', icon: '', version: '2.0.0', source: 'modrinth',
  project: 'AANobbMI', description: '', authors: '' };
// Enough versions for the dialog's tallest form, and some that do not fit,
// so the foot holds both its buttons.
const VERSIONS = {
  versions: Array.from({ length: 33 }, (_, i) => ({ id: `v${i}`, number: `1.${i}.0`, channel: 'release',
    date: '2026-02-10T00:00:00Z', games: i < 30 ? '1.20.1' : '1.21.4', fits: i < 30, installed: false })),
  suggested: 'v0',
  reason: 'You have the newest full release for Minecraft 1.20.1 with Fabric.',
};

// The toast of an install that ends after the dialog was opened again stays
// over the open dialog.
test('a toast over the versions dialog leaves its buttons free', async () => {
  const install = heldAnswer();
  const { page, context, callsOf } = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: {
      list_accounts: [], list_instances: [instance('alpha', { version: '1.20.1' })], list_mods: [SODIUM],
      search_mods: { hits: [], total: 0 }, check_updates: [], mod_versions: VERSIONS, install_mod: install.answer,
    },
  });
  const openVersions = async () => {
    await page.click('.item[data-file="sodium.jar"] .item-versions');
    await page.locator('#versions .version').first().waitFor();
  };
  await page.click('.section[data-view="mods"]');
  await page.click('#mods-tabs [data-tab="installed"]');
  await openVersions();
  await page.click('#versions .version[data-id="v1"] .version-install');
  await eventually(() => install.seen === 1, 'the install asked');
  await page.keyboard.press('Escape');
  await openVersions();
  install.release(['sodium-1.jar']);
  await eventually(async () => (await toastTexts(page)).length === 1, 'the toast');
  assert.deepEqual(await toastTexts(page), ['Sodium 1.1.0 is installed.']);
  await waitCalls(callsOf, 'mod_versions', 2);
  assert.equal(await page.locator('#versions').isVisible(), true);
  assert.equal(await page.locator('#versions #toasts').count(), 1, 'the toast box lives in the dialog');

  // Measured where it comes to rest, once it has slid in.
  await page.locator('.toast').evaluate((n) => Promise.all(n.getAnimations().map((a) => a.finished)));
  const toast = await rectOf(page.locator('.toast'));
  // Each button as far as it shows: the list's rows are cut at the list's edge.
  const buttons = await page.locator('#versions button:visible').evaluateAll((nodes) => nodes.map((n) => {
    const r = n.getBoundingClientRect();
    const frame = n.closest('.versions-list')?.getBoundingClientRect() || { top: -Infinity, bottom: Infinity };
    return { text: n.textContent, left: r.left, top: Math.max(r.top, frame.top), right: r.right, bottom: Math.min(r.bottom, frame.bottom) };
  }).filter((b) => b.top < b.bottom));
  assert.deepEqual(buttons.filter((b) => !b.text.startsWith('Install')).map((b) => b.text),
    ['Show 3 versions for other Minecraft versions', 'Close']);
  for (const button of buttons) assert.ok(!overlaps(toast, button), `the toast covers "${button.text}"`);
  // The toast itself stays on top, above the dialog's backdrop.
  assert.equal(await page.evaluate(() => {
    const r = document.querySelector('.toast').getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.toast') !== null;
  }), true);
  await context.close();
});

test('the console over the instance dialog hides it', async () => {
  const { page, context } = await openInstance(ui, 'alpha', {
    list_instances: [instance('alpha', { name: 'Alpha' })], list_mods: [], list_datapacks: [],
    preflight: { problems: [] }, launch_instance: null,
  });
  await page.click('#instance-play');
  await page.locator('#console[open]').waitFor();
  await textIs(page, '#console-instance', 'Alpha');

  const under = await rectOf(page.locator('#instance'));
  const over = await rectOf(page.locator('#console'));
  assert.ok(over.left <= under.left && over.top <= under.top && over.right >= under.right && over.bottom >= under.bottom,
    `the console ${JSON.stringify(over)} leaves some of the dialog ${JSON.stringify(under)} out`);
  // The dialog's header and its buttons lie under the console's own box.
  for (const id of ['instance-name', 'instance-play', 'instance-close']) {
    const hit = await page.evaluate((name) => {
      const r = document.getElementById(name).getBoundingClientRect();
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return at ? at.closest('dialog')?.id || at.tagName : null;
    }, id);
    assert.equal(hit, 'console', id);
  }
  // Nothing of the dialog reads through: the same spot looks the same without it.
  const clip = { x: under.left, y: under.top, width: under.right - under.left, height: under.bottom - under.top };
  await screenshot(page, 'console-over-instance');
  const withDialog = await page.screenshot({ clip });
  await page.evaluate(() => document.getElementById('instance').close());
  const without = await page.screenshot({ clip });
  assert.ok(withDialog.equals(without), 'the instance dialog shows through the console');
  await context.close();
});
