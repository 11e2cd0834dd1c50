// The page's bridge as the test host gives it: only the main frame may call
// commands, and nothing the page's own scripts can reach holds the key.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useHost } from './support/harness.mjs';

const ui = useHost();

describe('frames inside the page', () => {
  test('share its origin but their calls are refused and run nothing', async () => {
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' } });
    const seen = await page.evaluate(async () => {
      const out = {};
      for (const kind of ['blank', 'srcdoc', 'the page']) {
        const frame = document.createElement('iframe');
        if (kind === 'srcdoc') frame.srcdoc = '<p>inside</p>';
        if (kind === 'the page') frame.src = '/';
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        document.body.append(frame);
        if (kind !== 'blank') await loaded;
        const inner = frame.contentWindow;
        const answers = [typeof inner.__CORVANE__];
        for (const [name, args] of [['save_settings', { settings: { memory_mb: 2048 } }], ['open_url', { url: 'file:///nowhere' }]]) {
          const answer = await inner.fetch(`/ipc/${name}`, {
            method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
          });
          answers.push(`${name} ${answer.status} ${await answer.text()}`);
        }
        out[kind] = answers;
        frame.remove();
      }
      return out;
    });
    const refused = ['undefined', 'save_settings 403 "Command save_settings not allowed by ACL"',
      'open_url 403 "Command open_url not allowed by ACL"'];
    assert.deepEqual(seen, { blank: refused, srcdoc: refused, 'the page': refused });
    assert.equal((await ui.host.call('get_settings')).memory_mb, 4096);
    await context.close();
  });
});

describe('the main frame', () => {
  test('calls through the bridge while the key stays out of the page', async () => {
    const { page, context } = await ui.open({ storage: { 'cv.intro': 'off' } });
    const found = await page.evaluate(async () => {
      const handed = [];
      const original = window.fetch;
      window.fetch = (...args) => {
        handed.push(JSON.stringify(args));
        return original(...args);
      };
      const features = await window.__CORVANE__.invoke('features');
      window.fetch = original;
      return {
        features,
        handed,
        inlineScripts: document.querySelectorAll('script:not([src])').length,
        keyInPage: document.documentElement.outerHTML.includes('frame_key'),
      };
    });
    assert.deepEqual(found, { features: { curseforge: false }, handed: [], inlineScripts: 0, keyInPage: false });
    await context.close();
  });
});
