// Start-up: the five requests at once, their failures, the features, the
// opening and its sparks.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { instance, screenshot, toastTexts, useHost, waitLoaded } from './support/harness.mjs';

const NOT_BUILT = "This part of the launcher isn't built yet.";
const ui = useHost();

describe('start-up requests', () => {
  test('go out together, and each failure is shown while the other answers stay', async () => {
    const others = ['list_accounts', 'system_memory_mb', 'features'];
    let sawOthersFirst = false;
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: {
        list_accounts: { error: NOT_BUILT },
        // Answered only once the other requests are out: a page that waited
        // for each answer in turn would never get there.
        get_settings: async (_args, calls) => {
          for (let i = 0; i < 100 && !others.every((n) => calls.some((c) => c.name === n)); i += 1) {
            await new Promise((resolve) => setTimeout(resolve, 30));
          }
          sawOthersFirst = others.every((n) => calls.some((c) => c.name === n));
          return { error: 'Couldn\'t read the settings. Check Settings.' };
        },
      },
    });
    assert.ok(sawOthersFirst, 'the start-up requests did not go out together');
    // list_accounts fails here: its sentence is shown unchanged.
    assert.deepEqual((await toastTexts(page)).sort(), ["Couldn't read the settings. Check Settings.", NOT_BUILT].sort());
    // The answers that came stay in force: the version and the machine's memory.
    assert.equal(await page.locator('#version').textContent(), 'v0.5.0');
    assert.equal(callsOf('list_instances').length, 1);
    // Settings failed, so the settings page stays empty...
    await page.click('.section[data-view="settings"]');
    assert.equal(await page.locator('#settings-body').isHidden(), true);
    assert.equal(callsOf('get_settings').length, 2, 'a later visit asks again');
    await context.close();
  });

  test('a later visit to the settings page fills it once get_settings answers', async () => {
    let fails = true;
    const { page, context } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: { get_settings: async () => (fails ? { error: 'No settings now.' } : ui.host.call('get_settings')) },
    });
    fails = false;
    await page.click('.section[data-view="settings"]');
    await page.locator('#settings-body').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#memory-label').textContent(), '4 GB');
    await context.close();
  });

  test('quiet failures: a missing face and graphics list show nothing', async () => {
    const { page, context, callsOf } = await ui.open({
      storage: { 'cv.intro': 'off' },
      fakes: { list_accounts: [{ uuid: 'u1', name: 'Steve', selected: true }] },
    });
    await page.waitForFunction(() => true);
    assert.equal(callsOf('get_profile').length, 1);
    assert.equal(callsOf('gpus').length, 1);
    assert.deepEqual(await toastTexts(page), []);
    assert.equal(await page.locator('#account-name').textContent(), 'Steve');
    assert.equal(await page.locator('#account-face').textContent(), 'S');
    await context.close();
  });
});

describe('features', () => {
  const cases = [
    { name: 'the real answer (no CurseForge key)', fakes: {}, sourceShown: false, kicker: 'Modrinth' },
    { name: 'curseforge true', fakes: { features: { curseforge: true } }, sourceShown: true, kicker: 'Modrinth and CurseForge' },
    { name: 'features failing', fakes: { features: { error: 'Nope.' } }, sourceShown: false, kicker: 'Modrinth' },
  ];
  for (const c of cases) {
    test(`mods source with ${c.name}`, async () => {
      const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: c.fakes });
      await page.click('.section[data-view="mods"]');
      assert.equal(await page.locator('#mods-source').isVisible(), c.sourceShown);
      assert.equal(await page.locator('#mods-kicker').textContent(), c.kicker);
      if (!c.sourceShown) assert.equal(await page.getByText('CurseForge', { exact: false }).filter({ visible: true }).count(), 0);
      await context.close();
    });
  }
});

describe('the fast graphics row', () => {
  const cases = [
    { gpus: { fast: 'RTX 4060', saving: 'Iris Xe' }, shown: true },
    { gpus: { fast: 'RTX 4060', saving: '' }, shown: false },
    { gpus: { error: 'No adapters.' }, shown: false },
  ];
  for (const c of cases) {
    test(`gpus ${JSON.stringify(c.gpus)}`, async () => {
      const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { gpus: c.gpus } });
      await page.click('.section[data-view="settings"]');
      await page.locator('#settings-body').waitFor();
      assert.equal(await page.locator('#row-fast_gpu').isVisible(), c.shown);
      if (c.shown) {
        assert.equal(await page.locator('#fast_gpu-note').textContent(),
          "This PC has two graphics chips. Minecraft starts on the RTX 4060 instead of the Iris Xe, for more frames per second. Your own graphics offload setting for Java is left alone if you've set one.");
      }
      await context.close();
    });
  }
});

