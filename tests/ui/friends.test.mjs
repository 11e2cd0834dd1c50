// Friends: the play view's box and the friends dialog. Its rules need lists
// and timings a test sets, so friends_get, friend_add and friend_remove are
// answered in the page's place, shaped as the service answers them;
// people-service.test.mjs runs the real commands against the service's fake.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, heldAnswer, instance, screenshot, textIs, toastTexts, useHost, waitCalls } from './support/harness.mjs';

const ui = useHost();

const ALEX = { uuid: 'a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1', name: 'Alex', selected: true };
const STEVE = { uuid: 'b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2', name: 'Steve', selected: false };
const MARKUP = '<img src=x onerror=alert(1)>';

const friend = (n, extra = {}) => ({ uuid: `${String(n).padStart(2, '0')}`.repeat(16), name: `Friend ${n}`, online: true, version: 'Fabric 1.21.4', server: '', ...extra });
const lists = (friends = [], incoming = [], outgoing = []) => ({ friends, incoming, outgoing });

function openWith(fakes = {}, storage = {}) {
  return ui.open({
    storage: { 'cv.intro': 'off', 'cv.console': 'off', ...storage },
    fakes: {
      list_accounts: [ALEX], get_profile: { error: 'No skin here.' }, party_get: { now: 0, party: null, invites: [] },
      list_instances: [], friends_get: lists(), ...fakes,
    },
  });
}

const onlineNames = (page) => page.locator('#friends-online .friend-name').allTextContents();

describe('the friends box', () => {
  test('six of the online friends at most, names as text, Join only for those on a server', async () => {
    const all = [friend(1, { online: false }), friend(2, { server: 'play.example.net' }), friend(3, { name: MARKUP }),
      ...[4, 5, 6, 7, 8].map((n) => friend(n))];
    const { page, context } = await openWith({ friends_get: lists(all) });
    await page.locator('#friends-box').waitFor();
    assert.deepEqual(await onlineNames(page), ['Friend 2', MARKUP, 'Friend 4', 'Friend 5', 'Friend 6', 'Friend 7']);
    assert.equal(await page.locator('#friends-online img').count(), 0);
    assert.deepEqual(await page.locator('#friends-online .friend-join').evaluateAll((b) => b.map((n) => n.closest('.friend').dataset.uuid)), [friend(2).uuid]);
    await screenshot(page, 'friends-box');
    await context.close();
  });

  const hidden = [
    { name: 'signed out', fakes: { list_accounts: [] }, asked: 0 },
    { name: 'the first load failed', fakes: { friends_get: { error: 'The Corvane service is down.' } }, asked: 1 },
  ];
  for (const c of hidden) {
    test(`hidden when ${c.name}`, async () => {
      const { page, context, callsOf } = await openWith(c.fakes);
      await waitCalls(callsOf, 'friends_get', c.asked);
      await page.waitForTimeout(100);
      assert.equal(callsOf('friends_get').length, c.asked);
      assert.equal(await page.locator('#friends-box').isHidden(), true);
      await context.close();
    });
  }

  // The first instance of the friend's line that is no development instance
  // and not running; with none of that line Join is disabled and says why.
  const LISTED = [
    instance('v', { loader: 'vanilla', version: '1.20.1', loader_version: '' }),
    instance('b', { dev: 'C:/dev/mod' }), instance('c', { running: true }), instance('d'), instance('e'),
  ];
  const joins = [
    { name: 'plays the first fitting instance', version: 'Fabric 1.21.4', id: 'd' },
    { name: 'plays vanilla as "Minecraft"', version: 'Minecraft 1.20.1', id: 'v' },
    { name: 'is disabled, not the selected one of another version, when none fits', version: 'Quilt 1.20',
      title: 'No Quilt 1.20 instance to join with' },
    { name: 'is disabled with no instance at all', version: 'Fabric 1.21.4', instances: [],
      title: 'No Fabric 1.21.4 instance to join with' },
    { name: 'is disabled when the only fitting one is a development instance', version: 'Fabric 1.21.4',
      instances: [instance('b', { dev: 'C:/dev/mod' }), instance('q', { loader: 'quilt' })], title: 'No Fabric 1.21.4 instance to join with' },
  ];
  for (const j of joins) {
    test(`Join ${j.name}`, async () => {
      const { page, context, callsOf } = await openWith({
        list_instances: j.instances || LISTED, preflight: { problems: [] }, launch_instance: null,
        friends_get: lists([friend(1, { version: j.version, server: 'mc.example.net:25566' })]),
      }, { 'cv.selected': j.instances ? 'q' : 'e' });
      const join = page.locator('.friend-join');
      await join.waitFor();
      if (j.title) {
        assert.equal(await join.isDisabled(), true);
        assert.equal(await join.getAttribute('title'), j.title);
        await join.click({ force: true });
        await page.waitForTimeout(100);
        assert.equal(callsOf('launch_instance').length, 0);
      } else {
        await join.click();
        const [call] = await waitCalls(callsOf, 'launch_instance', 1);
        assert.deepEqual(call.args, { id: j.id, quick: { server: 'mc.example.net:25566' } });
      }
      await context.close();
    });
  }
});

