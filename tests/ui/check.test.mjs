// The check dialog before Play: its title by level, the choice to play, each
// fix's command followed by a second check, and the stops that clear the
// "Checking the mods" mark. Instances are real; toggle_mod and list_mods are
// answered in the page's place, so each case sets the mods and the answer.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, heldAnswer, instance, screenshot, toastTexts, useHost } from './support/harness.mjs';

const ui = useHost();

const MEMORY = {
  level: 'warn', title: 'Not much memory for 180 mods', detail: 'This instance gets 4 GB; 180 mods want about 6 GB.',
  off: [], pick: null, memory_mb: 6144, settings: false,
};
const BREAKS = {
  level: 'stop', title: 'Sodium breaks Iris 1.6', detail: 'Sodium 0.5 says it cannot run beside Iris before 1.7.',
  off: [{ file: 'iris-1.6.4.jar', name: 'Iris' }], pick: { file: 'sodium-0.5.13.jar', name: 'Sodium' }, memory_mb: 0, settings: false,
};
const JAVA = {
  level: 'warn', title: 'Java 8 is set for Minecraft 1.20.1', detail: 'The Java path in Settings is too old for this version.',
  off: [], pick: null, memory_mb: 0, settings: true,
};
// Both mods came from the catalogue.
const MODS = [
  { file: 'sodium-0.5.13.jar', kind: 'mod', enabled: true, title: 'Sodium', icon: '', version: '0.5.13', source: 'modrinth', project: 'AANobbMI', description: '', authors: '' },
  { file: 'iris-1.6.4.jar', kind: 'mod', enabled: true, title: 'Iris', icon: '', version: '1.6.4', source: 'modrinth', project: 'YL57xq9U', description: '', authors: '' },
];

// The real instance every check is about, made on first use.
let made = null;

async function openChecked(answers, fakes = {}) {
  made ??= await ui.host.call('create_instance', { name: 'Pack', version: '1.20.1', loader: 'fabric', loaderVersion: '0.16.10' });
  return openAndPlay(answers, fakes);
}

// A page on the real instance whose checks answer `answers` in turn (the last
// one repeats); a function answer is called. Play is pressed.
async function openAndPlay(answers, fakes) {
  let calls = 0;
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: {
      list_accounts: [],
      list_mods: MODS,
      launch_instance: null,
      preflight: () => {
        const answer = answers[Math.min(calls, answers.length - 1)];
        calls += 1;
        return typeof answer === 'function' ? answer() : answer;
      },
      ...fakes,
    },
  });
  await opened.page.click('#hero-play');
  await opened.page.locator('#check').waitFor();
  return opened;
}

const text = (page, selector) => page.locator(selector).textContent();
const fixLabels = (page) => page.locator('#check .problem-fixes .fix').allTextContents();

async function statusIs(page, want) {
  await eventually(async () => (await text(page, '#status-text')) === want, `status "${want}"`);
}

