// Backgrounds: the three modes and their storage keys, picking a tile, and the
// live clips asked of the backend once per page load.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, instance, useHost } from './support/harness.mjs';

const IDS = ['clip-galactic-core', 'clip-emission-nebula', 'clip-stellar-black-hole', 'clip-interstallar',
  'clip-molecular-cloud', 'clip-massive-black-hole', 'clip-singularity', 'clip-galactic-nebula',
  'clip-intermediate-black-hole', 'clip-ultramassive-black-hole', 'home', 'mods', 'accounts', 'settings',
  'torus', 'quasar', 'core', 'ember', 'crimson', 'emerald', 'violet'];
const PAGES = ['play', 'mods', 'skins', 'cosmetics', 'settings'];

const ui = useHost();

async function bgPage(options = {}) {
  return ui.open({
    ...options,
    storage: { 'cv.intro': 'off', ...(options.storage || {}) },
    fakes: { list_accounts: [], ...(options.fakes || {}) },
  });
}

// The id and still of the front layer after showing `view`.
async function backgroundOf(page, view) {
  await page.click(`.section[data-view="${view}"]`);
  return page.locator('.bg-layer.front').evaluate((n) => ({ id: n.dataset.background, still: n.style.backgroundImage }));
}

describe('modes', () => {
  test('"pages" (the default) gives each page its own', async () => {
    const { page, context } = await bgPage();
    const want = { play: 'clip-interstallar', mods: 'clip-galactic-core', skins: 'clip-stellar-black-hole',
      cosmetics: 'clip-ultramassive-black-hole', settings: 'clip-massive-black-hole', screenshots: 'home' };
    for (const [view, id] of Object.entries(want)) {
      const got = await backgroundOf(page, view);
      assert.equal(got.id, id, view);
      assert.equal(got.still, id.startsWith('clip-') ? `url("img/${id}.jpg")` : `url("img/bg-${id}.jpg")`, view);
    }
    assert.equal(await page.locator('.bg-layer').count(), 2);
    assert.equal(await page.locator('.bg-layer.front').count(), 1);
    await context.close();
  });

  const picks = [
    { pick: 'ember', shown: 'ember' },
    { pick: 'no-such-background', shown: 'home' },
    { pick: null, shown: 'home' },
  ];
  for (const p of picks) {
    test(`"one" with cv.bg-pick ${p.pick} shows ${p.shown} everywhere`, async () => {
      const storage = { 'cv.bg-mode': 'one', ...(p.pick ? { 'cv.bg-pick': p.pick } : {}) };
      const { page, context } = await bgPage({ storage });
      for (const view of [...PAGES, 'screenshots']) assert.equal((await backgroundOf(page, view)).id, p.shown, view);
      await context.close();
    });
  }

  test('"shuffle" deals five different backgrounds to the five pages, kept for the page load', async () => {
    const { page, context } = await bgPage({ storage: { 'cv.bg-mode': 'shuffle' } });
    const dealt = [];
    for (const view of PAGES) dealt.push((await backgroundOf(page, view)).id);
    assert.equal(new Set(dealt).size, 5);
    for (const id of dealt) assert.ok(IDS.includes(id), id);
    for (const [i, view] of PAGES.entries()) assert.equal((await backgroundOf(page, view)).id, dealt[i]);
    await context.close();
  });

  test('picking a tile sets "one" and the pick; the mode buttons set the mode', async () => {
    const { page, context } = await bgPage();
    await page.click('.section[data-view="settings"]');
    await page.click('.bg-tile[data-background="violet"]');
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('cv.bg-mode'), localStorage.getItem('cv.bg-pick')]), ['one', 'violet']);
    assert.equal(await page.locator('.bg-layer.front').getAttribute('data-background'), 'violet');
    assert.equal(await page.locator('.bg-tile[aria-pressed="true"]').getAttribute('data-background'), 'violet');
    assert.equal((await backgroundOf(page, 'mods')).id, 'violet');

    await page.click('.section[data-view="settings"]');
    await page.click('[data-mode="pages"]');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.bg-mode')), 'pages');
    assert.equal(await page.locator('.bg-layer.front').getAttribute('data-background'), 'clip-massive-black-hole');
    await page.click('[data-mode="shuffle"]');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.bg-mode')), 'shuffle');
    await context.close();
  });
});

// Stands in for the window and the decoder: the test host's window is never
// minimised, so isMinimized answers window.cvTestMinimised; play() and
// pause() mark the video instead of decoding it.
function standIns() {
  const define = Object.defineProperty;
  Object.defineProperty = function takeBridge(target, key, descriptor) {
    if (target !== window || key !== '__CORVANE__') return define.call(this, target, key, descriptor);
    Object.defineProperty = define;
    const api = descriptor.value;
    const win = Object.freeze({ ...api.window, isMinimized: () => Promise.resolve(window.cvTestMinimised === true) });
    return define(target, key, { ...descriptor, value: Object.freeze({ ...api, window: win }) });
  };
  const pause = HTMLMediaElement.prototype.pause;
  HTMLMediaElement.prototype.play = function play() {
    this.dataset.state = 'playing';
    return Promise.resolve();
  };
  HTMLMediaElement.prototype.pause = function paused() {
    this.dataset.state = 'paused';
    return pause.call(this);
  };
}

