// Play together: polling on one timer, invitations, starting a party, getting
// ready and the start countdown on the service's clock. These need parties,
// members and clocks a test sets, so the friends and party commands and
// share_create / share_import are answered in the page's place, shaped as the
// service and the share commands answer them; people-service.test.mjs starts
// and ends a party through the real commands.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { START_TIME, instance, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

// The uuid as the account book may keep it; the service writes 32 digits.
const ME = { uuid: 'A1A1A1A1-A1A1-A1A1-A1A1-A1A1A1A1A1A1', name: 'Alex', selected: true };
const MY_ID = 'a1'.repeat(16);
const LEADER = { uuid: 'b2'.repeat(16), name: 'Bea', leader: true, joined: true, ready: true };
const FRIEND = { uuid: 'c3'.repeat(16), name: 'Cleo', online: true, version: 'Fabric 1.21.4', server: '' };
const FIRST_POLL = START_TIME + 1500;

const answer = (party, invites = [], now = FIRST_POLL) => ({ now, party, invites });
const memberParty = (extra = {}) => ({
  leading: false, label: 'Friday', server: 'home.example.net', share: 'XYZ789', startAt: 0,
  members: [LEADER, { uuid: MY_ID, name: 'Alex', leader: false, joined: true, ready: false }], ...extra,
});

function openWith(fakes = {}, storage = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off', 'cv.console': 'off', ...storage },
    fakes: {
      // Played before, so no prefetch starts meanwhile and holds Play back.
      list_accounts: [ME], get_profile: { error: 'No skin here.' }, list_instances: [instance('a', { last_played: 1 })],
      friends_get: { friends: [FRIEND], incoming: [], outgoing: [] }, party_get: answer(null),
      preflight: { problems: [] }, launch_instance: null, recents: { worlds: [], servers: [] }, ...fakes,
    },
  });
}

// A moment for a call that should not come.
const settle = (page) => page.waitForTimeout(150);

const polled = (page, n) => page.waitForFunction((count) => document.documentElement.dataset.partyPolls === String(count), n);

// Runs the clock to the first poll, 1500 ms after the friends answered, and
// waits until its answer was taken.
async function firstPoll(page, { signedIn = true } = {}) {
  if (signedIn) await page.locator('#friends-box').waitFor();
  await page.clock.runFor(1500);
  await polled(page, 1);
}

describe('polling', () => {
  const rows = [
    { name: 'signed out', fakes: { list_accounts: [] }, signedOut: true, delay: 60000 },
    { name: 'signed in without friends', fakes: { friends_get: { friends: [], incoming: [], outgoing: [] } }, delay: 60000 },
    { name: 'in no party with the page hidden', hidden: true, delay: 60000 },
    { name: 'in no party', delay: 30000 },
    { name: 'in a party, the dialog closed', fakes: { party_get: answer(memberParty()) }, delay: 6000 },
    { name: 'in a party, the dialog open', fakes: { party_get: answer(memberParty()) }, open: true, delay: 3000 },
    { name: 'after an action', fakes: { party_get: answer(null, [{ party: 'p00000000001', leaderName: 'Bea', label: '', server: '', size: 2 }]), party_answer: answer(null) },
      act: async (page) => page.getByRole('button', { name: 'No thanks' }).click(), delay: 3000 },
  ];
  for (const row of rows) {
    test(`${row.name}: the next party_get after ${row.delay / 1000} s`, async () => {
      const { page, context, callsOf } = await openWith(row.fakes);
      if (row.hidden) await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' }));
      await firstPoll(page, { signedIn: !row.signedOut });
      if (row.open || row.act) await page.click('#party-open');
      if (row.act) {
        await row.act(page);
        await waitCalls(callsOf, 'party_answer', 1);
        await page.locator('.party-invitation').waitFor({ state: 'detached' });
      }
      await page.clock.runFor(row.delay - 1);
      assert.equal(callsOf('party_get').length, 1);
      await page.clock.runFor(1);
      assert.equal((await waitCalls(callsOf, 'party_get', 2)).length, 2);
      await context.close();
    });
  }
});

