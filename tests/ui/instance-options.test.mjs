// The instance dialog's Share and Options tabs: the .mrpack toast and the
// share code, the memory slider's maximum by the machine's memory and the
// amount stored on release, mod sets on a real instance (names up to 32),
// the move's 40 releases and its result texts and toast, and the decorating
// reads that fail quietly. Stood in for: export_mrpack, move_check,
// move_instance and waiting_* (not landed yet), share_create and
// memory_advice (they need the service and a machine of a chosen size), and
// get_versions (it reaches Mojang).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { makeInstance, openInstance, openTab } from './support/instance-folder.mjs';

const ui = useHost();

describe('the Share tab', () => {
  test('exports with or without the settings and names the file saved', async () => {
    const made = await makeInstance(ui.host, 'Sharing');
    const { page, context, callsOf } = await openInstance(ui, made.id, {
      export_mrpack: () => '/home/player/Downloads/Sharing.mrpack',
    });
    await openTab(page, 'share');
    assert.equal(await page.locator('#instance-body .share-config').textContent(), 'Include settings: the config folder, video options and server list');
    await page.click('#instance-body .share-export-button');
    await eventually(async () => (await toastTexts(page)).includes('Saved Sharing.mrpack in Downloads.'), 'the toast');
    await page.click('#instance-body .share-config .switch');
    await page.click('#instance-body .share-export-button');
    const calls = await waitCalls(callsOf, 'export_mrpack', 2);
    assert.deepEqual(calls.map((c) => c.args), [{ instance: made.id, withConfig: true }, { instance: made.id, withConfig: false }]);
    await context.close();
  });

  const codes = [
    { leftOut: [], line: null },
    { leftOut: ['odd-mod.jar', 'pack.zip'], line: "Not in the code (Modrinth doesn't have them): odd-mod.jar, pack.zip. Export a .mrpack to share those too." },
  ];
  for (const c of codes) {
    test(`shows the code "ABC DEF" with ${c.leftOut.length} files left out, and copies its six characters`, async () => {
      const made = await makeInstance(ui.host, `Code ${c.leftOut.length}`);
      const { page, context, callsOf } = await openInstance(ui, made.id, {
        share_create: { code: 'ABCDEF', expires: '2026-03-08T12:00:00Z', files: 4, leftOut: c.leftOut },
      });
      await openTab(page, 'share');
      await page.click('#instance-body .share-create');
      assert.deepEqual((await waitCalls(callsOf, 'share_create', 1))[0].args, { instance: made.id });
      await textIs(page, '#instance-body .share-code', 'ABC DEF');
      const left = page.locator('#instance-body .share-left-out');
      if (c.line) assert.equal(await left.textContent(), c.line);
      else assert.equal(await left.count(), 0);
      await page.click('#instance-body .share-copy');
      await eventually(async () => (await page.evaluate(() => navigator.clipboard.readText())) === 'ABCDEF', 'the copied code');
      if (c.line) await screenshot(page, 'instance-share');
      await context.close();
    });
  }
});

const advice = (system, extra = {}) => ({ current: 4096, default: 3072, mods: 12, recommended: 3072, shaders: 1, system, ...extra });