describe('live clips', () => {
  test('a failed clip leaves the still and is asked again at the next use', async () => {
    // The real backend fails it: the update site leads nowhere.
    const { page, context, callsOf } = await bgPage();
    await page.waitForFunction(() => !document.querySelector('.bg-layer.front video'));
    assert.equal(await page.locator('.bg-layer.front').evaluate((n) => n.style.backgroundImage), 'url("img/clip-interstallar.jpg")');
    await backgroundOf(page, 'settings');
    await backgroundOf(page, 'play');
    await page.waitForFunction(() => !document.querySelector('.bg-layer.front video'));
    assert.deepEqual(callsOf('clip').map((c) => c.args), [{ id: 'interstallar' }, { id: 'massive-black-hole' }, { id: 'interstallar' }]);
    await context.close();
  });

  test('clip bytes become a muted looping video, fetched once per clip', async () => {
    const { page, context, callsOf } = await bgPage({ wait: false });
    await page.route('**/ipc/clip', (route) => route.fulfill({ status: 200, contentType: 'application/octet-stream', body: Buffer.from('not really a video') }));
    const before = callsOf('clip').length;
    await page.reload();
    await page.waitForFunction(() => (document.querySelector('.bg-layer.front video')?.src || '').startsWith('blob:'));
    const video = await page.locator('.bg-layer.front video').evaluate((v) => ({ muted: v.muted, loop: v.loop, inline: v.hasAttribute('playsinline') }));
    assert.deepEqual(video, { muted: true, loop: true, inline: true });
    await backgroundOf(page, 'mods');
    await backgroundOf(page, 'play');
    await page.waitForFunction(() => (document.querySelector('.bg-layer.front video')?.src || '').startsWith('blob:'));
    // Back on play, the layer still holds its video: nothing is asked again.
    assert.deepEqual(callsOf('clip').slice(before).map((c) => c.args.id), ['interstallar', 'galactic-core']);
    await context.close();
  });

  test('a clip plays only while its layer shows: the faded-out layer lets its video go', async () => {
    const { page, context, callsOf } = await bgPage({ wait: false });
    await page.route('**/ipc/clip', (route) => route.fulfill({ status: 200, contentType: 'application/octet-stream', body: Buffer.from('not really a video') }));
    const before = callsOf('clip').length;
    await page.reload();
    const frontVideo = () => page.waitForFunction(() => (document.querySelector('.bg-layer.front video')?.src || '').startsWith('blob:'));
    await frontVideo();
    await backgroundOf(page, 'mods');
    await frontVideo();
    assert.equal(await page.locator('.bg-layer video').count(), 2, 'both play while they crossfade');
    await page.clock.runFor(1000);
    const left = await page.locator('.bg-layer video').evaluateAll((videos) => videos.map((v) => v.parentElement.dataset.background));
    assert.deepEqual(left, ['clip-galactic-core']);
    // Coming back takes the clip already fetched.
    await backgroundOf(page, 'play');
    await frontVideo();
    assert.deepEqual(callsOf('clip').slice(before).map((c) => c.args.id), ['interstallar', 'galactic-core']);
    await context.close();
  });

  test('videos pause while a game runs, the window is minimised or the page is hidden, and play again after', async () => {
    let list = [instance('alpha')];
    const { page, context } = await bgPage({ wait: false, fakes: { list_instances: () => list } });
    await page.route('**/ipc/clip', (route) => route.fulfill({ status: 200, contentType: 'application/octet-stream', body: Buffer.from('not really a video') }));
    await page.addInitScript(standIns);
    await page.reload();
    const front = () => page.locator('.bg-layer.front video').evaluate((v) => (v.src.startsWith('blob:') ? v.dataset.state || 'untouched' : 'no clip yet'));
    const frontIs = (want, what) => eventually(async () => (await front()) === want, what);
    await frontIs('playing', 'the clip playing');

    const pauses = [
      { what: 'minimised', set: () => page.evaluate(() => { window.cvTestMinimised = true; window.dispatchEvent(new Event('resize')); }),
        unset: () => page.evaluate(() => { window.cvTestMinimised = false; window.dispatchEvent(new Event('focus')); }) },
      { what: 'hidden', set: () => page.evaluate(() => { Object.defineProperty(document, 'hidden', { configurable: true, get: () => true }); document.dispatchEvent(new Event('visibilitychange')); }),
        unset: () => page.evaluate(() => { delete document.hidden; document.dispatchEvent(new Event('visibilitychange')); }) },
      { what: 'a game running', set: () => { list = [instance('alpha', { running: true })]; return ui.host.emit('game', { id: 'alpha', running: true, code: 0, forced: false }); },
        unset: () => { list = [instance('alpha')]; return ui.host.emit('game', { id: 'alpha', running: false, code: 0, forced: false }); } },
    ];
    for (const p of pauses) {
      await p.set();
      await frontIs('paused', `paused while ${p.what}`);
      await p.unset();
      await frontIs('playing', `playing again after ${p.what}`);
    }

    // A clip that arrives while a game runs waits paused.
    list = [instance('alpha', { running: true })];
    await ui.host.emit('game', { id: 'alpha', running: true, code: 0, forced: false });
    await frontIs('paused', 'paused for the game');
    await backgroundOf(page, 'mods');
    await eventually(async () => (await page.locator('.bg-layer.front video').evaluate((v) => v.src)).startsWith('blob:'), 'the mods clip');
    assert.notEqual(await front(), 'playing');
    await context.close();
  });

  test('with reduced motion no clip is asked', async () => {
    const { page, context, callsOf } = await bgPage({ reducedMotion: 'reduce' });
    await backgroundOf(page, 'mods');
    assert.equal(callsOf('clip').length, 0);
    assert.equal(await page.locator('.bg-layer video').count(), 0);
    await context.close();
  });
});
