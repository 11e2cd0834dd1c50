// "From other launchers": the scan, a pasted folder, the version and loader
// questions, import_instance's arguments and one copy at a time. The three
// commands are answered in the page's place.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { held, instance, screenshot, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

const PRISM = '/home/p/.local/share/PrismLauncher/instances/Cozy/.minecraft';
const candidate = (name, extra = {}) => ({
  path: `/home/p/games/${name}`, name, from: 'Modrinth App', version: '1.20.1', loader: 'fabric',
  loader_version: '0.15.11', mods: 12, worlds: 2, imported: false, ...extra,
});
const FOUND = [
  candidate('Cozy', { path: PRISM, from: 'Prism Launcher' }),
  candidate('Skyblock', { version: '', loader: '', loader_version: '', mods: 0, worlds: 1, from: 'CurseForge', imported: true }),
];

function launchersPage(fakes = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], list_instances: [], import_scan: FOUND, ...fakes },
  });
}

async function openPanel(page) {
  await page.click('#shelf-others');
  await page.locator('#launchers').waitFor();
}

function shownRows(page) {
  return page.locator('.launcher-row').evaluateAll((rows) => rows.map((row) => ({
    name: row.querySelector('.launcher-name').textContent,
    from: row.querySelector('.launcher-from').textContent,
    detail: row.querySelector('.launcher-detail').textContent,
    asks: Boolean(row.querySelector('.launcher-ask')),
    button: row.querySelector('.launcher-copy').textContent,
  })));
}

const row = (page, name) => page.locator('.launcher-row', { has: page.locator('.launcher-name', { hasText: name }) });

describe('the scan', () => {
  test('says where it looks while it runs, then lists what it found', async () => {
    const scan = held();
    const { page, context } = await launchersPage({ import_scan: () => scan.promise });
    await openPanel(page);
    assert.equal(await page.locator('#launchers-status').textContent(),
      'Looking in the Modrinth App, Prism Launcher, CurseForge and the Minecraft Launcher');
    scan.release([...FOUND, candidate('<img src=x onerror=alert(1)>', { from: '<b>Launcher</b>' })]);
    await page.locator('.launcher-row').first().waitFor();
    assert.equal(await page.locator('#launchers-status').isVisible(), false);
    assert.deepEqual(await shownRows(page), [
      { name: 'Cozy', from: 'Prism Launcher', detail: 'Minecraft 1.20.1 · Fabric 0.15.11 · 12 mods · 2 worlds', asks: false, button: 'Copy in' },
      { name: 'Skyblock', from: 'CurseForge', detail: '0 mods · 1 world', asks: true, button: 'Copy again' },
      { name: '<img src=x onerror=alert(1)>', from: '<b>Launcher</b>', detail: 'Minecraft 1.20.1 · Fabric 0.15.11 · 12 mods · 2 worlds', asks: false, button: 'Copy in' },
    ]);
    assert.equal(await page.locator('#launchers img, #launchers b').count(), 0);
    await screenshot(page, 'other-launchers');
    await context.close();
  });

  test('closed while the scan runs, the panel stays closed', async () => {
    const scan = held();
    const { page, context, callsOf } = await launchersPage({ import_scan: () => scan.promise });
    await openPanel(page);
    await waitCalls(callsOf, 'import_scan', 1);
    await page.click('#launchers-close');
    scan.release(FOUND);
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#launchers').isVisible(), false);
    await context.close();
  });
});

describe('a pasted folder', () => {
  const pastes = [
    { name: 'the same folder in other letters replaces its row and comes first', typed: '  /HOME/P/.local/share/prismlauncher/instances/Cozy  ',
      answered: candidate('Cozy', { path: PRISM.toUpperCase(), from: 'A folder' }), names: ['Cozy', 'Skyblock'], froms: ['A folder', 'CurseForge'] },
    { name: 'a new folder comes first and the others stay', typed: '/mnt/old/mc',
      answered: candidate('mc', { path: '/mnt/old/mc', from: 'A folder' }), names: ['mc', 'Cozy', 'Skyblock'], froms: ['A folder', 'Prism Launcher', 'CurseForge'] },
  ];
  for (const p of pastes) {
    test(p.name, async () => {
      const { page, context, callsOf } = await launchersPage({ import_inspect: p.answered });
      await openPanel(page);
      await page.locator('.launcher-row').first().waitFor();
      await page.fill('#launchers-path', p.typed);
      await page.click('#launchers-inspect');
      assert.deepEqual((await waitCalls(callsOf, 'import_inspect', 1)).map((c) => c.args), [{ path: p.typed.trim() }]);
      await page.waitForFunction(() => document.querySelector('.launcher-row .launcher-from').textContent === 'A folder');
      const rows = await shownRows(page);
      assert.deepEqual(rows.map((r) => r.name), p.names);
      assert.deepEqual(rows.map((r) => r.from), p.froms);
      await context.close();
    });
  }

  test("a folder that isn't a game folder says so under the field", async () => {
    const text = "That folder doesn't look like a Minecraft game folder: it needs options.txt, saves or mods inside.";
    const { page, context } = await launchersPage({ import_inspect: { error: text } });
    await openPanel(page);
    await page.fill('#launchers-path', '/tmp');
    await page.click('#launchers-inspect');
    await page.waitForFunction(() => !document.getElementById('launchers-error').hidden);
    assert.equal(await page.locator('#launchers-error').textContent(), text);
    assert.equal(await page.locator('#launchers-path').inputValue(), '/tmp');
    await context.close();
  });
});