describe('Join beside jobs and games', () => {
  const SERVER = 'mc.example.net';
  const jobs = (id, names) => ui.host.emit('jobs', { id, jobs: names });
  const bea = lists([friend(1, { version: 'Fabric 1.21.4', server: SERVER })]);

  test('plays a free instance of the version before one a job holds', async () => {
    const { page, context, callsOf } = await openWith({
      list_instances: [instance('held'), instance('free')], preflight: { problems: [] }, launch_instance: null, friends_get: bea,
    }, { 'cv.selected': 'held', 'cv.console': 'off' });
    await page.locator('.friend-join').waitFor();
    await jobs('held', ['Installing Sodium']);
    await page.locator('#cards .card[data-id="held"] .card-state').waitFor();
    assert.equal(await page.locator('.friend-join').isEnabled(), true);
    await page.click('.friend-join');
    const [call] = await waitCalls(callsOf, 'launch_instance', 1);
    assert.deepEqual(call.args, { id: 'free', quick: { server: SERVER } });
    await context.close();
  });

  test('waits, disabled and saying why, while the one instance of the version plays', async () => {
    const { page, context } = await openWith({
      list_instances: [instance('road', { name: 'Road', running: true }), instance('old', { version: '1.20.1' })], friends_get: bea,
    }, { 'cv.selected': 'road' });
    const join = page.locator('.friend-join');
    await join.waitFor();
    assert.equal(await join.isDisabled(), true);
    assert.equal(await join.getAttribute('title'), 'Join waits for: Road to close');
    await context.close();
  });
});

describe('when friends load', () => {
  test('opening the dialog within 30 s of the last load asks nothing; after it, it asks', async () => {
    const { page, context, callsOf } = await openWith({ friends_get: lists([friend(1)]) });
    await page.locator('#friends-box').waitFor();
    await page.clock.runFor(29000);
    await page.click('#friends-open');
    await page.locator('#friends-lists .friend').first().waitFor();
    assert.equal(callsOf('friends_get').length, 1);
    await page.click('#friends-close');
    await page.clock.runFor(2000);
    await page.click('#friends-open');
    assert.equal((await waitCalls(callsOf, 'friends_get', 2)).length, 2);
    await context.close();
  });

  // Every 60 s, only on the play view of a visible window.
  const gates = [
    { name: 'the play view, visible', view: 'play', hidden: false, more: 1 },
    { name: 'another view', view: 'settings', hidden: false, more: 0 },
    { name: 'a hidden page', view: 'play', hidden: true, more: 0 },
  ];
  for (const g of gates) {
    test(`after 60 s on ${g.name}: ${g.more ? 'reloaded' : 'not reloaded'}`, async () => {
      const { page, context, callsOf } = await openWith();
      await waitCalls(callsOf, 'friends_get', 1);
      if (g.view !== 'play') await page.click(`.section[data-view="${g.view}"]`);
      if (g.hidden) await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' }));
      await page.clock.runFor(59000);
      assert.equal(callsOf('friends_get').length, 1);
      await page.clock.runFor(1000);
      await waitCalls(callsOf, 'friends_get', 1 + g.more);
      await page.waitForTimeout(100);
      assert.equal(callsOf('friends_get').length, 1 + g.more);
      await context.close();
    });
  }

  test('a late answer for the previous account is dropped and the new account loads', async () => {
    const first = heldAnswer();
    const { page, context, callsOf } = await openWith({
      list_accounts: [ALEX, STEVE],
      select_account: [{ ...ALEX, selected: false }, { ...STEVE, selected: true }],
      friends_get: (_args, calls) => (calls.filter((c) => c.name === 'friends_get').length === 1
        ? first.answer() : lists([friend(2, { name: 'Steve\'s friend' })])),
    });
    await eventually(() => first.seen === 1, 'the first load');
    await page.click('#account-button');
    await page.locator('.menu-account', { hasText: 'Steve' }).click();
    await waitCalls(callsOf, 'select_account', 1);
    first.release(lists([friend(1, { name: 'Alex\'s friend' })]));
    await waitCalls(callsOf, 'friends_get', 2);
    await textIs(page, '#friends-online .friend-name', 'Steve\'s friend');
    assert.equal(callsOf('friends_get').length, 2);
    await context.close();
  });
});

