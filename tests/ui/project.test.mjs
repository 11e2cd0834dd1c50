// The project page and its description cleaner: one table of descriptions
// against the DOM shown, links through open_url, the page's fields and
// buttons, the gallery and light box, and a failure inside the dialog.
// project_details is not built yet, so its answers stand in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, instance, screenshot, textIs, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

function project(extra = {}) {
  return {
    source: 'modrinth', id: 'p', title: 'Sodium', summary: 'Fast rendering.', body: '', markdown: true, icon: '',
    authors: 'jelly, other', gallery: [], categories: ['optimization'], downloads: 1234, follows: 34, license: 'MIT',
    updated: '2026-02-27T12:00:00Z', links: [], client: 'required', server: 'unsupported', url: 'https://modrinth.com/mod/sodium', ...extra,
  };
}

function hit(id, extra = {}) {
  return { source: 'modrinth', id, title: `Title ${id}`, author: '', description: '', downloads: 0, icon: '', url: '',
    categories: [], updated: '', follows: 0, preview: '', ...extra };
}

async function openMods({ hits, details, kind = 'mod', fakes = {} }) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: {
      list_accounts: [], list_instances: [instance('alpha', { name: 'Alpha', version: '1.20.1' })], list_mods: [],
      search_mods: { hits, total: hits.length }, project_details: details, ...fakes,
    },
  });
  // No picture of a test leaves the machine: each is answered with one pixel.
  await opened.page.route(/^https:\/\//, (route) => route.fulfill({ contentType: 'image/png', body: PIXEL }));
  await opened.page.click('.section[data-view="mods"]');
  if (kind !== 'mod') await opened.page.click(`#mods-kinds [data-kind="${kind}"]`);
  await opened.page.locator('#mods-hits .hit').first().waitFor();
  return opened;
}

async function showProject(page, id) {
  await page.click(`#mods-hits .hit[data-project="${id}"] .hit-title`);
  await page.locator('#project-body').waitFor({ state: 'attached' });
}

const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
const IMG = (src, rest = '') => `<img loading="lazy" referrerpolicy="no-referrer"${rest} src="${src}">`;

// [name, body, markdown, the description's HTML as shown]
const DESCRIPTIONS = [
  ['a script', '<p>Hi</p><script>window.pwned = 1</script>', false, '<p>Hi</p>'],
  ['onclick', '<p onclick="window.pwned = 1">Hi</p>', false, '<p>Hi</p>'],
  ['an iframe', '<iframe src="https://evil.example/"></iframe><p>After</p>', false, '<p>After</p>'],
  ['a javascript: link', '<a href="javascript:window.pwned=1">Click</a>', false, '<span>Click</span>'],
  ['an http link', '<a href="http://example.com/">Plain</a>', false, '<span>Plain</span>'],
  ['a data-address image', '<img src="data:image/png;base64,AAAA" alt="x"><img src="x" onerror="window.pwned = 1">', false, ''],
  ['an https image with width="12345"', '<img src="https://img.example/a.png" width="12345" alt="A" style="position:fixed"><img src="https://img.example/b.png" width="320">',
    false, IMG('https://img.example/a.png', ' alt="A"') + IMG('https://img.example/b.png', ' width="320"')],
  ['raw HTML in Markdown', '# Title\n\n<div align="center"><b>Bold</b> <script>window.pwned = 1</script></div>\n\nText', true,
    '<h1>Title</h1><div class="centred"><b>Bold</b> </div><p>Text</p>'],
  ['fenced <b>', '```html\n<b>not bold</b>\n```', true, '<pre><code>&lt;b&gt;not bold&lt;/b&gt;</code></pre>'],
  ['align="center" and center', '<p align="center">Mid</p><center>C</center>', false, '<p class="centred">Mid</p><div class="centred">C</div>'],
  ['an unknown element unwrapped', '<custom-box><em>kept</em> text</custom-box><font color="red">red</font>', false, '<em>kept</em> textred'],
  ['a table', '| a | b |\n|---|---|\n| 1 | **2** |', true,
    '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td><strong>2</strong></td></tr></tbody></table>'],
  ['table cells and details', '<table><tr><td colspan="2">x</td><td colspan="123">y</td></tr></table><details open><summary>More</summary>z</details>', false,
    '<table><tbody><tr><td colspan="2">x</td><td>y</td></tr></tbody></table><details open=""><summary>More</summary>z</details>'],
  ['inline Markdown', '**bold** *it* ~~gone~~ `<i>code</i>` [link](https://a.example/x) https://b.example/y ![pic](https://c.example/p.png)', true,
    `<p><strong>bold</strong> <em>it</em> <del>gone</del> <code>&lt;i&gt;code&lt;/i&gt;</code> <a href="https://a.example/x">link</a> <a href="https://b.example/y">https://b.example/y</a> ${IMG('https://c.example/p.png', ' alt="pic"')}</p>`],
  ['a Markdown link that is not https', '[bad](javascript:void%200) [plain](http://x.example/)', true, '<p><span>bad</span> <span>plain</span></p>'],
  ['lists with continuation lines', '- one\n- two\n  goes on\n  - nested\n\n1. first\n2. second', true,
    '<ul><li>one</li><li>two\ngoes on<ul><li>nested</li></ul></li></ul><ol><li>first</li><li>second</li></ol>'],
  ['nested quotes, a rule and a line break', '> a\n> > b\n\n---\n\none  \ntwo', true,
    '<blockquote><p>a</p><blockquote><p>b</p></blockquote></blockquote><hr><p>one<br>\ntwo</p>'],
];

