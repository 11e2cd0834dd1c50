// The instance dialog's head and Content tab on real instances: the pager at
// 45 and 200 rows, the search, sorts and chips over every kind, the switch
// and removal by each kind's own command, the modpack banner and its update.
// pack_status and pack_update are stood in for until they land.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually, heldAnswer, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';
import { makeInstance, openInstance, releaseAndSettle, rowTitles } from './support/instance-folder.mjs';

const ui = useHost();

const exists = (path) => access(path).then(() => true, () => false);
const marks = (page) => page.locator('#instance-body .pager > *').allTextContents();
const pad = (n) => String(n).padStart(3, '0');

function jars(count) {
  const files = {};
  for (let n = 1; n <= count; n += 1) files[`mods/mod-${pad(n)}.jar`] = '';
  return files;
}

describe('the pager', () => {
  const cases = [
    {
      rows: 45,
      steps: [
        { click: null, marks: ['1', '2', '3'], first: 'mod-001', count: 20 },
        { click: '3', marks: ['1', '2', '3'], first: 'mod-041', count: 5 },
        { click: '2', marks: ['1', '2', '3'], first: 'mod-021', count: 20 },
      ],
    },
    {
      rows: 200,
      steps: [
        { click: null, marks: ['1', '2', '…', '10'], first: 'mod-001', count: 20 },
        { click: '2', marks: ['1', '2', '3', '…', '10'], first: 'mod-021', count: 20 },
        { click: '3', marks: ['1', '2', '3', '4', '…', '10'], first: 'mod-041', count: 20 },
        { click: '4', marks: ['1', '…', '3', '4', '5', '…', '10'], first: 'mod-061', count: 20 },
        { click: '10', marks: ['1', '…', '9', '10'], first: 'mod-181', count: 20 },
        { click: '9', marks: ['1', '…', '8', '9', '10'], first: 'mod-161', count: 20 },
      ],
    },
  ];
  for (const c of cases) {
    test(`pages ${c.rows} rows twenty at a time`, async () => {
      const made = await makeInstance(ui.host, `Pages ${c.rows}`, jars(c.rows));
      const { page, context } = await openInstance(ui, made.id);
      await eventually(async () => (await rowTitles(page)).length === 20, 'the first page');
      for (const step of c.steps) {
        if (step.click) await page.click(`#instance-body .pager-page:text-is("${step.click}")`);
        await eventually(async () => (await rowTitles(page))[0] === step.first, `page starting ${step.first}`);
        assert.deepEqual(await marks(page), step.marks);
        assert.equal((await rowTitles(page)).length, step.count);
      }
      if (c.rows === 200) {
        // A search starts again from the first page, and one page needs no pager.
        await page.fill('#instance-body .content-search', 'mod-19');
        await eventually(async () => (await rowTitles(page))[0] === 'mod-190', 'the search');
        assert.equal((await rowTitles(page)).length, 10);
        assert.deepEqual(await marks(page), []);
        await screenshot(page, 'instance-content-pager');
      }
      await context.close();
    });
  }
});

// One of each kind; an empty jar or zip is listed by its name.
const KINDS_FILES = {
  'mods/alpha.jar': '',
  'resourcepacks/bravo.zip': '',
  'shaderpacks/charlie.zip': '',
  'saves/World/level.dat': 'x',
  'saves/World/datapacks/delta.zip': '',
};