describe('memory', () => {
  const machines = [
    { system: 0, max: '6144', line: 'Suggested: 3 GB for 12 mods and shader packs.' },
    { system: 3000, max: '2048', line: "Suggested: 3 GB for 12 mods, shader packs and this PC's 3 GB." },
    { system: 65536, max: '32768', line: "Suggested: 3 GB for 12 mods, shader packs and this PC's 64 GB." },
  ];
  for (const m of machines) {
    test(`a machine of ${m.system} MiB gives the slider ${m.max} at most`, async () => {
      const made = await makeInstance(ui.host, `Memory ${m.system}`);
      const { page, context } = await openInstance(ui, made.id, { memory_advice: advice(m.system) });
      await openTab(page, 'options');
      const slider = page.locator('#instance-body .memory-slider');
      await slider.waitFor();
      assert.equal(await slider.getAttribute('max'), m.max);
      assert.equal(await slider.getAttribute('min'), '1024');
      assert.equal(await slider.getAttribute('step'), '512');
      assert.equal(await page.locator('#instance-body .memory-suggested').textContent(), m.line);
      await context.close();
    });
  }

  test('stores the amount when the slider is let go, and the switch returns it to the setting', async () => {
    const made = await makeInstance(ui.host, 'Memory');
    const { page, context, callsOf } = await openInstance(ui, made.id, { memory_advice: advice(16384) });
    await openTab(page, 'options');
    const slider = page.locator('#instance-body .memory-slider');
    await slider.waitFor();
    assert.equal(await slider.inputValue(), '4096');
    assert.equal(await slider.isEnabled(), true);
    // Moving it only shows the amount; letting go stores it.
    await slider.evaluate((node) => { node.value = '5120'; node.dispatchEvent(new Event('input')); });
    assert.equal(await page.locator('#instance-body .memory-value').textContent(), '5 GB');
    assert.equal(callsOf('set_instance_memory').length, 0);
    await slider.evaluate((node) => node.dispatchEvent(new Event('change')));
    assert.deepEqual((await waitCalls(callsOf, 'set_instance_memory', 1))[0].args, { instance: made.id, memoryMb: 5120 });
    await eventually(async () => (await toastTexts(page)).includes('Memory gets 5 GB.'), 'the toast');
    const stored = async () => (await ui.host.call('list_instances')).find((i) => i.id === made.id).memory_mb;
    assert.equal(await stored(), 5120);

    await page.click('#instance-body .memory-own');
    assert.deepEqual((await waitCalls(callsOf, 'set_instance_memory', 2))[1].args, { instance: made.id, memoryMb: 0 });
    await eventually(async () => !(await page.locator('#instance-body .memory-slider').isEnabled()), 'the slider disabled');
    assert.equal(await page.locator('#instance-body .memory-slider').inputValue(), '3072');
    assert.equal(await stored(), 0);

    await page.click('#instance-body .memory-use');
    assert.deepEqual((await waitCalls(callsOf, 'set_instance_memory', 3))[2].args, { instance: made.id, memoryMb: 3072 });
    await eventually(async () => await page.locator('#instance-body .memory-slider').isEnabled(), 'the slider enabled');
    await screenshot(page, 'instance-options');
    await context.close();
  });
});

describe('mod sets', () => {
  test('saves the mods on now, switches between sets and deletes one after asking', async () => {
    const made = await makeInstance(ui.host, 'Sets', { 'mods/a.jar': '', 'mods/b.jar': '' });
    const { page, context, callsOf } = await openInstance(ui, made.id);
    await openTab(page, 'options');
    const field = page.locator('#instance-body .set-name');
    const save = page.locator('#instance-body .set-save-new');
    const rows = page.locator('#instance-body .set-row');
    await field.waitFor();

    // The field takes 32 characters at most; blank is no name.
    await field.fill('x'.repeat(40));
    assert.equal((await field.inputValue()).length, 32);
    assert.equal(await save.isEnabled(), true);
    await field.fill('   ');
    assert.equal(await save.isEnabled(), false);

    await field.fill('  Both  ');
    await save.click();
    assert.deepEqual((await waitCalls(callsOf, 'save_set', 1))[0].args, { instance: made.id, name: 'Both' });
    await eventually(async () => (await rows.count()) === 1, 'the set listed');
    assert.equal(await rows.first().locator('.row-note').textContent(), '2 mods');
    assert.equal(await rows.first().locator('.tag').textContent(), 'On now');

    await ui.host.call('toggle_mod', { instance: made.id, kind: 'mod', file: 'b.jar' });
    await page.locator('#instance-body .set-new .set-name').fill('Only A');
    await page.locator('#instance-body .set-save-new').click();
    await eventually(async () => (await rows.count()) === 2, 'two sets');
    const set = (name) => page.locator(`#instance-body .set-row[data-set="${name}"]`);
    assert.equal(await set('Only A').locator('.tag').count(), 1);
    assert.equal(await set('Both').locator('.tag').count(), 0);

    await set('Both').locator('.set-apply').click();
    assert.deepEqual((await waitCalls(callsOf, 'apply_set', 1))[0].args, { instance: made.id, name: 'Both' });
    await eventually(async () => (await set('Both').locator('.tag').count()) === 1, 'Both on now');
    const mods = await ui.host.call('list_mods', { instance: made.id });
    assert.deepEqual(mods.map((m) => [m.file, m.enabled]), [['a.jar', true], ['b.jar', true]]);

    await set('Only A').locator('.set-delete').click();
    await textIs(page, '#confirm-title', 'Delete Only A?');
    await page.click('#confirm-yes');
    assert.deepEqual((await waitCalls(callsOf, 'delete_set', 1))[0].args, { instance: made.id, name: 'Only A' });
    await eventually(async () => (await rows.count()) === 1, 'one set left');
    await context.close();
  });
});

