// Friends and a party against the Corvane service's fake, through the real
// commands: the host signs in with the sign-in fakes first, then the page
// adds and cancels a friend request and starts and ends a party for an
// instance without mods (so share_create needs no catalogue).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { textIs, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost({ services: true });

// Signed in once, through the host, before the first page opens.
let signedIn = null;
function signIn() {
  signedIn ??= (async () => {
    const code = await ui.host.call('login_start');
    ui.host.services.tokenAnswer('grant');
    await ui.host.call('login_poll', { deviceCode: code.device_code, interval: code.interval, expiresIn: code.expires_in });
  })();
  return signedIn;
}

async function openPage() {
  await signIn();
  return ui.open({ storage: { 'cv.intro': 'off', 'cv.console': 'off' }, fakes: { open_url: null } });
}

test('a friend request by name is listed under "Asked" and taken back', async () => {
  const { page, context, callsOf } = await openPage();
  await page.locator('#friends-box').waitFor();
  await textIs(page, '#friends-none', 'No friends online right now.');
  await page.click('#friends-open');
  await page.fill('#friends-name', ' Cleo ');
  await page.press('#friends-name', 'Enter');
  const asked = page.locator('.friends-group', { hasText: 'Asked' });
  await textIs(page, '.friends-group:nth-child(3) .friend-name', 'Cleo');
  assert.deepEqual(callsOf('friend_add').map((c) => c.args), [{ name: 'Cleo' }]);
  const uuid = await asked.locator('.friend').getAttribute('data-uuid');
  await asked.getByRole('button', { name: 'Cancel' }).click();
  assert.deepEqual((await waitCalls(callsOf, 'friend_remove', 1)).map((c) => c.args), [{ uuid }]);
  await asked.locator('.friend').waitFor({ state: 'detached' });
  await context.close();
});

test('a party is started from an instance, shown as led by this player, and ended', async () => {
  const made = await ui.host.call('create_instance', { name: 'Together', version: '1.20.1', loader: 'vanilla', loaderVersion: '' });
  const { page, context, callsOf } = await openPage();
  await page.locator('#friends-box').waitFor();
  await page.clock.runFor(1500);
  await page.waitForFunction(() => document.documentElement.dataset.partyPolls === '1');
  await page.click('#party-open');
  await page.fill('#party-name', 'Friday');
  await page.fill('#party-server', 'home.example.net');
  await page.getByRole('button', { name: 'Start a party' }).click();
  await textIs(page, '.party-label', 'Friday');
  const [share] = await waitCalls(callsOf, 'share_create', 1);
  assert.deepEqual(share.args, { instance: made.id });
  const [set] = await waitCalls(callsOf, 'party_set', 1);
  assert.equal(await page.evaluate((code) => localStorage.getItem(`cv.party.${code}`), set.args.share), made.id);
  assert.deepEqual({ ...set.args, share: undefined }, { create: true, label: 'Friday', share: undefined, server: 'home.example.net' });
  await textIs(page, '.party-server', 'home.example.net');
  await textIs(page, '.party-member-line', 'Leads');
  await page.getByRole('button', { name: 'End the party' }).click();
  await page.click('#confirm-yes');
  await waitCalls(callsOf, 'party_leave', 1);
  await page.getByRole('button', { name: 'Start a party' }).waitFor();
  await context.close();
});