// The sparks, computed apart from the page: seed 11, Park-Miller draws for
// angle, reach, start and size.
function expectedSparks() {
  let seed = 11;
  const draw = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  return Array.from({ length: 16 }, (_, i) => {
    const angle = (i / 16) * Math.PI * 2 + draw() * 0.35;
    const reach = 110 + draw() * 180;
    const start = 560 + draw() * 90;
    const size = 2 + draw() * 2.4;
    return { x: Math.cos(angle) * reach, y: Math.sin(angle) * reach * 0.62, start, size };
  });
}

describe('what the start leaves for later', () => {
  // Making a formatter loads the locale's data; the views make theirs when
  // they first show a number or a date.
  test('no Intl formatter is made before a view needs one', async () => {
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_instances: [] }, wait: false });
    await context.addInitScript(() => {
      window.__cvFormattersMade = [];
      for (const name of ['NumberFormat', 'RelativeTimeFormat', 'DateTimeFormat']) {
        Intl[name] = new Proxy(Intl[name], {
          construct(target, args) {
            window.__cvFormattersMade.push(name);
            return new target(...args);
          },
        });
      }
    });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.loaded === 'true');
    assert.deepEqual(await page.evaluate(() => window.__cvFormattersMade), []);
    await context.close();
  });

  // The background grid and the loader buttons are built at their view's
  // first visit; their pictures would otherwise load with the start.
  test('the pictures of the settings and new-instance views wait for those views', async () => {
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_instances: [] }, wait: false });
    const asked = [];
    page.on('request', (request) => {
      const path = new URL(request.url()).pathname;
      if (/\/img\/(thumb-.*|.*-sm)\.jpg$/.test(path)) asked.push(path.slice('/img/'.length));
    });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.loaded === 'true');
    await page.evaluate(() => new Promise((resolve) => (document.readyState === 'complete' ? resolve() : addEventListener('load', resolve))));
    assert.deepEqual(asked, []);
    await page.click('.section[data-view="settings"]');
    assert.equal(await page.locator('#bg-grid .bg-tile').count(), 21);
    await page.click('.section[data-view="play"]');
    await page.click('#hero-new');
    assert.deepEqual(await page.locator('#new-loaders .loader-name').allTextContents(), ['Vanilla', 'Fabric', 'Quilt', 'Forge', 'NeoForge']);
    assert.ok(asked.includes('fabric-sm.jpg'), 'the loader pictures load once the view shows');
    await context.close();
  });
});

// The parts of the page beneath the opening, each "seen" when its computed
// style shows it whole (visible, fully opaque) and "hidden" otherwise.
const FRAME = ['.backdrop', '.topbar', '.views', '.statusbar'];
const frameSeen = (page) => page.evaluate((selectors) => selectors.map((selector) => {
  const style = getComputedStyle(document.querySelector(selector));
  return `${selector} ${style.visibility === 'visible' && style.opacity === '1' ? 'seen' : 'hidden'}`;
}), FRAME);

// A page whose style-sheet animations run ten times slower than the clock,
// so however slowly the page loaded the opening still covers it: the
// animations follow the real time, not the test's paused clock.
async function slowedOpening(options = {}) {
  const opened = await ui.open({ ...options, wait: false });
  const cdp = await opened.context.newCDPSession(opened.page);
  await cdp.send('Animation.enable');
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 0.1 });
  await opened.page.reload();
  await waitLoaded(opened.page);
  return opened;
}