// Fifty releases, newest first, with snapshots among them.
const RELEASES = Array.from({ length: 50 }, (_, n) => ({
  id: `1.${50 - n}`, type: 'release', url: '', sha1: '', releaseTime: `20${String(75 - n).padStart(2, '0')}-01-01T00:00:00+00:00`,
}));
const VERSIONS = {
  latest_release: '1.50', latest_snapshot: '99w01a',
  versions: [{ id: '99w01a', type: 'snapshot', url: '', sha1: '', releaseTime: '2099-01-01T00:00:00+00:00' },
    ...RELEASES.slice(0, 3), { id: '1.21.4', type: 'release', url: '', sha1: '', releaseTime: '2074-06-01T00:00:00+00:00' }, ...RELEASES.slice(3)],
};
const mod = (title) => ({ file: `${title.toLowerCase()}.jar`, title, icon: '', source: 'modrinth', project: title, version: '' });

describe('the move to another version', () => {
  test('offers the first 40 releases other than its own, fetched once', async () => {
    const made = await makeInstance(ui.host, 'Move list');
    const { page, context, callsOf } = await openInstance(ui, made.id, { get_versions: VERSIONS });
    await openTab(page, 'options');
    const options = page.locator('#instance-body .move-target option');
    await eventually(async () => (await options.count()) === 40, 'forty versions');
    const ids = await options.allTextContents();
    assert.deepEqual(ids, RELEASES.slice(0, 40).map((v) => v.id));
    await openTab(page, 'content');
    await openTab(page, 'options');
    await eventually(async () => (await options.count()) === 40, 'forty again');
    assert.equal(callsOf('get_versions').length, 1);
    await context.close();
  });

  test('says when the version list fails', async () => {
    const made = await makeInstance(ui.host, 'Move fails');
    const { page, context } = await openInstance(ui, made.id, { get_versions: { error: "Couldn't reach piston-meta.mojang.com (timed out)" } });
    await openTab(page, 'options');
    await textIs(page, '#instance-body .move-error', "Couldn't get Minecraft's version list: Couldn't reach piston-meta.mojang.com (timed out)");
    await context.close();
  });

  const checks = [
    {
      name: 'mods of all three sorts',
      answer: { ready: [mod('Sodium'), mod('Lithium')], missing: [mod('Iris')], unknown: [mod('Odd')] },
      texts: ['2 of 4 mods have a version for 1.50.', 'Left out and waited for: Iris.', 'Copied switched off: Odd.', 'Make a copy on 1.50'],
    },
    { name: 'no mods', answer: { ready: [], missing: [], unknown: [] }, texts: ["No mods to move: it's a plain copy on 1.50.", 'Make a copy on 1.50'] },
  ];
  for (const c of checks) {
    test(`checks ${c.name}`, async () => {
      const made = await makeInstance(ui.host, `Check ${c.name}`);
      const { page, context, callsOf } = await openInstance(ui, made.id, {
        get_versions: VERSIONS, move_check: (args) => ({ target: args.target, ...c.answer }),
      });
      await openTab(page, 'options');
      await eventually(async () => page.locator('#instance-body .move-check').isEnabled(), 'the check offered');
      await page.click('#instance-body .move-check');
      assert.deepEqual((await waitCalls(callsOf, 'move_check', 1))[0].args, { instance: made.id, target: '1.50' });
      await eventually(async () => (await page.locator('#instance-body .move-result > *').count()) === c.texts.length, 'the result');
      assert.deepEqual(await page.locator('#instance-body .move-result > *').allTextContents(), c.texts);
      assert.equal(await page.locator('#instance-body .move-result').textContent(), c.texts.join(''));
      await context.close();
    });
  }

  const moves = [
    { waiting: 0, failed: [], toast: 'Move (1.50) is ready.' },
    { waiting: 1, failed: [], toast: 'Move (1.50) is ready. 1 mod is waited for.' },
    { waiting: 3, failed: ['Lithium', 'Odd'], toast: "Move (1.50) is ready. 3 mods are waited for. Couldn't add Lithium, Odd." },
  ];
  for (const m of moves) {
    test(`makes the copy: ${m.toast}`, async () => {
      const made = await makeInstance(ui.host, 'Move');
      const copy = { ...made, id: `${made.id}-copy`, name: 'Move (1.50)' };
      const { page, context, callsOf } = await openInstance(ui, made.id, {
        get_versions: VERSIONS,
        move_check: { target: '1.50', ready: [mod('Sodium')], missing: [], unknown: [] },
        move_instance: { instance: { id: copy.id, name: copy.name, version: '1.50', loader: 'fabric' }, waiting: m.waiting, failed: m.failed },
      });
      await openTab(page, 'options');
      await eventually(async () => page.locator('#instance-body .move-check').isEnabled(), 'the check offered');
      await page.click('#instance-body .move-check');
      await page.click('#instance-body .move-make');
      assert.deepEqual((await waitCalls(callsOf, 'move_instance', 1))[0].args, { instance: made.id, target: '1.50' });
      const toast = page.locator('.toast', { hasText: m.toast });
      await toast.waitFor();
      assert.equal(await toast.locator('.toast-text').textContent(), m.toast);
      if (m.failed.length) await screenshot(page, 'instance-options-move');
      await toast.locator('.toast-action').click();
      await eventually(async () => (await page.evaluate(() => localStorage.getItem('cv.selected'))) === copy.id, 'the copy selected');
      assert.equal(await page.locator('#instance-name').textContent(), copy.id);
      await context.close();
    });
  }
});