describe('the friends dialog', () => {
  const them = { uuid: 'c3'.repeat(16), name: 'Cleo' };
  const asked = { uuid: 'd4'.repeat(16), name: 'Dev' };

  test('three lists; each button calls its command and the answer redraws', async () => {
    const { page, context, callsOf } = await openWith({
      friends_get: lists([friend(1)], [them], [asked]),
      friend_add: lists([friend(1), { ...them, online: false, version: '', server: '' }], [], [asked]),
      friend_remove: lists([], [], []),
    });
    await waitCalls(callsOf, 'friends_get', 1);
    await page.click('#friends-open');
    const titles = await page.locator('#friends-lists .friends-group-title').allTextContents();
    assert.deepEqual(titles, ['Want to be friends', 'Friends', 'Asked']);
    await screenshot(page, 'friends-dialog');
    await page.locator('.friends-group', { hasText: 'Want to be friends' }).getByRole('button', { name: 'Accept' }).click();
    assert.deepEqual((await waitCalls(callsOf, 'friend_add', 1))[0].args, { name: them.uuid });
    await textIs(page, '.friends-group:nth-child(1) .friends-none', 'Nobody here yet.');
    await page.locator('.friends-group', { hasText: 'Asked' }).getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual((await waitCalls(callsOf, 'friend_remove', 1))[0].args, { uuid: asked.uuid });
    await context.close();
  });

  test('Remove asks first; Cancel sends nothing', async () => {
    const { page, context, callsOf } = await openWith({ friends_get: lists([friend(1)]), friend_remove: lists() });
    await waitCalls(callsOf, 'friends_get', 1);
    await page.click('#friends-open');
    await page.locator('#friends-lists').getByRole('button', { name: 'Remove' }).click();
    await textIs(page, '#confirm-title', 'Remove Friend 1?');
    await page.click('#confirm-no');
    await page.waitForTimeout(50);
    assert.equal(callsOf('friend_remove').length, 0);
    await page.locator('#friends-lists').getByRole('button', { name: 'Remove' }).click();
    await page.click('#confirm-yes');
    assert.deepEqual((await waitCalls(callsOf, 'friend_remove', 1))[0].args, { uuid: friend(1).uuid });
    await context.close();
  });

  test('the add form takes 16 characters; a refusal shows in the dialog unchanged', async () => {
    const { page, context, callsOf } = await openWith({ friend_add: { error: 'Nobody plays under that name.' } });
    await waitCalls(callsOf, 'friends_get', 1);
    await page.click('#friends-open');
    await page.locator('#friends-name').pressSequentially(' Notch_the_first_of_many ');
    assert.equal(await page.inputValue('#friends-name'), ' Notch_the_first');
    await page.press('#friends-name', 'Enter');
    assert.deepEqual((await waitCalls(callsOf, 'friend_add', 1))[0].args, { name: 'Notch_the_first' });
    await textIs(page, '#friends-error', 'Nobody plays under that name.');
    assert.deepEqual(await toastTexts(page), []);
    await context.close();
  });
});
