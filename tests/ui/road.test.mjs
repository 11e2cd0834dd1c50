// The main road for real: the test host runs every command against the web
// services' fakes (sign-in, the game's servers with the stand-in game). Sign
// in, make an instance, press Play (while its files may still be coming in),
// watch it get ready and run, see it end, and sign out again. Only open_url is
// stood in for, so no browser opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, screenshot, useHost } from './support/harness.mjs';

const ui = useHost({ services: true });
const NO_ACCOUNT = 'No account yet. Minecraft needs the Microsoft account that owns Java Edition.';

const text = (page, selector) => page.locator(selector).textContent();

// Every text the status bar shows from now on.
async function recordStatus(page) {
  await page.evaluate(() => {
    const line = document.getElementById('status-text');
    window.cvSeenStatus = [line.textContent];
    new MutationObserver(() => window.cvSeenStatus.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
  return () => page.evaluate(() => window.cvSeenStatus);
}

test('sign in, make an instance, play it to its end, sign out', { timeout: 100000 }, async () => {
  // Nothing of the desktop around the game: no Discord, no tray, no hiding.
  const settings = await ui.host.call('get_settings');
  await ui.host.call('save_settings', {
    settings: { ...settings, discord_status: false, friends_presence: false, minimize_on_launch: false, tray: false, fast_gpu: false },
  });
  const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { open_url: null }, clock: false });
  assert.equal(await text(page, '#account-name'), 'Add an account');

  // Sign-in: the fake's code, then the fake grants and the chain names the player.
  await page.click('#account-button');
  await page.locator('#account-menu').getByRole('button', { name: 'Add account' }).click();
  await page.locator('#signin').waitFor();
  assert.equal(await text(page, '#signin-code'), 'ABCD-EFGH');
  assert.equal(await text(page, '#signin-address'), 'https://www.microsoft.com/link');
  await eventually(() => callsOf('login_poll').length === 1, 'the wait for the sign-in');
  ui.host.services.tokenAnswer('grant');
  await page.locator('#signin').waitFor({ state: 'hidden', timeout: 30000 });
  await eventually(async () => (await text(page, '#account-name')) === 'Steve', 'the account button to name Steve');

  // A new instance, made in the new-instance view from the fake's version list.
  await page.click('#cards .card-new');
  await page.locator('#view-new').waitFor();
  await page.locator('.version-card', { has: page.locator('.version-card-line', { hasText: /^1\.20$/ }) }).click();
  await page.locator('#new-loaders').getByRole('button', { name: 'Vanilla' }).click();
  await page.fill('#new-name', 'Tour');
  const seen = await recordStatus(page);
  await page.click('#new-create');
  await page.locator('#view-play').waitFor();
  await eventually(async () => (await text(page, '#hero-name')) === 'Tour', 'the new instance selected');
  const made = (await ui.host.call('list_instances')).find((i) => i.name === 'Tour');
  assert.ok(made, 'the instance was made');

  // Play: the status bar follows the real progress, the console the game.
  await page.click('#hero-play');
  await page.locator('#console').waitFor();
  await eventually(async () => {
    const lines = await page.locator('#console-lines .line').allTextContents();
    return lines.some((l) => l.includes('Plain line from the game')) && lines.some((l) => l.includes('Setting user: Steve'));
  }, "the stand-in game's lines", 60000);
  await eventually(async () => (await text(page, '.card[data-id="' + made.id + '"] .card-played')) === 'Played just now',
    'the card to say it was just played', 30000);
  await eventually(async () => (await text(page, '#hero-play')) === 'Play', 'Play back to idle');
  assert.equal(await page.locator('#hero-play').isDisabled(), false);
  assert.equal(await text(page, '#status-text'), 'Ready');
  const statuses = await seen();
  assert.ok(statuses.includes('Tour: Checking the mods'), statuses.join(' | '));
  assert.ok(statuses.some((s) => /^Tour: Downloading game files {3}\d+ \/ \d+$/.test(s)), statuses.join(' | '));
  assert.ok(statuses.includes('Tour: Starting Minecraft'), statuses.join(' | '));
  await page.click('#console-close');
  await screenshot(page, 'road-played');

  // Sign-out after its confirmation empties the menu again.
  await page.click('#account-button');
  await page.locator('#account-menu').getByRole('menuitem', { name: 'Sign out Steve' }).click();
  await page.locator('#confirm').waitFor();
  assert.equal(await text(page, '#confirm-title'), 'Sign out Steve?');
  await page.click('#confirm-yes');
  await eventually(async () => (await text(page, '#account-name')) === 'Add an account', 'the account button emptied');
  await page.click('#account-button');
  assert.equal(await text(page, '#account-menu .menu-note'), NO_ACCOUNT);
  await context.close();
});