describe('the modpack in the options', () => {
  const LINKED = { linked: true, name: 'Sky Pack', current: '1.0.0', latest: '1.2.0' };
  const packs = [
    { name: 'a newer version', status: { ...LINKED, newer: true }, line: 'Sky Pack 1.0.0', note: 'Sky Pack 1.2.0 is out (you have 1.0.0).' },
    { name: 'the newest version', status: { ...LINKED, latest: '1.0.0', newer: false }, line: 'Sky Pack 1.0.0', note: null },
  ];
  for (const p of packs) {
    test(`shows the linked pack on ${p.name}`, async () => {
      const made = await makeInstance(ui.host, `Pack ${p.name}`);
      const { page, context, callsOf } = await openInstance(ui, made.id, {
        pack_status: p.status, pack_update: { instance: { id: made.id, name: made.name }, skipped: [] },
      });
      await waitCalls(callsOf, 'pack_status', 1);
      await openTab(page, 'options');
      await textIs(page, '#instance-body .modpack .pack-name', p.line);
      const update = page.locator('#instance-body .modpack .pack-update');
      if (!p.note) {
        assert.equal(await update.count(), 0);
      } else {
        assert.equal(await page.locator('#instance-body .modpack .row-note').textContent(), p.note);
        await update.click();
        assert.deepEqual((await waitCalls(callsOf, 'pack_update', 1))[0].args, { instance: made.id });
        await eventually(async () => (await toastTexts(page)).includes('Sky Pack is on the newest version.'), 'the toast');
        await eventually(async () => (await update.count()) === 0, 'the update gone');
      }
      await context.close();
    });
  }
});

describe('reads that only decorate', () => {
  test('fail quietly and leave their parts empty', async () => {
    const made = await makeInstance(ui.host, 'Quiet');
    const failing = { error: 'Something broke.' };
    const { page, context, callsOf } = await openInstance(ui, made.id, {
      pack_status: failing, memory_advice: failing, list_sets: failing, waiting_list: failing, get_versions: VERSIONS,
    });
    await openTab(page, 'options');
    await waitCalls(callsOf, 'waiting_list', 1);
    await waitCalls(callsOf, 'list_sets', 1);
    await waitCalls(callsOf, 'memory_advice', 1);
    await eventually(async () => (await page.locator('#instance-body .set-name').count()) === 1, 'the sets drawn');
    assert.equal(await page.locator('#instance-body .memory-slider').count(), 0);
    assert.equal(await page.locator('#instance-body .set-row').count(), 0);
    assert.equal(await page.locator('#instance-body .waiting').isVisible(), false);
    assert.equal(await page.locator('#instance-body .modpack').isVisible(), false);
    assert.deepEqual(await toastTexts(page), []);
    await context.close();
  });

  test('the waiting list names its mods and forgets one', async () => {
    const made = await makeInstance(ui.host, 'Waiting');
    let list = [
      { source: 'modrinth', project: 'AANobbMI', title: 'Sodium', icon: '' },
      { source: 'modrinth', project: 'gvQqBUqZ', title: 'Lithium', icon: '' },
    ];
    const { page, context, callsOf } = await openInstance(ui, made.id, {
      waiting_list: () => list,
      waiting_forget: (args) => { list = list.filter((w) => w.project !== args.project); return null; },
    });
    await openTab(page, 'options');
    await textIs(page, '#instance-body .waiting-line', 'Waiting for Sodium, Lithium.');
    await page.click('#instance-body .waiting-forget:text-is("Forget Sodium")');
    assert.deepEqual((await waitCalls(callsOf, 'waiting_forget', 1))[0].args, { instance: made.id, project: 'AANobbMI' });
    await textIs(page, '#instance-body .waiting-line', 'Waiting for Lithium.');
    await context.close();
  });
});
