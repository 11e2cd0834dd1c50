// The cosmetics page: which cards can be worn and the tag of the others,
// the store button, saving with null for empty slots and both save toasts,
// undo, and presets: saving one and wearing it, where a refused skin upload
// stops before any look is set. Presets run for real through the test host;
// the service's commands (cosmetics_get, cosmetics_set) and the skin upload
// are answered in the page's place.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { fakeBytes, pngAddress, skinPng } from './support/skins.mjs';

const ui = useHost();

const catalog = JSON.parse(await readFile(new URL('../../ui/cosmetics/catalog.json', import.meta.url), 'utf8'));
const ALEX = { uuid: 'u-alex', name: 'Alex', selected: true };
const EMPTY = { cape: null, wings: null, head: null };
const [W_OWNED, W_FREE, W_GOAL_MET, W_GOAL, W_PAID, W_ODD, W_UNLISTED] = catalog.wings.slice(0, 7).map((w) => w.id);
const OWNED = [{ slot: 'wings', id: W_OWNED }];
const STORE = {
  items: {
    wings: [
      { id: W_FREE, status: 'free' },
      { id: W_GOAL_MET, status: 'goal', reached: true },
      { id: W_GOAL, status: 'goal', reached: false },
      { id: W_PAID, status: 'paid', price: 499 },
      { id: W_ODD, status: 'retired' },
      // owned and also sold: owning wins
      { id: W_OWNED, status: 'paid', price: 100 },
    ],
  },
};

function view(extra = {}) {
  return { name: 'Alex', problem: null, look: EMPTY, owned: OWNED, store: STORE, ...extra };
}

async function cosmeticsPage(fakes = {}, { accounts = [ALEX] } = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: accounts, get_profile: { error: 'No skin here.' }, cosmetics_get: view(), open_url: null, ...fakes },
  });
  await opened.page.click('.section[data-view="cosmetics"]');
  await opened.page.locator('#cosmetics-cards .look-card').first().waitFor();
  return opened;
}

const card = (page, id) => page.locator(`#cosmetics-cards .look-card[data-id="${id}"]`);

async function tagOf(page, id) {
  const tag = card(page, id).locator('.look-tag');
  return (await tag.count()) ? tag.textContent() : '';
}

describe('what can be worn', () => {
  test('the tags of the wings table', async () => {
    const { page, context } = await cosmeticsPage();
    await page.click('#cosmetics-tabs .chip[data-tab="wings"]');
    const want = [
      [W_OWNED, ''], [W_FREE, ''], [W_GOAL_MET, ''], [W_GOAL, 'Goal'], [W_PAID, 'A$4.99'], [W_ODD, 'Locked'], [W_UNLISTED, 'Store'],
    ];
    const got = [];
    for (const [id] of want) got.push([id, await tagOf(page, id)]);
    assert.deepEqual(got, want);
    // Grouped under the catalogue's collections, with a chip for each and "All".
    assert.equal(await page.locator('#cosmetics-collections .chip').count(), catalog.collections.length + 1);
    await screenshot(page, 'cosmetics-wings');
    await context.close();
  });

  test('capes are always wearable, even with no store at all', async () => {
    const { page, context } = await cosmeticsPage({ cosmetics_get: view({ store: null, owned: [] }) });
    assert.equal(await page.locator('#cosmetics-cards .look-tag').count(), 0);
    assert.equal(await page.locator('#cosmetics-cards .look-card').count(), catalog.cape.length);
    await page.click('#cosmetics-tabs .chip[data-tab="head"]');
    assert.equal(await page.locator('#cosmetics-cards .look-tag').count(), catalog.head.length);
    await context.close();
  });

  test('a pick that cannot be worn turns the button into the store link', async () => {
    const { page, context, callsOf } = await cosmeticsPage();
    await page.click('#cosmetics-tabs .chip[data-tab="wings"]');
    await card(page, W_PAID).click();
    await textIs(page, '#cosmetics-main', 'Get it in the store');
    assert.equal(await page.locator('#cosmetics-note').isVisible(), true);
    await page.click('#cosmetics-main');
    const opened = await waitCalls(callsOf, 'open_url', 1);
    assert.deepEqual(opened.map((c) => c.args), [{ url: `https://corvane.net/store#wings-${W_PAID}` }]);
    assert.equal(callsOf('cosmetics_set').length, 0);
    // Picked again it is off: the look is the saved one and nothing is to save.
    await card(page, W_PAID).click();
    await textIs(page, '#cosmetics-main', 'Save cosmetics');
    assert.equal(await page.locator('#cosmetics-main').isEnabled(), false);
    await context.close();
  });

  test('signed out the button adds an account; a problem is shown', async () => {
    const { page, context } = await cosmeticsPage({
      cosmetics_get: view({ name: null, owned: [], problem: 'Couldn\'t reach the cosmetics service (timeout). This is what this PC saved last.' }),
    }, { accounts: [] });
    await textIs(page, '#cosmetics-main', 'Add account');
    await textIs(page, '#cosmetics-problem', "Your purchases can't show: Couldn't reach the cosmetics service (timeout). This is what this PC saved last.");
    await context.close();
  });
});

