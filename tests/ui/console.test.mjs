// The console dialog fed by "game-log" events through the host.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { instance, screenshot, textIs, toastTexts, useHost } from './support/harness.mjs';

const ui = useHost();

let list = [];

async function consolePage(fakes = {}) {
  list = [instance('alpha', { name: 'Alpha' })];
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_instances: () => list, list_accounts: [], ...fakes },
  });
  await opened.page.click('#hero-console');
  await opened.page.locator('#console').waitFor();
  return opened;
}

const shownLines = (page) => page.locator('#console-lines .line').allTextContents();

async function linesAre(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#console-lines .line').length === n, count, { timeout: 5000 });
}

async function log(id, lines, reset = false) {
  await ui.host.emit('game-log', { id, lines, reset });
}

describe('opening', () => {
  test('asks get_game_log once; its failure gives the empty text', async () => {
    const { page, context, callsOf } = await consolePage();
    await page.waitForFunction(() => !document.getElementById('console-empty').hidden);
    assert.equal(await page.locator('#console-empty').textContent(),
      "Nothing yet. Press Play and the game's output shows up here as it happens.");
    assert.equal(await page.locator('#console-title').textContent(), 'Console');
    assert.equal(await page.locator('#console-instance').textContent(), 'Alpha');
    assert.equal(await page.locator('#console-state').textContent(), 'Not running');
    await page.keyboard.press('Escape');
    await page.click('#hero-console');
    assert.deepEqual(callsOf('get_game_log').map((c) => c.args), [{ id: 'alpha' }]);
    await context.close();
  });

  test('shows the kept lines get_game_log answers', async () => {
    const { page, context } = await consolePage({ get_game_log: ['[10:00:00] [main/INFO]: one', '[10:00:01] [main/INFO]: two'] });
    await linesAre(page, 2);
    assert.deepEqual(await shownLines(page), ['[10:00:00] [main/INFO]: one', '[10:00:01] [main/INFO]: two']);
    await context.close();
  });
});

describe('lines that come while get_game_log runs are kept', () => {
  const cases = [
    { name: 'after the kept lines', answer: ['old 1', 'old 2'], want: ['old 1', 'old 2', 'new'] },
    { name: 'already among the kept lines', answer: ['old 1', 'new'], want: ['old 1', 'new'] },
    { name: 'when get_game_log fails', answer: { error: 'No log.' }, want: ['new'] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      const { page, context } = await consolePage({ get_game_log: async () => { await held; return c.answer; } });
      await log('alpha', ['new']);
      await linesAre(page, 1);
      release();
      await linesAre(page, c.want.length);
      await page.waitForTimeout(100);
      assert.deepEqual(await shownLines(page), c.want);
      await context.close();
    });
  }
});

test('line classes', async () => {
  const cases = [
    ['[12:00:01] [Render thread/ERROR]: boom', 'error'],
    ['[12:00:01] [main/FATAL]: gone', 'error'],
    ['\tat net.minecraft.client.Main.main(Main.java:10)', 'error'],
    ['    at java.base/java.lang.Thread.run', 'error'],
    ['Caused by: java.lang.IllegalStateException: no', 'error'],
    ['java.lang.NullPointerException: oops', 'error'],
    ['Exception in thread "main"', 'error'],
    ['net.fabricmc.loader.impl.FormattedException$Error: x', 'error'],
    ['BUILD FAILED in 3s', 'error'],
    ['FAILURE: Build failed with an exception.', 'error'],
    ['> Task :compileJava FAILED', 'error'],
    ['[12:00:01] [Worker/WARN]: careful', 'warn'],
    ['[12:00:01] [worker/warn]: lower case', 'warn'],
    ['WARNING: An illegal reflective access', 'warn'],
    ['[12:00:01] [Launcher] Starting Minecraft 1.21.4', 'launcher'],
    ['> Task :compileJava', 'quiet'],
    ['> Configure project :', 'quiet'],
    ['BUILD SUCCESSFUL in 2s', 'quiet'],
    ['3 actionable tasks: 3 executed', 'quiet'],
    ['ErrorProne checks passed', 'plain'],
    ['[Launcher] without a time', 'plain'],
    ['[12:00:01] [main/INFO]: <b>not markup</b>', 'plain'],
  ];
  const { page, context } = await consolePage();
  await log('alpha', cases.map(([line]) => line), true);
  await linesAre(page, cases.length);
  const got = await page.locator('#console-lines .line').evaluateAll((nodes) => nodes.map((n) => [n.textContent, n.className]));
  cases.forEach(([line, kind], i) => assert.deepEqual(got[i], [line, `line ${kind}`], line));
  assert.equal(await page.locator('#console-lines b').count(), 0, 'lines are text, never markup');
  await context.close();
});