describe('the check dialog', () => {
  const titles = [
    { name: 'a stop problem', problems: [BREAKS, MEMORY], title: "This won't start yet", play: 'Play anyway', tags: ['Stops the game', 'Worth a look'] },
    { name: 'warnings only', problems: [MEMORY, JAVA], title: 'One thing to look at', play: 'Play', tags: ['Worth a look', 'Worth a look'] },
  ];
  for (const t of titles) {
    test(`with ${t.name}`, async () => {
      const { page, context, callsOf } = await openChecked([{ problems: t.problems }]);
      assert.equal(await text(page, '#check-kicker'), 'Before Pack starts');
      assert.equal(await text(page, '#check-title'), t.title);
      assert.equal(await text(page, '#check-play'), t.play);
      assert.deepEqual(await page.locator('#check .problem-tag').allTextContents(), t.tags);
      assert.deepEqual(await page.locator('#check .problem-title').allTextContents(), t.problems.map((p) => p.title));
      assert.deepEqual(await page.locator('#check .problem-detail').allTextContents(), t.problems.map((p) => p.detail));
      assert.deepEqual(callsOf('list_mods').map((c) => c.args), [{ instance: made.id }]);
      await screenshot(page, `check-${t.name.replace(/ /g, '-')}`);
      await context.close();
    });
  }

  test('offers each problem\'s fixes, memory first; "Pick a version that fits" opens the versions dialog', async () => {
    const both = { ...BREAKS, memory_mb: 8192, settings: true };
    const versions = { versions: [], suggested: '', reason: 'Nothing here is made for Minecraft 1.20.1 with Fabric yet, and versions for other Minecraft versions won\'t load.' };
    const { page, context, callsOf } = await openChecked([{ problems: [both] }], { mod_versions: versions });
    assert.deepEqual(await fixLabels(page), ['Give it 8 GB', 'Pick a version that fits', 'Switch off Iris', 'Open Settings']);
    await page.click('#check .fix:text("Pick a version that fits")');
    await eventually(async () => (await text(page, '#versions-reason')) === versions.reason, 'the versions dialog');
    assert.deepEqual(callsOf('mod_versions').map((c) => c.args), [{
      instance: made.id, source: 'modrinth', project: 'AANobbMI', kind: 'mod', current: '0.5.13', crashed: false,
    }]);
    await context.close();
  });

  test('"Play anyway" plays with no quick target', async () => {
    const { page, context, callsOf } = await openChecked([{ problems: [BREAKS] }]);
    await page.click('#check-play');
    await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
    assert.deepEqual(callsOf('launch_instance')[0].args, { id: made.id, quick: null });
    assert.equal(await page.locator('#check').isVisible(), false);
    await context.close();
  });

  const stops = [
    { name: '"Not now"', act: (page) => page.click('#check-no'), view: 'play' },
    { name: 'Escape', act: (page) => page.keyboard.press('Escape'), view: 'play' },
    { name: '"Open Settings"', act: (page) => page.click('#check .fix:text("Open Settings")'), view: 'settings' },
  ];
  for (const s of stops) {
    test(`${s.name} stops Play and clears its "Checking the mods" mark`, async () => {
      const { page, context, callsOf } = await openChecked([{ problems: [JAVA] }]);
      await statusIs(page, 'Pack: Checking the mods');
      await s.act(page);
      await page.locator('#check').waitFor({ state: 'hidden' });
      await statusIs(page, 'Ready');
      assert.equal(await page.locator(`#view-${s.view}`).isVisible(), true);
      await page.click('.section[data-view="play"]');
      assert.equal(await text(page, '#hero-play'), 'Play');
      assert.equal(callsOf('launch_instance').length, 0);
      await context.close();
    });
  }
});