describe('invitations', () => {
  test('each one is toasted once; "See it" opens the dialog, where Join answers it', async () => {
    const night = { party: 'p00000000001', leaderName: 'Bea', label: 'Night', server: '', size: 2 };
    const bare = { party: 'p00000000002', leaderName: '', label: '', server: '', size: 1 };
    const { page, context, callsOf } = await openWith({
      party_get: (_args, calls) => (calls.filter((c) => c.name === 'party_get').length < 2 ? answer(null, [night]) : answer(null, [night, bare])),
      party_answer: answer(memberParty()),
    });
    await firstPoll(page);
    assert.deepEqual(await toastTexts(page), ['Bea invited you to play together: Night.']);
    // By the next poll that toast has gone; only the new invitation comes up.
    await page.clock.runFor(30000);
    await polled(page, 2);
    assert.deepEqual(await toastTexts(page), ['A friend invited you to play together.']);
    await page.locator('.toast', { hasText: 'A friend' }).getByRole('button', { name: 'See it' }).click();
    await page.locator('#party[open]').waitFor();
    await page.locator('.party-invitation', { hasText: 'Bea' }).getByRole('button', { name: 'Join' }).click();
    assert.deepEqual((await waitCalls(callsOf, 'party_answer', 1))[0].args, { party: night.party, yes: true });
    await textIs(page, '.party-label', 'Friday');
    await context.close();
  });
});

describe('starting a party', () => {
  test('share_create, the instance remembered, the warning, then party_set', async () => {
    const seenAtSet = {};
    let opened = null;
    const leading = { leading: true, label: 'Friday', server: 'home.example.net', share: 'ABC123', startAt: 0,
      members: [{ uuid: MY_ID, name: 'Alex', leader: true, joined: true, ready: false }] };
    opened = await openWith({
      list_instances: [instance('dev', { dev: '/src/mod' }), instance('a', { name: 'Our pack' })],
      recents: { worlds: [], servers: [{ name: 'Home', address: 'home.example.net', icon: '' }] },
      share_create: { code: 'ABC123', expires: 1, files: 3, leftOut: ['secret.jar', 'own.jar'] },
      party_set: async () => {
        seenAtSet.stored = await opened.page.evaluate(() => localStorage.getItem('cv.party.ABC123'));
        seenAtSet.toasts = await toastTexts(opened.page);
        return answer(leading);
      },
    });
    const { page, context, callsOf, calls } = opened;
    await firstPoll(page);
    await page.click('#party-open');
    assert.deepEqual(await page.locator('#party-instance option').allTextContents(), ['Our pack']);
    await page.locator('#party-servers option[value="home.example.net"]').waitFor({ state: 'attached' });
    await page.fill('#party-server', ' home.example.net ');
    await page.locator('#party-name').pressSequentially('Friday'.repeat(10));
    assert.equal((await page.inputValue('#party-name')).length, 48);
    await page.fill('#party-name', ' Friday ');
    await screenshot(page, 'party-start');
    await page.getByRole('button', { name: 'Start a party' }).click();
    await page.getByRole('button', { name: 'Start everyone (0)' }).waitFor();
    assert.deepEqual(calls.filter((c) => ['share_create', 'party_set'].includes(c.name)).map((c) => [c.name, c.args]), [
      ['share_create', { instance: 'a' }],
      ['party_set', { create: true, label: 'Friday', share: 'ABC123', server: 'home.example.net' }],
    ]);
    assert.equal(seenAtSet.stored, 'a');
    assert.deepEqual(seenAtSet.toasts, ["Not in the share (Modrinth doesn't have them): secret.jar, own.jar. Friends need to add those themselves."]);
    await screenshot(page, 'party-leading');
    await context.close();
  });
});

