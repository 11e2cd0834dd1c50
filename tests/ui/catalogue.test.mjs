// The cosmetics catalogue as the page gets it from the test host: every file
// an item names is served and is what it should be, ids and names are
// distinct, and capes play clips the clips table knows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from './support/harness.mjs';

let host;
before(async () => { host = await startHost(); });
after(async () => { await host?.stop(); });

async function served(path) {
  const answer = await fetch(`${host.url}/cosmetics/${path}`);
  assert.equal(answer.status, 200, path);
  return Buffer.from(await answer.arrayBuffer());
}

const isPng = (bytes) => bytes.subarray(0, 4).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47]));

describe('the catalogue', () => {
  test('every texture, thumbnail and rig it names is served', async () => {
    const catalog = JSON.parse(await served('catalog.json'));
    const items = [...catalog.cape, ...catalog.wings, ...catalog.head];
    for (const item of items) {
      for (const key of ['texture', 'thumb']) if (item[key]) assert.ok(isPng(await served(item[key])), `${item.id} ${key}`);
      if (item.rig) assert.ok(JSON.parse(await served(item.rig)), `${item.id} rig`);
    }
    for (const c of catalog.collections) assert.ok(isPng(await served(c.thumb)), c.id);
    assert.ok(isPng(await served('mannequin.png')));
  });

  test('ids and names are distinct; collections, disks and clips are known', async () => {
    const catalog = JSON.parse(await served('catalog.json'));
    const clips = await (await fetch(`${host.url}/clips.json`)).json();
    const clipIds = new Set(clips.map((c) => c.id));
    const collections = new Set(catalog.collections.map((c) => c.id));
    for (const slot of ['cape', 'wings', 'head']) {
      const list = catalog[slot];
      assert.equal(new Set(list.map((i) => i.id)).size, list.length, `${slot} ids`);
    }
    const all = [...catalog.cape, ...catalog.wings, ...catalog.head];
    assert.equal(new Set(all.map((i) => i.name)).size, all.length, 'names');
    for (const item of [...catalog.wings, ...catalog.head]) assert.ok(collections.has(item.collection), item.id);
    for (const cape of catalog.cape) {
      assert.ok(cape.disk || clipIds.has(cape.clip), `${cape.id} has a disk or a known clip`);
    }
    // The Corvane fake's store offers these.
    assert.ok(catalog.cape.some((c) => c.id === 'aurora'));
    assert.ok(catalog.head.some((h) => h.id === 'crown'));
  });

  test('emotes have frames within their length', async () => {
    const emotes = JSON.parse(await served('emotes.json'));
    for (const emote of emotes) {
      assert.ok(emote.length > 0, emote.id);
      for (const frame of emote.frames) assert.ok(frame.t >= 0 && frame.t <= emote.length, `${emote.id} ${frame.t}`);
    }
  });
});