describe('fixes', () => {
  const fixes = [
    {
      label: 'Give it 6 GB', problems: [MEMORY, BREAKS], command: 'set_instance_memory',
      args: () => ({ instance: made.id, memoryMb: 6144 }),
      // The command is real: the record now holds the amount.
      after: async () => {
        const listed = (await ui.host.call('list_instances')).find((i) => i.id === made.id);
        assert.equal(listed.memory_mb, 6144);
        await ui.host.call('set_instance_memory', { instance: made.id, memoryMb: 0 });
      },
    },
    {
      label: 'Switch off Iris', problems: [BREAKS, MEMORY], command: 'toggle_mod',
      args: () => ({ instance: made.id, kind: 'mod', file: 'iris-1.6.4.jar' }), after: async () => {},
    },
  ];
  for (const f of fixes) {
    test(`"${f.label}" calls ${f.command}, then the check runs again and the dialog is redrawn`, async () => {
      const rest = f.problems.slice(1);
      const { page, context, callsOf } = await openChecked([{ problems: f.problems }, { problems: rest }, { problems: [] }],
        { toggle_mod: null });
      assert.equal(await text(page, '#check-title'), "This won't start yet");
      await page.click(`#check .fix:text("${f.label}")`);
      await eventually(() => callsOf('preflight').length === 2, 'the second check');
      assert.deepEqual(callsOf(f.command).map((c) => c.args), [f.args()]);
      await eventually(async () => (await page.locator('#check .problem').count()) === rest.length, 'the redraw');
      assert.deepEqual(await page.locator('#check .problem-title').allTextContents(), rest.map((p) => p.title));
      assert.equal(await text(page, '#check-play'), rest.some((p) => p.level === 'stop') ? 'Play anyway' : 'Play');
      await f.after();
      await context.close();
    });
  }

  test('with nothing left the title reads "All fixed" and the button "Play"', async () => {
    const { page, context, callsOf } = await openChecked([{ problems: [BREAKS] }, { problems: [] }], { toggle_mod: null });
    await page.click('#check .fix:text("Switch off Iris")');
    await eventually(async () => (await text(page, '#check-title')) === 'All fixed', '"All fixed"');
    assert.equal(await text(page, '#check-play'), 'Play');
    assert.equal(await page.locator('#check .problem').count(), 0);
    await page.click('#check-play');
    await eventually(() => callsOf('launch_instance').length === 1, 'the launch');
    await context.close();
  });

  test('a second check that fails keeps what was shown', async () => {
    const { page, context, callsOf } = await openChecked([{ problems: [BREAKS] }, { error: 'The mods folder could not be read.' }],
      { toggle_mod: null });
    await page.click('#check .fix:text("Switch off Iris")');
    await eventually(() => callsOf('preflight').length === 2, 'the second check');
    await eventually(async () => !(await page.locator('#check .fix').first().isDisabled()), 'the buttons back');
    assert.equal(await text(page, '#check-title'), "This won't start yet");
    assert.deepEqual(await page.locator('#check .problem-title').allTextContents(), [BREAKS.title]);
    await context.close();
  });

  test('a fix that fails shows its sentence and checks nothing again', async () => {
    const { page, context, callsOf } = await openChecked([{ problems: [BREAKS] }],
      { toggle_mod: { error: 'Close Minecraft to change mods.' } });
    await page.click('#check .fix:text("Switch off Iris")');
    await page.locator('#check .toast.bad').waitFor();
    assert.deepEqual(await toastTexts(page), ['Close Minecraft to change mods.']);
    assert.equal(callsOf('preflight').length, 1);
    await context.close();
  });

  test('a dialog closed while its fix runs stays closed, and Play stays stopped', async () => {
    const toggle = heldAnswer();
    const { page, context, callsOf } = await openChecked([{ problems: [BREAKS] }, { problems: [] }], { toggle_mod: toggle.answer });
    await page.click('#check .fix:text("Switch off Iris")');
    await eventually(() => toggle.seen === 1, 'the toggle');
    await page.keyboard.press('Escape');
    await page.locator('#check').waitFor({ state: 'hidden' });
    toggle.release(null);
    await statusIs(page, 'Ready');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await page.locator('#check').isVisible(), false);
    assert.equal(callsOf('launch_instance').length, 0);
    await context.close();
  });
});

describe('Play stops at the check when meanwhile', () => {
  test('the instance became busy: the other mark stays', async () => {
    const { page, context, callsOf } = await openChecked([{ problems: [JAVA] }]);
    await ui.host.emit('progress', { id: made.id, stage: 'Downloading game files', done: 1, total: 10 });
    await statusIs(page, 'Pack: Downloading game files   1 / 10');
    await page.click('#check-play');
    await page.locator('#check').waitFor({ state: 'hidden' });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(callsOf('launch_instance').length, 0);
    assert.equal(await text(page, '#status-text'), 'Pack: Downloading game files   1 / 10');
    await ui.host.emit('progress', { id: made.id, stage: 'Stopped', done: 0, total: 0 });
    await context.close();
  });

  test('the instance started running: its mark is cleared', async () => {
    let running = false;
    const { page, context, callsOf } = await openChecked([{ problems: [JAVA] }], {
      list_instances: () => [instance('solo', { name: 'Solo', running })],
    });
    running = true;
    await ui.host.emit('game', { id: 'solo', running: true });
    await eventually(async () => (await page.locator('.card[data-id="solo"] .card-state').allTextContents()).join() === 'Playing', 'the running card');
    await page.click('#check-play');
    await statusIs(page, 'Ready');
    assert.equal(callsOf('launch_instance').length, 0);
    await context.close();
  });
});