describe('every kind in one list', () => {
  test('searches title, file and description, sorts three ways and counts each kind', async () => {
    const made = await makeInstance(ui.host, 'Kinds', { ...KINDS_FILES, 'mods/aaron.jar.disabled': '' });
    const { page, context } = await openInstance(ui, made.id);
    await eventually(async () => (await rowTitles(page)).length === 5, 'five rows');
    const chips = () => page.locator('#instance-body .content-chips .chip').allTextContents();
    assert.deepEqual(await rowTitles(page), ['aaron', 'alpha', 'bravo', 'charlie', 'delta']);
    assert.deepEqual(await chips(page), ['All 5', 'Mods 2', 'Resource packs 1', 'Shaders 1', 'Data packs 1']);

    const sorts = [
      { label: 'Name (Z-A)', order: ['delta', 'charlie', 'bravo', 'alpha', 'aaron'] },
      { label: 'Switched on first', order: ['alpha', 'bravo', 'charlie', 'delta', 'aaron'] },
      { label: 'Name (A-Z)', order: ['aaron', 'alpha', 'bravo', 'charlie', 'delta'] },
    ];
    await page.click('#instance-body .chip[data-kind="mod"]');
    assert.deepEqual(await rowTitles(page), ['aaron', 'alpha']);
    await page.selectOption('#instance-body .content-sort', { label: 'Name (Z-A)' });
    assert.deepEqual(await rowTitles(page), ['alpha', 'aaron']);
    await page.click('#instance-body .chip[data-kind="all"]');
    for (const sort of sorts) {
      await page.selectOption('#instance-body .content-sort', { label: sort.label });
      assert.deepEqual(await rowTitles(page), sort.order, sort.label);
    }

    const searches = [
      { query: 'CHAR', titles: ['charlie'], chips: ['All 1', 'Mods 0', 'Resource packs 0', 'Shaders 1', 'Data packs 0'] },
      { query: 'aaron.jar.dis', titles: ['aaron'], chips: ['All 1', 'Mods 1', 'Resource packs 0', 'Shaders 0', 'Data packs 0'] },
      { query: 'In World', titles: ['delta'], chips: ['All 1', 'Mods 0', 'Resource packs 0', 'Shaders 0', 'Data packs 1'] },
    ];
    for (const s of searches) {
      await page.fill('#instance-body .content-search', s.query);
      assert.deepEqual(await rowTitles(page), s.titles, s.query);
      assert.deepEqual(await chips(page), s.chips, s.query);
    }
    await context.close();
  });

  const switches = [
    { title: 'alpha', command: 'toggle_mod', args: (id) => ({ instance: id, kind: 'mod', file: 'alpha.jar' }), after: 'mods/alpha.jar.disabled' },
    { title: 'bravo', command: 'toggle_mod', args: (id) => ({ instance: id, kind: 'resourcepack', file: 'bravo.zip' }), after: 'resourcepacks/bravo.zip.disabled' },
    { title: 'charlie', command: 'toggle_mod', args: (id) => ({ instance: id, kind: 'shader', file: 'charlie.zip' }), after: 'shaderpacks/charlie.zip.disabled' },
    { title: 'delta', command: 'toggle_datapack', args: (id) => ({ instance: id, file: 'World/delta.zip' }), after: 'saves/World/datapacks/delta.zip.disabled' },
  ];
  test('switches each kind off by its own command and lists it again', async () => {
    const made = await makeInstance(ui.host, 'Switches', KINDS_FILES);
    const { page, context, callsOf } = await openInstance(ui, made.id);
    await eventually(async () => (await rowTitles(page)).length === 4, 'four rows');
    for (const s of switches) {
      const row = page.locator('#instance-body .content-row', { has: page.locator(`.content-title:text-is("${s.title}")`) });
      await row.locator('.content-switch').click();
      const calls = await waitCalls(callsOf, s.command, switches.filter((o) => o.command === s.command && switches.indexOf(o) <= switches.indexOf(s)).length);
      assert.deepEqual(calls[calls.length - 1].args, s.args(made.id), s.title);
      await eventually(() => exists(join(made.game, s.after)), `${s.after} on disk`);
      await eventually(async () => (await row.getAttribute('class')).includes('off'), `${s.title} shown off`);
      assert.equal(await row.locator('.content-switch').isChecked(), false);
    }
    await screenshot(page, 'instance-content');
    await context.close();
  });

  const removals = [
    { title: 'alpha', command: 'remove_mod', args: (id) => ({ instance: id, kind: 'mod', file: 'alpha.jar' }), gone: 'mods/alpha.jar' },
    { title: 'delta', command: 'remove_datapack', args: (id) => ({ instance: id, file: 'World/delta.zip' }), gone: 'saves/World/datapacks/delta.zip' },
  ];
  test('removes a mod and a data pack only after "Remove"', async () => {
    const made = await makeInstance(ui.host, 'Removals', KINDS_FILES);
    const { page, context, callsOf } = await openInstance(ui, made.id);
    await eventually(async () => (await rowTitles(page)).length === 4, 'four rows');
    for (const r of removals) {
      const remove = page.locator(`#instance-body .content-remove[aria-label="Remove ${r.title}"]`);
      await remove.click();
      await textIs(page, '#confirm-title', `Remove ${r.title}?`);
      assert.equal(await page.locator('#confirm-body').textContent(), 'The file is deleted from this instance. You can install it again any time.');
      await page.click('#confirm-no');
      assert.equal(callsOf(r.command).length, 0);
      await remove.click();
      await page.click('#confirm-yes');
      const [call] = await waitCalls(callsOf, r.command, 1);
      assert.deepEqual(call.args, r.args(made.id));
      await eventually(async () => !(await rowTitles(page)).includes(r.title), `${r.title} gone from the list`);
      assert.equal(await exists(join(made.game, r.gone)), false);
      assert.ok((await toastTexts(page)).includes(`Removed ${r.title}.`));
    }
    await context.close();
  });
});

