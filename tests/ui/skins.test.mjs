// The skins page: the arm style read from a picture, saving an upload with
// and without keeping it in My skins, capes, going back to the default, the
// default skins' arm switch and skin packs. The skin library commands run for
// real through the test host; the profile commands, which need the game's
// services, are answered in the page's place.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { fakeBytes, pngAddress, skinPng } from './support/skins.mjs';
import { zipOf } from './support/zip.mjs';

const ui = useHost();

const ALEX = { uuid: 'u-alex', name: 'Alex', selected: true };
const SAVED = 'Skin saved. It shows in game the next time you join a world or server.';

function profile(extra = {}) {
  return { name: 'Alex', variant: 'classic', skin: '', capes: [], ...extra };
}

async function skinsPage(fakes = {}, accounts = [ALEX]) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: accounts, get_profile: profile(), ...fakes },
  });
  await opened.page.click('.section[data-view="skins"]');
  return opened;
}

async function upload(page, name, bytes) {
  await page.click('.chip[data-tab="upload"]');
  await page.setInputFiles('#skin-upload-file', { name, mimeType: 'image/png', buffer: bytes });
}

const pressedArms = (page) => page.locator('#skin-arms .chip[aria-pressed="true"]').textContent();

describe('the arm style of a picture without one', () => {
  const cases = [
    { name: '64 high, clear at column 54 row 20', height: 64, clearAt: [[54, 20]], arms: 'Slim arms' },
    { name: '64 high, painted there', height: 64, clearAt: [], arms: 'Classic arms' },
    { name: 'clear elsewhere in the arm only', height: 64, clearAt: [[55, 20], [54, 21]], arms: 'Classic arms' },
    { name: 'an old 64 by 32 skin clear there', height: 32, clearAt: [[54, 20]], arms: 'Classic arms' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const bytes = await skinPng(ui.browser, { height: c.height, clearAt: c.clearAt });
      const { page, context } = await skinsPage();
      await upload(page, 'mine.png', bytes);
      // Save comes on once the picture is read; "Classic arms" is pressed before it already.
      await page.locator('#skin-save:enabled').waitFor();
      await textIs(page, '#skin-arms .chip[aria-pressed="true"]', c.arms);
      await context.close();
    });
  }
});

describe('saving an upload', () => {
  const cases = [
    { name: 'kept: the same bytes go to My skins under the file name', keep: true, file: 'Cool Skin.png', library: [{ name: 'My skins', skins: ['Cool Skin'] }] },
    { name: 'kept, a file named only .png: stored as Skin', keep: true, file: '.png', library: [{ name: 'My skins', skins: ['Skin'] }] },
    { name: 'not kept: nothing reaches the library', keep: false, file: 'Cool Skin.png', library: [] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const bytes = await skinPng(ui.browser, { clearAt: [[54, 20]] });
      const { page, context, callsOf } = await skinsPage();
      const uploads = await fakeBytes(page, 'upload_skin', () => profile({ variant: 'slim', skin: pngAddress(bytes) }));
      await upload(page, c.file, bytes);
      if (!c.keep) await page.uncheck('#skin-keep');
      await page.click('#skin-save');
      await page.locator('.toast').waitFor();
      assert.deepEqual(await toastTexts(page), [SAVED]);
      assert.equal(uploads.length, 1);
      assert.equal(uploads[0].headers['x-variant'], 'slim');
      assert.deepEqual(uploads[0].body, bytes);
      const adds = callsOf('add_to_library');
      assert.equal(adds.length, c.keep ? 1 : 0);
      if (c.keep) assert.deepEqual(adds[0].body, bytes);
      const library = (await ui.host.call('skin_packs')).map((pack) => ({ name: pack.name, skins: pack.skins.map((s) => s.name) }));
      assert.deepEqual(library, c.library);
      // The answered profile is now the saved one: nothing is left to save.
      assert.equal(await page.locator('#skin-save').isEnabled(), false);
      for (const pack of library) await ui.host.call('delete_skin_pack', { pack: pack.name });
      await context.close();
    });
  }

  test('a refused upload shows under the preview and keeps nothing', async () => {
    const bytes = await skinPng(ui.browser);
    const text = 'Minecraft is limiting skin changes right now. Try again in a minute.';
    const { page, context, callsOf } = await skinsPage({ upload_skin: { error: text } });
    await upload(page, 'mine.png', bytes);
    await page.click('#skin-save');
    await textIs(page, '#skin-error', text);
    assert.equal(callsOf('add_to_library').length, 0);
    assert.deepEqual(await toastTexts(page), []);
    await context.close();
  });
});