describe('copying in', () => {
  test('"Type the Minecraft version it runs first." and nothing is copied without one', async () => {
    const { page, context, callsOf } = await launchersPage();
    await openPanel(page);
    const skyblock = row(page, 'Skyblock');
    await skyblock.locator('.launcher-copy').click();
    assert.equal(await skyblock.locator('.launcher-error').textContent(), 'Type the Minecraft version it runs first.');
    await page.waitForTimeout(50);
    assert.equal(callsOf('import_instance').length, 0);
    await context.close();
  });

  const copies = [
    { name: 'found version and loader: the found loader version is kept', found: candidate('Cozy'), want: { version: '1.20.1', loader: 'fabric', loaderVersion: '0.15.11' } },
    { name: 'missing loader, mods inside: Fabric asked, no loader version', found: candidate('Cozy', { loader: '' }), answers: {},
      want: { version: '1.20.1', loader: 'fabric', loaderVersion: '' } },
    { name: 'missing version typed in: no loader version', found: candidate('Cozy', { version: '' }), answers: { version: ' 1.20.1 ' },
      want: { version: '1.20.1', loader: 'fabric', loaderVersion: '' } },
    { name: 'missing both, no mods: Vanilla asked, another loader picked', found: candidate('Cozy', { version: '', loader: '', mods: 0 }),
      answers: { version: '1.19.2', loader: 'forge' }, defaultLoader: 'vanilla', want: { version: '1.19.2', loader: 'forge', loaderVersion: '' } },
  ];
  for (const c of copies) {
    test(c.name, async () => {
      const { page, context, callsOf } = await launchersPage({ import_scan: [c.found], import_instance: instance('cozy', { name: 'Cozy' }) });
      await openPanel(page);
      const cozy = row(page, 'Cozy');
      if (c.answers) {
        if (c.defaultLoader) assert.equal(await cozy.locator('.launcher-loader').inputValue(), c.defaultLoader);
        if (c.answers.version) await cozy.locator('.launcher-version').fill(c.answers.version);
        if (c.answers.loader) await cozy.locator('.launcher-loader').selectOption(c.answers.loader);
      }
      await cozy.locator('.launcher-copy').click();
      const calls = await waitCalls(callsOf, 'import_instance', 1);
      assert.deepEqual(calls.map((x) => x.args), [{ path: c.found.path, name: 'Cozy', ...c.want }]);
      await context.close();
    });
  }

  test('one copy at a time, every copy button off meanwhile; then "Copy again" and "Show it"', async () => {
    const copy = held();
    const made = instance('cozy', { name: 'Cozy' });
    const { page, context, callsOf } = await launchersPage({
      import_instance: () => copy.promise,
      list_instances: (_args, calls) => (calls.some((c) => c.name === 'import_instance') ? [instance('other', { name: 'Other' }), made] : []),
    });
    await openPanel(page);
    await row(page, 'Cozy').locator('.launcher-copy').click();
    await waitCalls(callsOf, 'import_instance', 1);
    assert.deepEqual(await page.locator('.launcher-copy').evaluateAll((b) => b.map((x) => x.disabled)), [true, true]);
    // Pressed anyway, the other row starts nothing.
    await row(page, 'Skyblock').locator('.launcher-version').fill('1.8.9');
    await row(page, 'Skyblock').locator('.launcher-copy').evaluate((b) => { b.disabled = false; b.click(); });
    await page.waitForTimeout(50);
    assert.equal(callsOf('import_instance').length, 1);

    copy.release(made);
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), ['Cozy is copied in as its own instance.']);
    assert.deepEqual(await page.locator('.launcher-copy').evaluateAll((b) => b.map((x) => x.disabled)), [false, false]);
    assert.equal(await row(page, 'Cozy').locator('.launcher-copy').textContent(), 'Copy again');
    await page.locator('.toast-action').click();
    assert.equal(await page.locator('#launchers').isVisible(), false);
    await page.waitForFunction(() => document.getElementById('hero-name').textContent === 'Cozy');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), 'cozy');
    await context.close();
  });

  test('a failed copy goes to fail and frees the buttons', async () => {
    const text = 'Fabric has no build for Minecraft 1.20.1.';
    const { page, context } = await launchersPage({ import_instance: { error: text } });
    await openPanel(page);
    await row(page, 'Cozy').locator('.launcher-copy').click();
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), [text]);
    assert.equal(await row(page, 'Cozy').locator('.launcher-copy').isEnabled(), true);
    await context.close();
  });
});