describe('getting ready', () => {
  const cases = [
    { name: 'without the instance: share_import first, remembered', storage: {}, imported: true },
    { name: 'with the instance: only party_ready', storage: { 'cv.party.XYZ789': 'a' }, imported: false },
  ];
  for (const c of cases) {
    test(`"I'm ready" ${c.name}`, async () => {
      const { page, context, callsOf, calls } = await openWith({
        party_get: answer(memberParty()),
        share_import: { instance: { ...instance('friday'), name: 'Friday' }, skipped: [] },
        party_ready: answer(memberParty()),
      }, c.storage);
      await firstPoll(page);
      await page.click('#party-open');
      await page.getByRole('button', { name: "I'm ready" }).click();
      await waitCalls(callsOf, 'party_ready', 1);
      const order = calls.filter((call) => ['share_import', 'party_ready'].includes(call.name)).map((call) => [call.name, call.args]);
      assert.deepEqual(order, [...(c.imported ? [['share_import', { code: 'XYZ789' }]] : []), ['party_ready', { ready: true }]]);
      assert.equal(await page.evaluate(() => localStorage.getItem('cv.party.XYZ789')), c.imported ? 'friday' : 'a');
      await context.close();
    });
  }

  test('"Not ready after all" sends ready false', async () => {
    const ready = memberParty({ members: [LEADER, { uuid: MY_ID, name: 'Alex', leader: false, joined: true, ready: true }] });
    const { page, context, callsOf } = await openWith({ party_get: answer(ready), party_ready: answer(memberParty()) }, { 'cv.party.XYZ789': 'a' });
    await firstPoll(page);
    await page.click('#party-open');
    await screenshot(page, 'party-member');
    await page.getByRole('button', { name: 'Not ready after all' }).click();
    assert.deepEqual((await waitCalls(callsOf, 'party_ready', 1))[0].args, { ready: false });
    await context.close();
  });
});

describe('the start', () => {
  const readyMe = { uuid: MY_ID, name: 'Alex', leader: false, joined: true, ready: true };
  const started = (ago, extra = {}) => answer(memberParty({ startAt: FIRST_POLL - ago, members: [LEADER, readyMe], ...extra }));
  const rows = [
    { name: '29 s in the past starts', party: started(29000), starts: true },
    { name: '31 s in the past does not', party: started(31000), starts: false },
    { name: 'a start already acted on does not', party: started(1000), storage: { 'cv.party-started': String(FIRST_POLL - 1000) }, starts: false },
    { name: 'not ready does not', party: answer(memberParty({ startAt: FIRST_POLL - 1000 })), starts: false },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const { page, context, callsOf } = await openWith({ party_get: row.party }, { 'cv.party.XYZ789': 'a', ...row.storage });
      await firstPoll(page);
      if (row.starts) {
        assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1))[0].args, { id: 'a', quick: { server: 'home.example.net' } });
        assert.equal(await page.evaluate(() => localStorage.getItem('cv.party-started')), String(FIRST_POLL - 29000));
      } else {
        await settle(page);
        assert.equal(callsOf('launch_instance').length, 0);
      }
      await context.close();
    });
  }

  test('the countdown runs on the service clock, then the dialog closes and Play starts', async () => {
    const offset = 100000;
    const party = answer(memberParty({ startAt: FIRST_POLL + offset + 2500, server: '', members: [LEADER, readyMe] }), [], FIRST_POLL + offset);
    const { page, context, callsOf } = await openWith({ party_get: party }, { 'cv.party.XYZ789': 'a' });
    await firstPoll(page);
    await textIs(page, '#party-countdown', 'Starting in 3');
    await screenshot(page, 'party-countdown');
    await page.clock.runFor(1000);
    await textIs(page, '#party-countdown', 'Starting in 2');
    assert.equal(callsOf('launch_instance').length, 0);
    await page.clock.runFor(1500);
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1))[0].args, { id: 'a', quick: null });
    assert.equal(await page.locator('#party').evaluate((d) => d.open), false);
    await context.close();
  });

  test('a job on the instance at the start holds the game back until it is done', async () => {
    const job = 'Installing Sodium';
    const { page, context, callsOf } = await openWith({ party_get: started(0, { server: '' }) }, { 'cv.party.XYZ789': 'a' });
    await ui.host.emit('jobs', { id: 'a', jobs: [job] });
    await textIs(page, '.card[data-id="a"] .card-state', job);
    await firstPoll(page);
    await page.waitForFunction((text) => [...document.querySelectorAll('.toast-text')].some((t) => t.textContent === text),
      `a starts as soon as this is done: ${job}.`);
    await settle(page);
    assert.equal(callsOf('launch_instance').length + callsOf('preflight').length, 0);
    await ui.host.emit('jobs', { id: 'a', jobs: [] });
    assert.deepEqual((await waitCalls(callsOf, 'launch_instance', 1))[0].args, { id: 'a', quick: null });
    await context.close();
  });
});