describe('the profile', () => {
  test('another arm style for the own skin enables Save; capes call set_cape with the id or ""', async () => {
    const bytes = await skinPng(ui.browser);
    const capes = [{ id: 'c1', alias: 'Migrator', active: true }, { id: 'c2', alias: '', active: false }];
    const { page, context, callsOf } = await skinsPage({
      get_profile: profile({ skin: pngAddress(bytes), capes }),
      set_cape: (args) => profile({ skin: pngAddress(bytes), capes: capes.map((c) => ({ ...c, active: c.id === args.id })) }),
    });
    await textIs(page, '#skin-capes .chip[aria-pressed="true"]', 'Migrator');
    assert.deepEqual(await page.locator('#skin-capes .chip').allTextContents(), ['No cape', 'Migrator', '']);
    assert.equal(await page.locator('#skin-save').isEnabled(), false);
    await page.click('#skin-arms .chip[data-variant="slim"]');
    assert.equal(await page.locator('#skin-save').isEnabled(), true);
    await page.locator('#skin-capes .chip', { hasText: 'No cape' }).click();
    await textIs(page, '#skin-capes .chip[aria-pressed="true"]', 'No cape');
    assert.deepEqual(callsOf('set_cape').map((c) => c.args), [{ id: '' }]);
    // The new profile keeps the arm style waiting to be saved.
    assert.equal(await pressedArms(page), 'Slim arms');
    assert.equal(await page.locator('#skin-save').isEnabled(), true);
    await screenshot(page, 'skins-page');
    await context.close();
  });

  test('"Back to the default skin" asks first; Reset calls reset_skin', async () => {
    const { page, context, callsOf } = await skinsPage({ reset_skin: profile() });
    await page.click('#skin-reset');
    assert.equal(await page.locator('#confirm-title').textContent(), 'Go back to the default skin?');
    assert.equal(await page.locator('#confirm-body').textContent(), "Your current skin is replaced by one of Minecraft's default skins.");
    await page.click('#confirm-no');
    assert.equal(callsOf('reset_skin').length, 0);
    await page.click('#skin-reset');
    await page.click('#confirm-yes');
    await waitCalls(callsOf, 'reset_skin', 1);
    assert.equal(callsOf('reset_skin').length, 1);
    await context.close();
  });

  test('a failed profile shows its error; signed out the page offers the sign-in', async () => {
    const text = 'Add your Microsoft account (the account button at the top right) before playing.';
    const failed = await skinsPage({ get_profile: { error: text } });
    await textIs(failed.page, '#skin-error', text);
    await failed.context.close();

    const { page, context, callsOf } = await skinsPage({ login_start: { error: 'No network.' } }, []);
    assert.equal(await page.locator('#skins-signed-out p').textContent(), 'Sign in first: skins belong to your Microsoft account.');
    await page.click('#skins-add-account');
    await waitCalls(callsOf, 'login_start', 1);
    assert.equal(callsOf('login_start').length, 1);
    assert.equal(callsOf('get_profile').length, 0);
    await context.close();
  });
});

