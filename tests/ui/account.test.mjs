// The account button and its menu: the face and name, switching, signing out
// after its confirmation. The account commands are answered in the page's place.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

const ALEX = { uuid: 'u-alex', name: 'Alex', selected: true };
const STEVE = { uuid: 'u-steve', name: 'Steve', selected: false };
const NO_ACCOUNT = 'No account yet. Minecraft needs the Microsoft account that owns Java Edition.';

function accountPage(accounts, fakes = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: accounts, get_profile: { error: 'No skin here.' }, ...fakes },
  });
}

async function menuTexts(page) {
  await page.click('#account-button');
  return page.locator('#account-menu').evaluate((menu) => Array.from(menu.querySelectorAll('.menu-account-name, .menu-account-note, .menu-note, button:not(.menu-account)'))
    .map((node) => node.textContent));
}

// A 64 by 64 skin picture made in a page of its own.
async function skinAddress() {
  const page = await ui.browser.newPage();
  const address = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const context = canvas.getContext('2d');
    context.fillStyle = '#3C8527';
    context.fillRect(0, 0, 64, 64);
    return canvas.toDataURL('image/png');
  });
  await page.close();
  return address;
}

describe('the account button and menu', () => {
  const cases = [
    { name: 'no account', accounts: [], button: 'Add an account', face: '', menu: [NO_ACCOUNT, 'Add account'] },
    { name: 'accounts, none selected', accounts: [{ ...ALEX, selected: false }], button: 'Not signed in', face: '',
      menu: ['Alex', 'Switch to this account', 'Sign out', 'Add account'] },
    { name: 'two accounts', accounts: [ALEX, STEVE], button: 'Alex', face: 'A',
      menu: ['Alex', 'Plays when you press Play', 'Sign out', 'Steve', 'Switch to this account', 'Sign out', 'Change skin', 'Add account'] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, context } = await accountPage(c.accounts);
      assert.equal(await page.locator('#account-name').textContent(), c.button);
      assert.equal(await page.locator('#account-face').textContent(), c.face);
      assert.deepEqual(await menuTexts(page), c.menu);
      if (c.accounts.length === 2) await screenshot(page, 'account-menu');
      await context.close();
    });
  }

  test('a name with markup shows as text', async () => {
    const name = '<img src=x onerror=alert(1)>';
    const { page, context } = await accountPage([{ uuid: 'u-x', name, selected: true }]);
    assert.equal(await page.locator('#account-name').textContent(), name);
    assert.equal(await page.locator('#account-menu img').count(), 0);
    await context.close();
  });
});

describe('switching', () => {
  test('select_account takes the answered list; the face starts again from the new initial', async () => {
    const skin = await skinAddress();
    const { page, context, callsOf } = await accountPage([ALEX, STEVE], {
      get_profile: (_args, calls) => (calls.some((c) => c.name === 'select_account') ? { error: 'No skin here.' } : { name: 'Alex', variant: 'classic', skin, capes: [] }),
      select_account: [{ ...ALEX, selected: false }, { ...STEVE, selected: true }],
    });
    await page.locator('#account-face canvas').waitFor();
    await page.click('#account-button');
    await page.locator('.menu-account', { hasText: 'Steve' }).click();
    assert.deepEqual((await waitCalls(callsOf, 'select_account', 1)).map((c) => c.args), [{ uuid: 'u-steve' }]);
    await page.waitForFunction(() => document.getElementById('account-name').textContent === 'Steve');
    assert.equal(await page.locator('#account-face canvas').count(), 0);
    assert.equal(await page.locator('#account-face').textContent(), 'S');
    assert.equal(callsOf('get_profile').length, 2);
    await context.close();
  });

  test('a failed switch goes to fail and keeps the list', async () => {
    const text = "That account isn't signed in any more.";
    const { page, context } = await accountPage([ALEX, STEVE], { select_account: { error: text } });
    await page.click('#account-button');
    await page.locator('.menu-account', { hasText: 'Steve' }).click();
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), [text]);
    assert.equal(await page.locator('.toast-action').textContent(), 'Accounts');
    assert.equal(await page.locator('#account-name').textContent(), 'Alex');
    await context.close();
  });
});

describe('signing out', () => {
  test('asks first; Cancel keeps the account, "Sign out" removes it and empties the menu', async () => {
    const { page, context, callsOf } = await accountPage([ALEX], { remove_account: [] });
    await page.click('#account-button');
    await page.getByRole('menuitem', { name: 'Sign out Alex' }).click();
    const confirm = page.locator('#confirm');
    await confirm.waitFor();
    assert.equal(await page.locator('#confirm-title').textContent(), 'Sign out Alex?');
    assert.equal(await page.locator('#confirm-body').textContent(), 'The launcher forgets this account. You can add it again any time.');
    assert.equal(await page.locator('#confirm-yes').textContent(), 'Sign out');
    await page.click('#confirm-no');
    await page.waitForTimeout(50);
    assert.equal(callsOf('remove_account').length, 0);

    await page.click('#account-button');
    await page.getByRole('menuitem', { name: 'Sign out Alex' }).click();
    await page.click('#confirm-yes');
    assert.deepEqual((await waitCalls(callsOf, 'remove_account', 1)).map((c) => c.args), [{ uuid: 'u-alex' }]);
    await page.waitForFunction(() => document.getElementById('account-name').textContent === 'Add an account');
    assert.equal(await page.locator('#account-face').textContent(), '');
    assert.deepEqual(await menuTexts(page), [NO_ACCOUNT, 'Add account']);
    await context.close();
  });
});