test('reset replaces the lines, a batch appends, other instances are kept apart', async () => {
  const { page, context } = await consolePage();
  await log('alpha', ['a', 'b'], true);
  await log('alpha', ['c']);
  await log('beta', ['not alpha']);
  await linesAre(page, 3);
  assert.deepEqual(await shownLines(page), ['a', 'b', 'c']);
  await log('alpha', ['fresh'], true);
  await linesAre(page, 1);
  assert.deepEqual(await shownLines(page), ['fresh']);
  await context.close();
});

test('keeps the newest 5000 lines, in memory and on screen', async () => {
  const { page, context } = await consolePage();
  const lines = Array.from({ length: 5000 }, (_, i) => `line ${i}`);
  await log('alpha', lines, true);
  await linesAre(page, 5000);
  await log('alpha', ['line 5000']);
  await page.waitForFunction(() => document.querySelector('#console-lines .line:last-child').textContent === 'line 5000');
  const shown = await shownLines(page);
  assert.equal(shown.length, 5000);
  assert.equal(shown[0], 'line 1');
  // Reopened, the console draws what is held: still the newest 5000.
  await page.keyboard.press('Escape');
  await page.click('#hero-console');
  await linesAre(page, 5000);
  assert.equal((await shownLines(page))[0], 'line 1');
  await context.close();
});

test('follows the end within 40 px, otherwise offers "Jump to latest"', async () => {
  const { page, context } = await consolePage();
  await log('alpha', Array.from({ length: 300 }, (_, i) => `line ${i}`), true);
  await linesAre(page, 300);
  const box = page.locator('#console-lines');
  const gap = () => box.evaluate((n) => n.scrollHeight - n.scrollTop - n.clientHeight);
  assert.ok((await gap()) <= 1);

  // 30 px up still follows.
  await box.evaluate((n) => { n.scrollTop = n.scrollHeight - n.clientHeight - 30; });
  await log('alpha', ['follows']);
  await linesAre(page, 301);
  assert.ok((await gap()) <= 1);
  assert.equal(await page.locator('#console-jump').isVisible(), false);

  // 200 px up stays put and offers the jump.
  await box.evaluate((n) => { n.scrollTop = n.scrollHeight - n.clientHeight - 200; });
  const top = await box.evaluate((n) => n.scrollTop);
  await log('alpha', ['stays']);
  await linesAre(page, 302);
  assert.equal(await box.evaluate((n) => n.scrollTop), top);
  assert.equal(await page.locator('#console-jump').textContent(), 'Jump to latest');
  assert.equal(await page.locator('#console-jump').isVisible(), true);
  await screenshot(page, 'console');
  await page.click('#console-jump');
  assert.ok((await gap()) <= 1);
  assert.equal(await page.locator('#console-jump').isVisible(), false);
  await context.close();
});

test('search applies 120 ms after the last keystroke, any letter case; filters choose classes', async () => {
  const { page, context } = await consolePage();
  const lines = ['[1:00:00] [main/INFO]: A Creeper', '[1:00:01] [main/WARN]: creeper near', '[1:00:02] [main/ERROR]: no creeper', 'quiet line'];
  await log('alpha', lines, true);
  await linesAre(page, 4);
  await page.fill('#console-search', 'CREEP');
  await page.clock.runFor(119);
  assert.equal((await shownLines(page)).length, 4);
  await page.clock.runFor(1);
  await linesAre(page, 3);
  await page.click('[data-filter="warn"]');
  assert.deepEqual(await shownLines(page), [lines[1], lines[2]]);
  await page.click('[data-filter="error"]');
  assert.deepEqual(await shownLines(page), [lines[2]]);
  await page.fill('#console-search', 'zombie');
  await page.clock.runFor(120);
  await linesAre(page, 0);
  assert.equal(await page.locator('#console-empty').textContent(), 'Nothing matches.');
  // New lines pass the same filter and search.
  await page.click('[data-filter="all"]');
  await page.fill('#console-search', '');
  await page.clock.runFor(120);
  await linesAre(page, 4);
  await context.close();
});