describe('the leader and members', () => {
  const joined = { uuid: 'd4'.repeat(16), name: 'Dev', leader: false, joined: true, ready: true };
  const invited = { uuid: 'e5'.repeat(16), name: 'Eve', leader: false, joined: false, ready: false };
  const leading = memberParty({ leading: true, share: 'ABC123', members: [{ ...LEADER, uuid: MY_ID, name: 'Alex' }, joined, invited] });
  const actions = [
    { name: 'invite a friend not in it', click: (p) => p.locator('.party-invite').getByRole('button', { name: 'Invite' }), title: 'Invite Cleo?', command: 'party_invite', args: { uuid: FRIEND.uuid } },
    { name: 'remove a member', click: (p) => p.locator('.party-member', { hasText: 'Dev' }).getByRole('button', { name: 'Remove' }), title: 'Remove Dev?', command: 'party_remove', args: { uuid: joined.uuid } },
    { name: 'take back an invitation', click: (p) => p.locator('.party-member', { hasText: 'Eve' }).getByRole('button', { name: 'Take back' }), title: "Take back Eve's invitation?", command: 'party_remove', args: { uuid: invited.uuid } },
    { name: 'start everyone', click: (p) => p.getByRole('button', { name: 'Start everyone (2)' }), title: 'Start everyone?', command: 'party_start', args: {} },
    { name: 'end the party', click: (p) => p.getByRole('button', { name: 'End the party' }), title: 'End the party?', command: 'party_leave', args: {} },
  ];
  for (const a of actions) {
    test(`${a.name}, after its confirmation`, async () => {
      const { page, context, callsOf } = await openWith({ party_get: answer(leading), [a.command]: answer(leading) }, { 'cv.party.ABC123': 'a' });
      await firstPoll(page);
      await page.click('#party-open');
      await a.click(page).click();
      await textIs(page, '#confirm-title', a.title);
      await page.click('#confirm-no');
      await settle(page);
      assert.equal(callsOf(a.command).length, 0);
      await a.click(page).click();
      await page.click('#confirm-yes');
      assert.deepEqual((await waitCalls(callsOf, a.command, 1))[0].args, a.args);
      await context.close();
    });
  }

  test('a member leaves after its confirmation; a refusal shows in the dialog', async () => {
    const { page, context, callsOf } = await openWith({ party_get: answer(memberParty()), party_leave: { error: 'That party isn\'t there any more.' } });
    await firstPoll(page);
    await page.click('#party-open');
    await page.getByRole('button', { name: 'Leave the party' }).click();
    await textIs(page, '#confirm-title', 'Leave the party?');
    await page.click('#confirm-yes');
    await waitCalls(callsOf, 'party_leave', 1);
    await textIs(page, '#party-error', 'That party isn\'t there any more.');
    await context.close();
  });
});
