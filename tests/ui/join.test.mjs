// "Join with a code": the code rule, share_lookup and share_import. Both
// commands are answered in the page's place, so no service takes part.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { held, instance, screenshot, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

const FOUND = { files: 42, from: 'Alex', loader: 'fabric', name: 'Cozy Pack', version: '1.20.1' };
const REFUSED = 'A code has 6 letters and numbers.';

function joinPage(fakes = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], list_instances: [], share_lookup: FOUND, ...fakes },
  });
}

async function lookUp(page, typed) {
  await page.click('#shelf-join');
  await page.locator('#join').waitFor();
  await page.locator('#join-code').pressSequentially(typed);
  await page.click('#join-look');
}

describe('the code', () => {
  const codes = [
    { typed: 'abc-def', code: 'ABCDEF' },
    { typed: 'ab1 2Cd', code: 'AB12CD' },
    { typed: 'abc-de', refused: true },
    { typed: 'abcdefg', refused: true },
    { typed: 'abcdefgh', field: 'abcdefg', refused: true },
  ];
  test('letters and digits upper-cased, 6 of them, or refused', async () => {
    const { page, context, callsOf } = await joinPage();
    for (const c of codes) {
      const before = callsOf('share_lookup').length;
      await lookUp(page, c.typed);
      assert.equal(await page.locator('#join-code').inputValue(), c.field || c.typed, c.typed);
      if (c.refused) {
        assert.equal(await page.locator('#join-error').textContent(), REFUSED, c.typed);
        await page.waitForTimeout(50);
        assert.equal(callsOf('share_lookup').length, before, `${c.typed} is not looked up`);
      } else {
        const calls = await waitCalls(callsOf, 'share_lookup', before + 1);
        assert.deepEqual(calls.slice(before).map((x) => x.args), [{ code: c.code }], c.typed);
        await page.locator('#join-found').waitFor();
      }
      await page.click('#join-close');
    }
    await context.close();
  });
});

describe('looking up', () => {
  const answers = [
    { name: 'a shared instance', answer: FOUND, title: 'Cozy Pack', detail: 'Minecraft 1.20.1, Fabric, 42 files from Modrinth, shared by Alex' },
    { name: 'no sharer given', answer: { ...FOUND, from: null, loader: 'neoforge' }, title: 'Cozy Pack', detail: 'Minecraft 1.20.1, NeoForge, 42 files from Modrinth' },
    { name: 'one file', answer: { ...FOUND, files: 1 }, title: 'Cozy Pack', detail: 'Minecraft 1.20.1, Fabric, 1 file from Modrinth, shared by Alex' },
    { name: 'markup in the texts', answer: { ...FOUND, name: '<b>Bold</b>', from: '<img src=x onerror=alert(1)>' },
      title: '<b>Bold</b>', detail: 'Minecraft 1.20.1, Fabric, 42 files from Modrinth, shared by <img src=x onerror=alert(1)>' },
  ];
  for (const a of answers) {
    test(a.name, async () => {
      const { page, context } = await joinPage({ share_lookup: a.answer });
      await lookUp(page, 'abc-def');
      await page.locator('#join-found').waitFor();
      assert.equal(await page.locator('#join-name').textContent(), a.title);
      assert.equal(await page.locator('#join-detail').textContent(), a.detail);
      assert.equal(await page.locator('#join img, #join b').count(), 0);
      assert.equal(await page.locator('#join-add').textContent(), 'Add this instance');
      if (a.answer === FOUND) await screenshot(page, 'join');
      await context.close();
    });
  }

  test('a failed lookup shows its sentence in the dialog', async () => {
    const text = 'No instance has that code. Codes work for 7 days.';
    const { page, context } = await joinPage({ share_lookup: { error: text } });
    await lookUp(page, 'abc-def');
    await page.waitForFunction(() => !document.getElementById('join-error').hidden);
    assert.equal(await page.locator('#join-error').textContent(), text);
    assert.equal(await page.locator('#join-add').isVisible(), false);
    assert.deepEqual(await toastTexts(page), []);
    await context.close();
  });

  test('closed while the lookup runs, the dialog stays closed and opens fresh', async () => {
    const answer = held();
    const { page, context, callsOf } = await joinPage({ share_lookup: () => answer.promise });
    await lookUp(page, 'abc-def');
    await waitCalls(callsOf, 'share_lookup', 1);
    await page.keyboard.press('Escape');
    answer.release(FOUND);
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#join').isVisible(), false);
    await page.click('#shelf-join');
    assert.equal(await page.locator('#join-code').inputValue(), '');
    assert.equal(await page.locator('#join-found').isVisible(), false);
    await context.close();
  });

  test('a code changed after its lookup no longer offers that instance', async () => {
    const { page, context } = await joinPage();
    await lookUp(page, 'abc-def');
    await page.locator('#join-found').waitFor();
    // A hyphen more is the same code; a letter less is not.
    await page.fill('#join-code', 'ABC-DEF');
    assert.equal(await page.locator('#join-found').isVisible(), true);
    await page.fill('#join-code', 'abc-de');
    assert.equal(await page.locator('#join-found').isVisible(), false);
    assert.equal(await page.locator('#join-add').isVisible(), false);
    await context.close();
  });
});

describe('adding', () => {
  test('closes the dialog, sets the instance up, selects it and says so', async () => {
    const made = instance('cozy-pack', { name: 'Cozy Pack', version: '1.20.1' });
    const { page, context, callsOf } = await joinPage({
      share_import: { instance: made, skipped: [] },
      list_instances: (_args, calls) => (calls.some((c) => c.name === 'share_import') ? [made] : []),
    });
    await lookUp(page, 'abc-def');
    await page.click('#join-add');
    assert.equal(await page.locator('#join').isVisible(), false);
    assert.deepEqual((await waitCalls(callsOf, 'share_import', 1)).map((c) => c.args), [{ code: 'ABCDEF' }]);
    await page.waitForFunction(() => document.getElementById('hero-name').textContent === 'Cozy Pack');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), 'cozy-pack');
    await page.waitForFunction(() => document.querySelectorAll('.toast').length === 2);
    assert.deepEqual(await toastTexts(page), ['Setting up the shared instance...', 'Cozy Pack is ready. Press Play.']);
    await context.close();
  });

  test('a failed import goes to fail, in the place of the "Setting up" line', async () => {
    const text = "That code's instance is empty.";
    const { page, context } = await joinPage({ share_import: { error: text } });
    await lookUp(page, 'abc-def');
    await page.click('#join-add');
    await page.waitForFunction((sentence) => document.querySelector('.toast .toast-text')?.textContent === sentence, text);
    assert.deepEqual(await toastTexts(page), [text]);
    await context.close();
  });
});
