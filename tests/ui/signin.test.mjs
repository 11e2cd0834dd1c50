// Adding an account: Microsoft's code and its page, the wait, and each way
// the wait ends. The last group runs the sign-in commands for real against
// the sign-in fakes; the others answer them in the page's place, to hold
// answers back and order them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, held, screenshot, textIs, toastTexts, useHost, waitCalls, waitLoaded } from './support/harness.mjs';

const ui = useHost({ services: true });

const CODE = { user_code: 'WDJB-MJHT', verification_uri: 'https://www.microsoft.com/link', device_code: 'dev-code-1', interval: 5, expires_in: 900 };
const ALEX = { uuid: 'u-alex', name: 'Alex', selected: true };
const WAITING = 'Waiting for you to sign in';

function signInPage(fakes) {
  return ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], login_start: CODE, open_url: null, get_profile: { error: 'No skin here.' }, ...fakes },
  });
}

async function addAccount(page) {
  await page.click('#account-button');
  await page.locator('#account-menu').getByRole('button', { name: 'Add account' }).click();
}

// Answers "cancelled" once the page has called login_cancel, as the backend does.
function pollUntilCancelled() {
  return async (_args, calls) => {
    while (!calls.some((c) => c.name === 'login_cancel')) await new Promise((r) => setTimeout(r, 15));
    return { error: 'cancelled' };
  };
}

const statusIs = (page, text) => textIs(page, '#signin-status', text);

describe('signing in', () => {
  test('shows the code and the page, copies and opens it, waits, then names the account', async () => {
    const grant = held();
    const { page, context, callsOf } = await signInPage({ login_poll: () => grant.promise });
    await addAccount(page);
    const dialog = page.locator('#signin');
    await dialog.waitFor();
    assert.equal(await page.locator('#signin-code').textContent(), 'WDJB-MJHT');
    assert.equal(await page.locator('#signin-address').textContent(), 'https://www.microsoft.com/link');
    assert.equal(await page.locator('#signin-status').textContent(), WAITING);
    assert.equal(await page.locator('#account-menu').isVisible(), false);
    const polls = await waitCalls(callsOf, 'login_poll', 1);
    assert.deepEqual(polls.map((c) => c.args), [{ deviceCode: 'dev-code-1', interval: 5, expiresIn: 900 }]);
    await screenshot(page, 'sign-in');

    await page.click('#signin-open');
    const opened = await waitCalls(callsOf, 'open_url', 1);
    assert.deepEqual(opened.map((c) => c.args), [{ url: 'https://www.microsoft.com/link' }]);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'WDJB-MJHT');

    grant.release([ALEX]);
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), ['Signed in as Alex.']);
    assert.equal(await page.locator('#account-name').textContent(), 'Alex');
    assert.equal(callsOf('login_cancel').length, 0);
    assert.equal(callsOf('get_profile').length, 1, 'the new face is asked for');
    await context.close();
  });

  const failures = [
    { name: 'declined', text: 'Sign-in was declined.' },
    { name: 'expired', text: 'The code expired. Close this and try again.' },
  ];
  for (const failure of failures) {
    test(`${failure.name}: the dialog turns to its error look with the sentence`, async () => {
      const { page, context, callsOf } = await signInPage({ login_poll: { error: failure.text } });
      await addAccount(page);
      await statusIs(page, failure.text);
      assert.match(await page.locator('#signin').getAttribute('class'), /\bfailed\b/);
      assert.equal(await page.locator('#signin-code').isVisible(), false);
      assert.deepEqual(await toastTexts(page), []);
      await page.click('#signin-close');
      assert.equal(await page.locator('#signin').isVisible(), false);
      assert.equal(await page.locator('#account-name').textContent(), 'Add an account');
      // A new try starts afresh, in the waiting look.
      await addAccount(page);
      await waitCalls(callsOf, 'login_poll', 2);
      assert.equal(callsOf('login_start').length, 2);
      await context.close();
    });
  }

  test('a failed login_start goes to fail and opens no dialog', async () => {
    const text = "Couldn't reach Microsoft (Connection refused)";
    const { page, context, callsOf } = await signInPage({ login_start: { error: text } });
    await addAccount(page);
    await page.locator('.toast').waitFor();
    assert.deepEqual(await toastTexts(page), [text]);
    assert.equal(await page.locator('#signin').isVisible(), false);
    assert.equal(callsOf('login_poll').length, 0);
    await context.close();
  });
});

