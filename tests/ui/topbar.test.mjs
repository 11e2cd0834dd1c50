// The top bar's controls and what opens from them, pressed as a player
// presses them: the pointer at the control's place, a real click. What opens
// from the bar must take the press wherever it lies over a view.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, useHost } from './support/harness.mjs';

const ui = useHost();

// The element the pointer finds at the centre of the locator's box (its id or
// its tag and class), then a real click there.
async function pressAt(page, locator) {
  await locator.waitFor({ state: 'visible' });
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const hit = await page.evaluate(([px, py]) => {
    const found = document.elementFromPoint(px, py);
    return found ? (found.id || `${found.tagName.toLowerCase()}.${found.className}`) : null;
  }, [x, y]);
  const inside = await locator.evaluate((node, [px, py]) => node.contains(document.elementFromPoint(px, py)), [x, y]);
  assert.ok(inside, `the press lands on ${hit}, not on the control`);
  await page.mouse.click(x, y);
}

async function callMade(callsOf, name) {
  for (let i = 0; i < 200 && callsOf(name).length === 0; i += 1) await new Promise((resolve) => setTimeout(resolve, 10));
  return callsOf(name).length;
}

describe('the account menu over the views', () => {
  const cases = [
    { name: 'no account yet, over the play view', accounts: [], view: 'play',
      note: 'No account yet. Minecraft needs the Microsoft account that owns Java Edition.' },
    { name: 'two accounts, over the settings view', view: 'settings', note: null,
      accounts: [{ uuid: 'u1', name: 'Steve', selected: true }, { uuid: 'u2', name: 'Alex', selected: false }] },
  ];
  for (const c of cases) {
    test(`"Add account" takes the press: ${c.name}`, async () => {
      const { page, context, callsOf } = await ui.open({
        storage: { 'cv.intro': 'off' },
        fakes: {
          list_accounts: c.accounts,
          select_account: ({ uuid }) => c.accounts.map((a) => ({ ...a, selected: a.uuid === uuid })),
          login_start: null,
          get_profile: null,
        },
      });
      if (c.view !== 'play') await pressAt(page, page.locator(`.section[data-view="${c.view}"]`));
      await pressAt(page, page.locator('#account-button'));
      const menu = page.locator('#account-menu');
      await menu.waitFor({ state: 'visible' });
      if (c.note) assert.equal(await menu.locator('.menu-note').textContent(), c.note);
      if (c.accounts.length) {
        // An account row lies over the view too: the other account is chosen.
        await pressAt(page, menu.locator('.menu-account', { hasText: 'Alex' }));
        assert.equal(await callMade(callsOf, 'select_account'), 1);
        assert.deepEqual(callsOf('select_account')[0].args, { uuid: 'u2' });
        await page.locator('#account-name', { hasText: 'Alex' }).waitFor();
      }
      await screenshot(page, `topbar-menu-${c.view}`);
      await pressAt(page, menu.getByRole('button', { name: 'Add account' }));
      assert.equal(await callMade(callsOf, 'login_start'), 1);
      assert.equal(await menu.isVisible(), false);
      await context.close();
    });
  }

  test('a press on the view beside the open menu still closes it', async () => {
    const { page, context, callsOf } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] } });
    await pressAt(page, page.locator('#account-button'));
    await page.locator('#account-menu').waitFor({ state: 'visible' });
    await page.mouse.click(300, 400);
    assert.equal(await page.locator('#account-menu').isVisible(), false);
    assert.equal(callsOf('login_start').length, 0);
    await context.close();
  });
});

describe('the other controls of the bar', () => {
  test('the Find button takes the press at its place', async () => {
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [] } });
    await page.evaluate(() => {
      window.__pressed = [];
      document.addEventListener('click', (event) => window.__pressed.push(event.target.closest('button')?.id || null), true);
    });
    await pressAt(page, page.locator('#find-button'));
    assert.deepEqual(await page.evaluate(() => window.__pressed), ['find-button']);
    await context.close();
  });

  test('the Update pill takes the press and installs', async () => {
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: { list_accounts: [], update_check: { version: '0.6.0', notes: 'Quicker start.' }, update_install: null },
    });
    await page.clock.runFor(3000);
    await pressAt(page, page.locator('#update-pill'));
    await page.locator('#updating').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#updating-version').textContent(), 'Version 0.6.0');
    await page.clock.runFor(1400);
    assert.equal(await callMade(callsOf, 'update_install'), 1);
    await context.close();
  });
});