describe('saving the look', () => {
  const cases = [
    { name: 'shared by the service', shared: true, toast: 'Saved. Everyone with the Corvane client sees it on you now.' },
    { name: 'only on this PC', shared: false, toast: "Saved. It's on you in your game now." },
  ];
  for (const c of cases) {
    test(`${c.name}: null for each empty slot`, async () => {
      const cape = catalog.cape[0].id;
      const { page, context, callsOf } = await cosmeticsPage({
        cosmetics_set: (args) => ({ look: args.look, owned: [], shared: c.shared }),
      });
      await card(page, cape).click();
      await textIs(page, '#cosmetics-main', 'Save cosmetics');
      await page.click('#cosmetics-main');
      await page.locator('.toast').waitFor();
      assert.deepEqual(callsOf('cosmetics_set').map((call) => call.args), [{ look: { cape, wings: null, head: null } }]);
      assert.deepEqual(await toastTexts(page), [c.toast]);
      assert.equal(await page.locator('#cosmetics-undo').isEnabled(), false);
      await context.close();
    });
  }

  test('"Undo changes" returns to the saved look', async () => {
    const saved = { cape: catalog.cape[1].id, wings: null, head: null };
    const { page, context } = await cosmeticsPage({ cosmetics_get: view({ look: saved }) });
    assert.equal(await card(page, saved.cape).getAttribute('aria-pressed'), 'true');
    await card(page, catalog.cape[2].id).click();
    assert.equal(await page.locator('#cosmetics-undo').isEnabled(), true);
    await page.click('#cosmetics-undo');
    assert.equal(await card(page, saved.cape).getAttribute('aria-pressed'), 'true');
    assert.equal(await card(page, catalog.cape[2].id).getAttribute('aria-pressed'), 'false');
    // The picture only: the viewer has had a moment to draw the look.
    await page.locator('#cosmetics-stage canvas').waitFor();
    await page.waitForTimeout(500);
    await screenshot(page, 'cosmetics-page');
    await context.close();
  });
});

