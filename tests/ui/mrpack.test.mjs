// "Import .mrpack": the picked file's bytes as import_mrpack's body, and the
// toasts around it. import_mrpack is answered in the page's place by a fake.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { heldAnswer, instance, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

// A zip's first bytes, then every byte value once, so nothing is lost or re-encoded.
const BYTES = Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), Buffer.from(Array.from({ length: 256 }, (_, i) => i))]);

function mrpackPage(fakes, init = null) {
  return ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [], list_instances: [], ...fakes }, init });
}

// Every body handed to fetch, weakly: the test sees whether the page still holds one.
function watchBodies() {
  const send = window.fetch;
  window.sentBodies = [];
  window.fetch = function fetch(address, options) {
    const body = options && options.body;
    if (body && typeof body === 'object') window.sentBodies.push(new WeakRef(body), new WeakRef(body.buffer || body));
    return send.call(this, address, options);
  };
}

async function pick(page, name, buffer = BYTES) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#shelf-import')]);
  assert.equal(await chooser.element().getAttribute('accept'), '.mrpack,.zip');
  await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer });
}

async function toastsAre(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('.toast').length === n, count);
  return toastTexts(page);
}

describe('importing a modpack file', () => {
  test("the file's bytes reach import_mrpack; the new instance is selected", async () => {
    const made = instance('better-end', { name: 'Better End' });
    const { page, context, callsOf } = await mrpackPage({
      import_mrpack: { instance: made, skipped: [] },
      list_instances: (_args, calls) => (calls.some((c) => c.name === 'import_mrpack') ? [made] : []),
    });
    await pick(page, 'Better End.mrpack');
    const imports = await waitCalls(callsOf, 'import_mrpack', 1);
    assert.equal(imports.length, 1);
    assert.ok(imports[0].body.equals(BYTES), 'the body is the file as it is');
    await page.waitForFunction(() => document.getElementById('hero-name').textContent === 'Better End');
    assert.equal(await page.evaluate(() => localStorage.getItem('cv.selected')), 'better-end');
    assert.deepEqual(await toastsAre(page, 2),
      ['Setting up Better End...', 'Better End is ready. Minecraft downloads the first time you press Play.']);

    // The same file picked again is imported again.
    await pick(page, 'Better End.mrpack');
    assert.equal((await waitCalls(callsOf, 'import_mrpack', 2)).length, 2);
    await context.close();
  });

  // A pack of hundreds of MB must not stay in the page's memory while its
  // install downloads its files.
  test("the file's bytes are let go once they are sent, while the install still runs", async () => {
    const install = heldAnswer();
    const { page, context } = await mrpackPage({ import_mrpack: install.answer }, watchBodies);
    await pick(page, 'Big.mrpack', Buffer.alloc(8 * 1024 * 1024, 7));
    await page.waitForFunction(() => window.sentBodies.length === 2);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    assert.deepEqual(await page.evaluate(() => window.sentBodies.map((held) => held.deref() === undefined)), [true, true]);
    assert.equal(install.seen, 1, 'the install runs');
    install.release({ error: 'Stopped here.' });
    await context.close();
  });

  const names = [
    { file: 'Fabulously Optimized.zip', shown: 'Fabulously Optimized' },
    { file: 'pack.MRPACK', shown: 'pack' },
    { file: 'old.mrpack.zip', shown: 'old.mrpack' },
  ];
  for (const n of names) {
    test(`"${n.file}": its name in the first toast, a refusal through fail in its place`, async () => {
      const text = "That file isn't a modpack: it has no modrinth.index.json.";
      const install = heldAnswer();
      const { page, context } = await mrpackPage({ import_mrpack: install.answer });
      await pick(page, n.file);
      assert.deepEqual(await toastsAre(page, 1), [`Setting up ${n.shown}...`]);
      install.release({ error: text });
      await page.waitForFunction((sentence) => document.querySelector('.toast .toast-text')?.textContent === sentence, text);
      assert.deepEqual(await toastTexts(page), [text]);
      await context.close();
    });
  }
});