describe('the empty list', () => {
  test('says "Nothing installed yet." once the lists answered', async () => {
    const made = await makeInstance(ui.host, 'Bare');
    const mods = heldAnswer();
    const { page, context } = await openInstance(ui, made.id, { list_mods: mods.answer });
    const empty = page.locator('#instance-body .content-empty');
    await eventually(() => mods.seen === 1, 'the mods asked');
    assert.equal(await empty.isVisible(), false, 'nothing is said before the lists answer');
    await releaseAndSettle(page, mods, 'list_mods', []);
    await textIs(page, '#instance-body .content-empty', 'Nothing installed yet.');
    assert.equal(await empty.isVisible(), true);
    await context.close();
  });

  test('says "Nothing matches." for a search that hides everything', async () => {
    const made = await makeInstance(ui.host, 'Searched', KINDS_FILES);
    const { page, context } = await openInstance(ui, made.id);
    const empty = page.locator('#instance-body .content-empty');
    await eventually(async () => (await rowTitles(page)).length === 4, 'four rows');
    assert.equal(await empty.isVisible(), false);
    await page.fill('#instance-body .content-search', 'no such thing');
    await textIs(page, '#instance-body .content-empty', 'Nothing matches.');
    assert.equal(await empty.isVisible(), true);
    await page.fill('#instance-body .content-search', '');
    assert.equal(await empty.isVisible(), false);
    await context.close();
  });
});

describe('the head', () => {
  test('shows the name and version line, plays, opens the folder and closes', async () => {
    const made = await makeInstance(ui.host, 'Head', {});
    const { page, context, callsOf } = await openInstance(ui, made.id, { open_instance_folder: null, launch_instance: null, preflight: { problems: [] } });
    assert.equal(await page.locator('#instance-name').textContent(), 'Head');
    assert.equal(await page.locator('#instance-line').textContent(), 'Minecraft 1.21.4 · Fabric 0.16.10');
    assert.equal(await page.locator('#instance-play').textContent(), 'Play');
    await page.click('#instance-folder');
    assert.deepEqual((await waitCalls(callsOf, 'open_instance_folder', 1))[0].args, { id: made.id, sub: '' });
    await page.click('#instance-close');
    assert.equal(await page.locator('#instance').isVisible(), false);
    await page.click(`.card[data-id="${made.id}"] .card-main`);
    await page.click('#instance-play');
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1))[0].args.id, made.id);
    await context.close();
  });

  test('"Add content" opens the mods page for this instance', async () => {
    const made = await makeInstance(ui.host, 'Adding', {});
    const { page, context } = await openInstance(ui, made.id);
    await page.click('#instance-body .content-add');
    assert.equal(await page.locator('#instance').isVisible(), false);
    assert.equal(await page.locator('#view-mods').isVisible(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), made.id);
    await context.close();
  });
});

describe('the modpack banner', () => {
  const LINKED = { linked: true, name: 'Sky Pack', current: '1.0.0', latest: '1.2.0' };
  const banners = [
    { name: 'a newer version', status: { ...LINKED, newer: true }, text: 'Sky Pack 1.2.0 is out (you have 1.0.0).' },
    { name: 'the newest version', status: { ...LINKED, current: '1.2.0', newer: false }, text: null },
    { name: 'no link', status: { linked: false, name: '', current: '', latest: '', newer: false }, text: null },
    { name: 'a status that fails', status: { error: "Couldn't reach Modrinth (timed out)" }, text: null },
  ];
  for (const b of banners) {
    test(`with ${b.name}`, async () => {
      const made = await makeInstance(ui.host, `Banner ${b.name}`, KINDS_FILES);
      const { page, context, callsOf } = await openInstance(ui, made.id, { pack_status: b.status });
      await waitCalls(callsOf, 'pack_status', 1);
      await eventually(async () => (await rowTitles(page)).length === 4, 'the content');
      const banner = page.locator('#instance-body .instance-banner-text');
      if (b.text) await textIs(page, '#instance-body .instance-banner-text', b.text);
      else assert.equal(await banner.count(), 0);
      assert.deepEqual(await toastTexts(page), [], 'a status read fails quietly');
      await context.close();
    });
  }

  const updates = [
    { skipped: [], toast: 'Sky Pack is on the newest version.' },
    { skipped: ['a.jar'], toast: "Sky Pack is on the newest version. Couldn't download 1 file (the authors only allow CurseForge's own app)." },
    { skipped: ['a.jar', 'b.jar', 'c.jar'], toast: "Sky Pack is on the newest version. Couldn't download 3 files (the authors only allow CurseForge's own app)." },
  ];
  for (const u of updates) {
    test(`"Update" with ${u.skipped.length} files skipped`, async () => {
      const made = await makeInstance(ui.host, `Update ${u.skipped.length}`, {});
      const { page, context, callsOf } = await openInstance(ui, made.id, {
        pack_status: { ...LINKED, newer: true },
        pack_update: () => ({ instance: { id: made.id, name: made.name }, skipped: u.skipped }),
      });
      await page.click('#instance-body .pack-update');
      assert.deepEqual((await waitCalls(callsOf, 'pack_update', 1))[0].args, { instance: made.id });
      await eventually(async () => (await toastTexts(page)).includes(u.toast), u.toast);
      assert.equal(await page.locator('#instance-body .instance-banner').count(), 0);
      if (!u.skipped.length) await screenshot(page, 'instance-content-updated');
      await context.close();
    });
  }
});