test('copy puts the shown lines on the clipboard', async () => {
  const { page, context } = await consolePage();
  await log('alpha', ['first', 'second', 'third ERROR line'], true);
  await linesAre(page, 3);
  await page.click('#console-copy');
  await page.locator('.toast').waitFor();
  assert.deepEqual(await toastTexts(page), ['Copied 3 lines.']);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'first\nsecond\nthird ERROR line');
  await page.fill('#console-search', 'second');
  await page.clock.runFor(120);
  await linesAre(page, 1);
  await page.click('#console-copy');
  await page.waitForFunction(() => document.querySelectorAll('.toast').length === 2);
  assert.equal((await toastTexts(page))[1], 'Copied 1 line.');
  await context.close();
});

test('the state line follows progress and games', async () => {
  const { page, context } = await consolePage();
  const state = page.locator('#console-state');
  await ui.host.emit('progress', { id: 'alpha', stage: 'Downloading assets', done: 1, total: 9 });
  await page.waitForFunction(() => document.getElementById('console-state').dataset.state === 'busy');
  assert.equal(await state.textContent(), 'Downloading assets');
  list = [instance('alpha', { name: 'Alpha', running: true })];
  await ui.host.emit('progress', { id: 'alpha', stage: 'Playing', done: 0, total: 0 });
  await ui.host.emit('game', { id: 'alpha', running: true, code: 0, forced: false });
  await page.waitForFunction(() => document.getElementById('console-state').dataset.state === 'live');
  assert.equal(await state.textContent(), 'Running');
  await context.close();
});

describe('the search and the empty text', () => {
  test('lines that come while the search hides them all say "Nothing matches."', async () => {
    const { page, context } = await consolePage({ get_game_log: [] });
    await page.waitForFunction(() => !document.getElementById('console-empty').hidden);
    await page.fill('#console-search', 'creeper');
    await page.clock.runFor(120);
    await log('alpha', ['[1:00:00] [main/INFO]: a zombie']);
    await page.waitForFunction(() => document.getElementById('console-empty').textContent === 'Nothing matches.', null, { timeout: 5000 })
      .catch(async () => assert.equal(await page.locator('#console-empty').textContent(), 'Nothing matches.'));
    assert.equal(await page.locator('#console-empty').isVisible(), true);
    assert.equal((await shownLines(page)).length, 0);
    await context.close();
  });

  test('another instance opens with the search cleared; the same one keeps it', async () => {
    const { page, context } = await consolePage({ get_game_log: [] });
    list = [instance('alpha', { name: 'Alpha' }), instance('beta', { name: 'Beta' })];
    await ui.host.emit('game', { id: 'beta', running: false, code: 0, forced: false });
    await page.locator('.card[data-id="beta"]').waitFor();
    await log('alpha', ['alpha creeper', 'alpha zombie'], true);
    await log('beta', ['beta zombie'], true);
    await linesAre(page, 2);
    await page.fill('#console-search', 'creeper');
    await page.clock.runFor(120);
    await linesAre(page, 1);
    await page.click('#console-close');
    await page.click('#hero-console');
    assert.equal(await page.locator('#console-search').inputValue(), 'creeper', 'the same instance keeps its search');
    await linesAre(page, 1);
    await page.click('#console-close');

    await page.hover('.card[data-id="beta"]');
    await page.click('.card[data-id="beta"] [data-tool="console"]');
    await textIs(page, '#console-instance', 'Beta');
    assert.equal(await page.locator('#console-search').inputValue(), '');
    await linesAre(page, 1);
    assert.deepEqual(await shownLines(page), ['beta zombie']);
    // A search typed just before the switch does not land on the other one.
    await page.fill('#console-search', 'nothing like it');
    await page.click('#console-close');
    await page.click('#hero-console');
    await textIs(page, '#console-instance', 'Alpha');
    await page.clock.runFor(120);
    assert.equal(await page.locator('#console-search').inputValue(), '');
    await linesAre(page, 2);
    await context.close();
  });
});
