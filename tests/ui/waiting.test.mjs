// The look for mods that moved instances wait for: 20 s after start, then
// every 6 hours, gated by cv.waiting-at (set before waiting_check is asked,
// and kept across page loads), and "Add it" installing then forgetting.
// waiting_check and waiting_forget are not built yet, so their answers stand
// in, as does install_mod for the stand-in instance.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { START_TIME, eventually, instance, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

const HOUR = 60 * 60 * 1000;
const OUT = { instance: 'alpha', instance_name: 'Alpha', source: 'modrinth', project: 'P1', title: 'Sodium', icon: '', version: '0.6.0' };

async function openWaiting({ storage = {}, answer = [], fakes = {} } = {}) {
  const seen = [];
  const opened = await ui.open({
    storage: { 'cv.intro': 'off', ...storage },
    fakes: {
      list_accounts: [], list_instances: [instance('alpha', { name: 'Alpha', version: '1.20.1' })], ...fakes,
      // What cv.waiting-at held when the look was asked.
      waiting_check: async () => {
        seen.push(await opened.page.evaluate(() => localStorage.getItem('cv.waiting-at')));
        return answer;
      },
    },
  });
  return { ...opened, seen };
}

describe('the look for waited-for mods', () => {
  test('runs 20 s after start and then every 6 hours, marking the time first', async () => {
    const { page, context, callsOf, seen } = await openWaiting();
    await page.clock.runFor(19999);
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(callsOf('waiting_check').length, 0);
    await page.clock.runFor(1);
    await waitCalls(callsOf, 'waiting_check', 1);
    await eventually(() => seen.length === 1, 'the first look');
    assert.deepEqual(seen, [String(START_TIME + 20000)]);
    await page.clock.runFor(6 * HOUR - 1);
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(callsOf('waiting_check').length, 1);
    await page.clock.runFor(1);
    await eventually(() => seen.length === 2, 'the second look');
    assert.deepEqual(seen, [String(START_TIME + 20000), String(START_TIME + 20000 + 6 * HOUR)]);
    await context.close();
  });

  const gates = [
    { name: 'a look an hour ago', at: START_TIME - HOUR, looks: 0 },
    { name: 'a look seven hours ago', at: START_TIME - 7 * HOUR, looks: 1 },
    { name: 'an unreadable mark', at: 'soon', looks: 1 },
  ];
  for (const g of gates) {
    test(`after ${g.name} the first tick looks ${g.looks} times`, async () => {
      const { page, context, callsOf } = await openWaiting({ storage: { 'cv.waiting-at': String(g.at) } });
      await page.clock.runFor(20000);
      await waitCalls(callsOf, 'waiting_check', g.looks);
      await new Promise((r) => setTimeout(r, 150));
      assert.equal(callsOf('waiting_check').length, g.looks);
      await context.close();
    });
  }

  test('"Add it" installs the mod, then forgets the wait', async () => {
    const { page, context, calls } = await openWaiting({ answer: [OUT], fakes: { install_mod: ['sodium-0.6.0.jar'], waiting_forget: null } });
    await page.clock.runFor(20000);
    await eventually(async () => (await toastTexts(page)).length === 1, 'the announcement');
    assert.deepEqual(await toastTexts(page), ['Sodium 0.6.0 is out for Alpha.']);
    await page.click('.toast .toast-action:text("Add it")');
    await eventually(async () => (await toastTexts(page)).includes('Sodium is in Alpha.'), 'the toast');
    const made = calls.filter((c) => ['install_mod', 'waiting_forget'].includes(c.name));
    assert.deepEqual(made.map((c) => [c.name, c.args]), [
      ['install_mod', { instance: 'alpha', source: 'modrinth', project: 'P1', kind: 'mod', title: 'Sodium', icon: '' }],
      ['waiting_forget', { instance: 'alpha', project: 'P1' }],
    ]);
    await context.close();
  });

  test('an install that fails forgets nothing', async () => {
    const { page, context, callsOf } = await openWaiting({
      answer: [OUT], fakes: { install_mod: { error: 'That instance no longer exists.' }, waiting_forget: null },
    });
    await page.clock.runFor(20000);
    await page.click('.toast .toast-action:text("Add it")');
    await page.locator('.toast.bad').waitFor();
    assert.equal((await toastTexts(page)).at(-1), 'That instance no longer exists.');
    assert.equal(callsOf('waiting_forget').length, 0);
    await context.close();
  });
});