describe('default skins', () => {
  test('show those of the arm style; switching arms picks the namesake; asked once per page load', async () => {
    const wide = await skinPng(ui.browser);
    const slim = await skinPng(ui.browser, { clearAt: [[54, 20]] });
    const defaults = [
      { id: 'wide/steve', name: 'Steve', variant: 'classic', data: pngAddress(wide) },
      { id: 'wide/alex', name: 'Alex', variant: 'classic', data: pngAddress(wide) },
      { id: 'slim/alex', name: 'Alex', variant: 'slim', data: pngAddress(slim) },
    ];
    const { page, context, callsOf } = await skinsPage({ default_skins: defaults });
    await page.locator('#skin-tab-default .skin-tile').first().waitFor();
    assert.deepEqual(await page.locator('#skin-tab-default .skin-tile-name').allTextContents(), ['Steve', 'Alex']);
    await page.locator('#skin-tab-default .skin-tile', { hasText: 'Alex' }).click();
    await page.click('#skin-arms .chip[data-variant="slim"]');
    assert.deepEqual(await page.locator('#skin-tab-default .skin-tile-name').allTextContents(), ['Alex']);
    assert.equal(await page.locator('#skin-tab-default .skin-tile.selected').count(), 1);

    const uploads = await fakeBytes(page, 'upload_skin', () => profile());
    await page.click('#skin-save');
    await page.locator('.toast').waitFor();
    assert.deepEqual(uploads[0].body, slim);
    assert.equal(uploads[0].headers['x-variant'], 'slim');
    // A library-free save: only uploads keep a copy.
    assert.equal(callsOf('add_to_library').length, 0);

    await page.click('.section[data-view="play"]');
    await page.click('.section[data-view="skins"]');
    await waitCalls(callsOf, 'get_profile', 3);
    assert.equal(callsOf('default_skins').length, 1);
    await context.close();
  });
});

describe('skin packs', () => {
  test('import a zip, remove one skin, delete the pack: each answers the library', async () => {
    const a = await skinPng(ui.browser);
    const b = await skinPng(ui.browser, { colours: { head: [1, 2, 3], body: [4, 5, 6], arms: [7, 8, 9], legs: [10, 11, 12] } });
    const zip = zipOf([{ name: 'skins/Red.png', bytes: a }, { name: 'Blue.png', bytes: b }, { name: 'notes.txt', bytes: Buffer.from('hi') }]);
    const { page, context, callsOf } = await skinsPage();
    await page.click('.chip[data-tab="packs"]');
    await page.setInputFiles('#skin-pack-file', { name: 'Cool pack.zip', mimeType: 'application/zip', buffer: zip });
    await page.locator('.skin-pack').waitFor();
    assert.equal(await page.locator('.skin-pack-name').textContent(), 'Cool pack');
    assert.deepEqual(await page.locator('.skin-pack .skin-tile-name').allTextContents(), ['Blue', 'Red']);
    assert.deepEqual(callsOf('import_skin_pack').map((c) => c.body.length), [zip.length]);

    await page.getByRole('button', { name: 'Remove Blue' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.skin-pack .skin-tile').length === 1);
    assert.deepEqual(callsOf('delete_library_skin').map((c) => c.args), [{ pack: 'Cool pack', id: 'Blue.png' }]);

    await page.getByRole('button', { name: 'Delete Cool pack' }).click();
    await waitCalls(callsOf, 'delete_skin_pack', 1);
    assert.deepEqual(callsOf('delete_skin_pack').map((c) => c.args), [{ pack: 'Cool pack' }]);
    await context.close();
  });

  test('a zip with no skins: the backend sentence as a toast', async () => {
    const { page, context } = await skinsPage();
    await page.click('.chip[data-tab="packs"]');
    await page.setInputFiles('#skin-pack-file', { name: 'empty.zip', mimeType: 'application/zip', buffer: zipOf([]) });
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), ['No Minecraft skins (64 by 64 PNGs) in that file.']);
    await context.close();
  });
});