describe('presets', () => {
  // A preset saved for real with a skin and a look, then worn.
  async function withPreset(fakes) {
    const skin = pngAddress(await skinPng(ui.browser));
    const look = { cape: catalog.cape[3].id, wings: W_OWNED, head: null };
    const opened = await cosmeticsPage({
      get_profile: { name: 'Alex', variant: 'slim', skin, capes: [] },
      cosmetics_get: view({ look }),
      ...fakes,
    });
    const { page } = opened;
    await page.click('#cosmetics-tabs .chip[data-tab="presets"]');
    await page.fill('#preset-name', 'Party look');
    await page.click('#preset-save');
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), ["Saved Party look. It's in the game's Presets tab too."]);
    const [saved] = opened.callsOf('preset_save').map((c) => c.args);
    assert.deepEqual(saved, { name: 'Party look', skin, variant: 'slim', look });
    await page.locator('#cosmetics-cards .look-card.preset').waitFor();
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    return { ...opened, skin, look };
  }

  async function cleanUp() {
    for (const preset of await ui.host.call('presets_list')) await ui.host.call('preset_delete', { id: preset.id });
  }

  test('wearing uploads the skin, then sets the look', async () => {
    const { page, context, callsOf, skin, look } = await withPreset({
      cosmetics_set: (args) => ({ look: args.look, owned: [], shared: true }),
    });
    const uploads = await fakeBytes(page, 'upload_skin', () => ({ name: 'Alex', variant: 'slim', skin, capes: [] }));
    await page.getByRole('button', { name: 'Wear' }).click();
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), ["You're wearing Party look."]);
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].headers['x-variant'], 'slim');
    assert.deepEqual(pngAddress(uploads[0].body), skin);
    assert.deepEqual(callsOf('cosmetics_set').map((c) => c.args), [{ look }]);
    await cleanUp();
    await context.close();
  });

  test('a refused upload stops it: no look is set and nothing says it is worn', async () => {
    const text = "Minecraft didn't accept the sign-in. Sign out of the account and add it again.";
    const { page, context, callsOf } = await withPreset({ cosmetics_set: { look: EMPTY, owned: [], shared: true } });
    await fakeBytes(page, 'upload_skin', () => ({ error: text }));
    await page.getByRole('button', { name: 'Wear' }).click();
    await page.locator('.toast').waitFor();
    await page.waitForTimeout(100);
    assert.deepEqual(await toastTexts(page), [text]);
    assert.equal(callsOf('cosmetics_set').length, 0);
    await cleanUp();
    await context.close();
  });

  test('a name with markup shows as text', async () => {
    const name = '<img src=x onerror=alert(1)>';
    const { page, context } = await cosmeticsPage();
    await page.click('#cosmetics-tabs .chip[data-tab="presets"]');
    await page.fill('#preset-name', name);
    await page.click('#preset-save');
    await page.locator('#cosmetics-cards .look-card.preset').waitFor();
    assert.equal(await page.locator('#cosmetics-cards .look-card.preset .look-name').textContent(), name);
    // Saved without a skin (the mannequin is no PNG data address): no picture at all.
    assert.equal(await page.locator('#cosmetics-cards img').count(), 0);
    assert.deepEqual(await toastTexts(page), [`Saved ${name}. It's in the game's Presets tab too.`]);
    await cleanUp();
    await context.close();
  });

  test('delete asks first and lists what is left', async () => {
    const { page, context, callsOf } = await withPreset({});
    await page.getByRole('button', { name: 'Delete Party look' }).click();
    assert.equal(await page.locator('#confirm-title').textContent(), 'Delete Party look?');
    await page.click('#confirm-yes');
    await waitCalls(callsOf, 'preset_delete', 1);
    await page.waitForFunction(() => document.querySelectorAll('#cosmetics-cards .look-card.preset').length === 0);
    assert.deepEqual(await ui.host.call('presets_list'), []);
    await context.close();
  });
});

const emotes = JSON.parse(await readFile(new URL('../../ui/cosmetics/emotes.json', import.meta.url), 'utf8'));

describe('emotes', () => {
  async function emotesPage() {
    const opened = await cosmeticsPage();
    await opened.page.locator('#cosmetics-stage canvas').waitFor();
    await opened.page.click('#cosmetics-tabs .chip[data-tab="emotes"]');
    await opened.page.locator('#cosmetics-cards .emote').first().waitFor();
    return opened;
  }

  const pressed = (page, name) => page.locator('#cosmetics-cards .emote', { hasText: name }).getAttribute('aria-pressed');

  test('each shows whether it keeps going or its length', async () => {
    const { page, context } = await emotesPage();
    assert.deepEqual(await page.locator('#cosmetics-cards .look-length').allTextContents(),
      emotes.map((e) => (e.loop ? 'Keeps going' : `${e.length} s`)));
    await context.close();
  });

  test('a timed emote ends after its length; a looping one keeps going', async () => {
    const timed = emotes.find((e) => !e.loop);
    const looping = emotes.find((e) => e.loop);
    const { page, context } = await emotesPage();
    await page.locator('#cosmetics-cards .emote', { hasText: timed.name }).click();
    assert.equal(await pressed(page, timed.name), 'true');
    await page.clock.runFor(timed.length * 1000 - 200);
    assert.equal(await pressed(page, timed.name), 'true');
    await page.clock.runFor(400);
    assert.equal(await pressed(page, timed.name), 'false');

    await page.locator('#cosmetics-cards .emote', { hasText: looping.name }).click();
    await page.clock.runFor(looping.length * 1000 * 5);
    assert.equal(await pressed(page, looping.name), 'true');
    await context.close();
  });
});

describe('flying', () => {
  test('offered while wings are picked', async () => {
    const { page, context } = await cosmeticsPage();
    await page.locator('#cosmetics-stage canvas').waitFor();
    assert.equal(await page.locator('#cosmetics-fly').isVisible(), false);
    await page.click('#cosmetics-tabs .chip[data-tab="wings"]');
    await card(page, W_OWNED).click();
    await page.locator('#cosmetics-fly').waitFor();
    await page.click('#cosmetics-fly');
    assert.equal(await page.locator('#cosmetics-fly').getAttribute('aria-pressed'), 'true');
    await card(page, W_OWNED).click();
    await page.locator('#cosmetics-fly').waitFor({ state: 'hidden' });
    await context.close();
  });
});