describe('the opening', () => {
  test('sixteen sparks from the fixed sequence, removed at 2800 ms, start-up state cleared at 3400 ms', async () => {
    const { page, context } = await ui.open();
    const sparks = await page.locator('.spark').evaluateAll((nodes) => nodes.map((n) => ({
      x: parseFloat(n.style.getPropertyValue('--x')),
      y: parseFloat(n.style.getPropertyValue('--y')),
      size: parseFloat(n.style.getPropertyValue('--size')),
      delay: parseFloat(n.style.getPropertyValue('animation-delay')),
    })));
    const now = await page.evaluate(() => performance.now());
    const want = expectedSparks();
    assert.equal(sparks.length, 16);
    sparks.forEach((spark, i) => {
      assert.ok(Math.abs(spark.x - want[i].x) < 0.01, `spark ${i} x`);
      assert.ok(Math.abs(spark.y - want[i].y) < 0.01, `spark ${i} y`);
      assert.ok(Math.abs(spark.size - want[i].size) < 0.01, `spark ${i} size`);
      // The delay counts from when the spark was added, at or before now.
      assert.ok(spark.delay + now >= want[i].start - 0.2 && spark.delay <= want[i].start, `spark ${i} start`);
    });
    // The title sits centred beneath the hole.
    const title = await page.locator('.opening-title').boundingBox();
    const view = page.viewportSize();
    assert.ok(Math.abs(title.x + title.width / 2 - view.width / 2) < 2, `title centred: ${JSON.stringify(title)}`);
    assert.ok(title.y > view.height / 2 + 40, `title beneath the hole: ${JSON.stringify(title)}`);
    await screenshot(page, 'opening');
    await page.clock.runFor(2790 - now);
    assert.equal(await page.locator('#opening').count(), 1);
    await page.clock.runFor(20);
    assert.equal(await page.locator('#opening').count(), 0);
    assert.ok(await page.evaluate(() => document.body.classList.contains('starting')));
    await page.clock.runFor(600);
    assert.ok(!(await page.evaluate(() => document.body.classList.contains('starting'))));
    await context.close();
  });

  const endings = [
    { name: 'a key', act: (page) => page.keyboard.press('Space') },
    { name: 'a pointer press', act: (page) => page.mouse.click(600, 380) },
  ];
  for (const ending of endings) {
    test(`${ending.name} ends it at once, and the whole page shows at once`, async () => {
      const { page, context } = await slowedOpening();
      assert.equal(await page.locator('#opening').count(), 1);
      assert.deepEqual(await frameSeen(page), FRAME.map((s) => `${s} hidden`));
      await ending.act(page);
      assert.equal(await page.locator('#opening').count(), 0);
      assert.deepEqual(await frameSeen(page), FRAME.map((s) => `${s} seen`));
      await context.close();
    });
  }

  // While it covers the page nothing beneath is painted, until it starts to
  // fade at 2300 ms; ended early, the page shows at once. The animations run
  // on the real clock: slowed, they are still there on a loaded machine.
  test('covers the page: the first background is there at once, the page beneath hidden until it fades or ends', async () => {
    const { page, context } = await slowedOpening();
    const hiding = () => page.evaluate(() => ['.backdrop', '.topbar', '.views', '.statusbar'].map((s) => {
      const hide = document.querySelector(s).getAnimations().find((a) => a.animationName === 'beneath');
      return hide ? hide.effect.getComputedTiming().endTime : null;
    }));
    assert.deepEqual(await hiding(), [2300, 2300, 2300, 2300]);
    assert.equal(await page.locator('.bg-layer.front').evaluate((n) => n.style.getPropertyValue('--fade-ms')), '0ms');
    await page.keyboard.press('Space');
    assert.deepEqual(await hiding(), [null, null, null, null]);
    await context.close();

    const skipped = await ui.open({ storage: { 'cv.intro': 'off' } });
    assert.equal(await skipped.page.locator('.bg-layer.front').evaluate((n) => n.style.getPropertyValue('--fade-ms')), '800ms');
    await skipped.context.close();
  });

  const skips = [
    { name: 'cv.intro off', options: { storage: { 'cv.intro': 'off' } } },
    { name: 'reduced motion', options: { reducedMotion: 'reduce' } },
  ];
  for (const skip of skips) {
    test(`is skipped with ${skip.name}`, async () => {
      const { page, context } = await slowedOpening(skip.options);
      assert.equal(await page.locator('#opening').count(), 0);
      assert.equal(await page.locator('.spark').count(), 0);
      assert.deepEqual(await frameSeen(page), FRAME.map((s) => `${s} seen`));
      await context.close();
    });
  }
});

test('the frame: sections, window buttons and the hero of the selected instance', async () => {
  const list = [instance('pack-a', { name: 'Pack A' }), instance('vanilla-b', { name: 'Vanilla B', loader: 'vanilla', last_played: Math.floor(Date.parse('2026-03-01T09:00:00Z') / 1000) })];
  const { page, context } = await ui.open({
    storage: { 'cv.intro': 'off', 'cv.selected': 'vanilla-b' },
    fakes: { list_instances: list, list_accounts: [] },
  });
  assert.equal(await page.title(), 'Corvane Launcher');
  assert.equal(await page.locator('#hero-name').textContent(), 'Vanilla B');
  assert.equal(await page.locator('#hero-line').textContent(), 'Minecraft 1.21.4');
  assert.equal(await page.locator('#hero-played').textContent(), 'Played 3 hours ago');
  assert.deepEqual(await page.locator('.section').allTextContents(), ['Play', 'Mods', 'Skins', 'Cosmetics', 'Screenshots', 'Settings']);
  assert.equal(await page.locator('.topbar[data-cv-drag-region] .brand[data-cv-drag-region]').count(), 1);
  for (const id of ['window-minimise', 'window-maximise', 'window-close']) await page.click(`#${id}`);
  await screenshot(page, 'frame');
  await page.click('.section[data-view="skins"]');
  assert.equal(await page.locator('#view-skins').isVisible(), true);
  assert.equal(await page.locator('#view-play').isVisible(), false);
  assert.equal(await page.locator('.section[aria-current="page"]').textContent(), 'Skins');
  assert.deepEqual(await toastTexts(page), []);
  await context.close();
});