describe('closing and repeating', () => {
  const closings = [
    { name: 'Close', act: (page) => page.click('#signin-close') },
    { name: 'Escape', act: (page) => page.keyboard.press('Escape') },
  ];
  for (const closing of closings) {
    test(`${closing.name} while waiting calls login_cancel and adds nothing`, async () => {
      const { page, context, callsOf } = await signInPage({ login_poll: pollUntilCancelled(), login_cancel: null });
      await addAccount(page);
      await waitCalls(callsOf, 'login_poll', 1);
      await closing.act(page);
      assert.equal(await page.locator('#signin').isVisible(), false);
      assert.equal((await waitCalls(callsOf, 'login_cancel', 1)).length, 1);
      // Let the "cancelled" answer arrive and be dropped.
      await page.waitForTimeout(100);
      assert.deepEqual(await toastTexts(page), []);
      assert.equal(await page.locator('#signin').isVisible(), false);
      assert.equal(await page.locator('#account-name').textContent(), 'Add an account');
      await page.click('#account-button');
      assert.equal(await page.locator('#account-menu .menu-note').textContent(),
        'No account yet. Minecraft needs the Microsoft account that owns Java Edition.');
      await context.close();
    });
  }

  test('the old wait ending after a new sign-in opened leaves the new one alone', async () => {
    const first = held();
    let polls = 0;
    const { page, context, callsOf } = await signInPage({
      login_cancel: null,
      login_poll: async () => {
        polls += 1;
        if (polls === 1) {
          await first.promise;
          return { error: 'cancelled' };
        }
        return new Promise(() => {});
      },
    });
    await addAccount(page);
    await waitCalls(callsOf, 'login_poll', 1);
    await page.click('#signin-close');
    await addAccount(page);
    await waitCalls(callsOf, 'login_poll', 2);
    first.release();
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#signin').isVisible(), true);
    assert.equal(await page.locator('#signin-status').textContent(), WAITING);
    await context.close();
  });

  test('a second "Add account" while one starts or waits starts no second sign-in', async () => {
    const started = held();
    const { page, context, callsOf } = await signInPage({
      login_start: () => started.promise,
      login_poll: () => new Promise(() => {}),
    });
    await addAccount(page);
    await waitCalls(callsOf, 'login_start', 1);
    // Still starting: the menu can be opened again.
    await addAccount(page);
    started.release(CODE);
    await page.locator('#signin').waitFor();
    // Waiting: the menu's button under the dialog, pressed anyway.
    await page.evaluate(() => {
      for (const button of document.querySelectorAll('#account-menu button')) if (button.textContent === 'Add account') button.click();
    });
    await page.waitForTimeout(100);
    assert.equal(callsOf('login_start').length, 1);
    assert.equal(callsOf('login_poll').length, 1);
    await context.close();
  });
});