describe('the description cleaner', () => {
  test('shows each description as the allow-lists keep it', async () => {
    const hits = DESCRIPTIONS.map((_, i) => hit(`d${i}`));
    const { page, context } = await openMods({
      hits,
      details: (args) => {
        const [, body, markdown] = DESCRIPTIONS[Number(args.id.slice(1))];
        return project({ id: args.id, title: `Title ${args.id}`, body, markdown });
      },
    });
    let alerted = false;
    page.on('dialog', (dialog) => { alerted = true; dialog.dismiss(); });
    for (const [i, [name, , , want]] of DESCRIPTIONS.entries()) {
      await page.click(`#mods-hits .hit[data-project="d${i}"] .hit-title`);
      await textIs(page, '#project-title', `Title d${i}`);
      assert.equal(await page.locator('#project-body').innerHTML(), want, name);
      await page.click('#project-close');
    }
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(alerted, false);
    await context.close();
  });

  test('a kept link opens through open_url on click, Enter and Space', async () => {
    const { page, context, callsOf } = await openMods({
      hits: [hit('p')], details: project({ body: 'See [the wiki](https://wiki.example/start).', markdown: true }), fakes: { open_url: null },
    });
    await showProject(page, 'p');
    const link = page.locator('#project-body a');
    await link.click();
    await link.focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press(' ');
    await waitCalls(callsOf, 'open_url', 3);
    assert.deepEqual(callsOf('open_url').map((c) => c.args.url), Array(3).fill('https://wiki.example/start'));
    // The page itself never went anywhere.
    assert.equal(new URL(page.url()).host, new URL(ui.host.url).host);
    await context.close();
  });
});

describe('the project page', () => {
  test('shows the fields, the buttons, the gallery and the light box', async () => {
    const gallery = [
      { url: 'http://img.example/plain.png', full: 'http://img.example/plain.png', title: 'Plain' },
      { url: 'https://img.example/small.png', full: 'https://img.example/large.png', title: 'Caves' },
    ];
    const links = [{ label: 'Source code', url: 'https://git.example/s' }, { label: 'Discord', url: 'https://chat.example/d' }];
    const { page, context, callsOf } = await openMods({
      hits: [hit('p')], details: project({ gallery, links, body: 'Body **text**' }), fakes: { open_url: null },
    });
    await showProject(page, 'p');
    assert.deepEqual(callsOf('project_details').map((c) => c.args), [{ source: 'modrinth', id: 'p' }]);
    assert.equal(await page.locator('.project-authors').textContent(), 'by jelly, other');
    assert.deepEqual(await page.locator('.project-facts span').allTextContents(),
      ['1.2K downloads', '34 followers', 'Updated 2 days ago', 'MIT']);
    assert.deepEqual(await page.locator('.project-sides span').allTextContents(), ['Client: Needed', 'Server: Not needed']);
    assert.deepEqual(await page.locator('.project-categories .tag').allTextContents(), ['Optimization']);
    assert.equal(await page.locator('#project-install').textContent(), 'Install to Alpha');
    assert.equal(await page.locator('#project-versions').textContent(), 'Versions');
    assert.equal(await page.locator('#project-site').textContent(), 'Modrinth');
    const pictures = page.locator('.project-gallery img');
    assert.equal(await pictures.count(), 1);
    assert.deepEqual(await pictures.evaluate((img) => [img.getAttribute('src'), img.loading, img.referrerPolicy]),
      ['https://img.example/small.png', 'lazy', 'no-referrer']);
    await screenshot(page, 'project-page');
    await page.click('.project-gallery .gallery-item');
    await page.locator('#lightbox').waitFor({ state: 'attached' });
    assert.equal(await page.locator('#lightbox img').getAttribute('src'), 'https://img.example/large.png');
    assert.equal(await page.locator('#lightbox-caption').textContent(), 'Caves');
    await screenshot(page, 'project-lightbox');
    await page.keyboard.press('Escape');
    await page.click('#project-site');
    await page.click('.project-links button:text("Discord")');
    await waitCalls(callsOf, 'open_url', 2);
    assert.deepEqual(callsOf('open_url').map((c) => c.args.url), ['https://modrinth.com/mod/sodium', 'https://chat.example/d']);
    await context.close();
  });

  test('a modpack installs as an instance and has no versions; CurseForge counts likes', async () => {
    const { page, context } = await openMods({
      kind: 'modpack', hits: [hit('p')], details: project({ source: 'curseforge', url: 'https://www.curseforge.com/x' }),
    });
    await showProject(page, 'p');
    assert.equal(await page.locator('#project-install').textContent(), 'Install as instance');
    assert.equal(await page.locator('#project-versions').count(), 0);
    assert.equal(await page.locator('#project-site').textContent(), 'CurseForge');
    assert.equal((await page.locator('.project-facts span').allTextContents())[1], '34 likes');
    await context.close();
  });

  test('a failure shows inside, with "Close"', async () => {
    const { page, context } = await openMods({ hits: [hit('p')], details: { error: "Modrinth doesn't have that project." } });
    await page.click('#mods-hits .hit-title');
    await textIs(page, '#project-content .form-error', "Modrinth doesn't have that project.");
    assert.equal(await page.locator('#project-close').textContent(), 'Close');
    await page.click('#project-close');
    assert.equal(await page.locator('#project').isVisible(), false);
    await context.close();
  });
});