// The fake's token answers are served in order and the last one repeats, so
// each test here leaves "pending" last for the next.
describe('against the sign-in fakes', () => {
  // Every text the status line shows from now on.
  async function recordStatus(page) {
    await page.evaluate(() => {
      const line = document.getElementById('signin-status');
      window.cvSeenStatus = [];
      new MutationObserver(() => window.cvSeenStatus.push(line.textContent))
        .observe(line, { childList: true, characterData: true, subtree: true });
    });
    return () => page.evaluate(() => window.cvSeenStatus);
  }

  function realPage() {
    return ui.open({ storage: { 'cv.intro': 'off' }, fakes: { open_url: null }, clock: false });
  }

  const failures = [
    { word: 'declined', text: 'Sign-in was declined.' },
    { word: 'expired', text: 'The code expired. Close this and try again.' },
  ];
  for (const failure of failures) {
    test(`"${failure.word}" after "pending" shows its sentence`, async () => {
      ui.host.services.tokenAnswer(failure.word);
      ui.host.services.tokenAnswer('pending');
      const { page, context } = await realPage();
      await addAccount(page);
      await page.locator('#signin').waitFor();
      assert.equal(await page.locator('#signin-code').textContent(), 'ABCD-EFGH');
      await statusIs(page, failure.text);
      assert.deepEqual(await ui.host.call('list_accounts'), []);
      await context.close();
    });
  }

  test('closing while waiting cancels the real wait and adds nothing', async () => {
    const { page, context, callsOf } = await realPage();
    await addAccount(page);
    await waitCalls(callsOf, 'login_poll', 1);
    const ended = page.waitForResponse((r) => r.url().endsWith('/ipc/login_poll'));
    await page.click('#signin-close');
    const answer = await ended;
    assert.equal(await answer.json(), 'cancelled');
    assert.equal(callsOf('login_cancel').length, 1);
    await page.waitForTimeout(50);
    assert.deepEqual(await toastTexts(page), []);
    assert.equal(await page.locator('#account-name').textContent(), 'Add an account');
    assert.deepEqual(await ui.host.call('list_accounts'), []);
    await context.close();
  });

  // The window starts its page again when its web process ends: a reload
  // stands in for that, while the real wait runs on in the launcher.
  const comebacks = [
    {
      name: 'closing it cancels the wait and adds nothing',
      end: async (page, callsOf, before) => {
        await page.click('#signin-close');
        // The call is seen as the page sends it; the launcher may not have
        // taken it yet.
        await waitCalls(callsOf, 'login_cancel', 1);
        await eventually(async () => (await ui.host.call('login_running')) === null, 'the wait ending');
        await page.waitForTimeout(1500);
        assert.deepEqual(await toastTexts(page), []);
        assert.equal(await page.locator('#signin').isVisible(), false);
        assert.deepEqual(await ui.host.call('list_accounts'), before);
      },
    },
    {
      name: 'the grant names the account',
      end: async (page) => {
        ui.host.services.tokenAnswer('grant');
        ui.host.services.tokenAnswer('pending');
        await page.locator('#signin').waitFor({ state: 'hidden', timeout: 20000 });
        await eventually(async () => (await toastTexts(page)).length === 1, 'the signed-in toast');
        assert.deepEqual(await toastTexts(page), ['Signed in as Steve.']);
        assert.equal(await page.locator('#account-name').textContent(), 'Steve');
        assert.equal(await ui.host.call('login_running'), null);
      },
    },
  ];
  for (const comeback of comebacks) {
    test(`a page that starts again while the wait runs shows its code; ${comeback.name}`, { timeout: 60000 }, async () => {
      const before = await ui.host.call('list_accounts');
      const { page, context, callsOf } = await realPage();
      await addAccount(page);
      await waitCalls(callsOf, 'login_poll', 1);
      assert.equal((await ui.host.call('login_running')).user_code, 'ABCD-EFGH');
      await page.reload();
      await waitLoaded(page);
      await page.locator('#signin').waitFor();
      assert.equal(await page.locator('#signin-code').textContent(), 'ABCD-EFGH');
      assert.equal(await page.locator('#signin-address').textContent(), 'https://www.microsoft.com/link');
      assert.equal(await page.locator('#signin-status').textContent(), WAITING);
      assert.equal(callsOf('login_start').length, 1);
      assert.equal(callsOf('login_poll').length, 1);
      await comeback.end(page, callsOf, before);
      await context.close();
    });
  }

  test('"pending" and "slow_down" keep it waiting; the grant names the account', { timeout: 60000 }, async () => {
    const { page, context } = await realPage();
    await addAccount(page);
    await page.locator('#signin').waitFor();
    const seen = await recordStatus(page);
    ui.host.services.tokenAnswer('slow_down');
    ui.host.services.tokenAnswer('pending');
    ui.host.services.tokenAnswer('grant');
    await page.locator('#signin').waitFor({ state: 'hidden', timeout: 40000 });
    assert.deepEqual(await seen(), [], 'the status line never left "Waiting for you to sign in"');
    await eventually(async () => (await toastTexts(page)).length === 1, 'the signed-in toast');
    assert.deepEqual(await toastTexts(page), ['Signed in as Steve.']);
    assert.equal(await page.locator('#account-name').textContent(), 'Steve');
    assert.deepEqual((await ui.host.call('list_accounts')).map((a) => a.name), ['Steve']);
    await context.close();
  });
});

// The real refusal of an id Microsoft does not know, through the real
// sign-in commands: the player reads its sentence up to a word and past the
// directory's name, and gets the way to the accounts.
describe('an application id Microsoft does not know', () => {
  const unknown = useHost({ services: true, clientId: 'c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb' });

  test('the refusal shows with its Accounts action', async () => {
    const { page, context } = await unknown.open({ storage: { 'cv.intro': 'off' }, fakes: { open_url: null }, clock: false });
    await addAccount(page);
    await page.locator('.toast').waitFor();
    const [text] = await toastTexts(page);
    assert.match(text, /^AADSTS700016: Application with identifier 'c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb' was not found in the directory 'Microsoft Accounts'\. /);
    assert.ok(text.endsWith(' your\u2026'), text);
    assert.equal(await page.locator('.toast-action').textContent(), 'Accounts');
    assert.equal(await page.locator('#signin').isVisible(), false);
    await context.close();
  });
});
