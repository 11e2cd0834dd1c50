// Browser-test harness: the loopback test host with its own data folders,
// Debian's chromium through playwright-core, and small helpers to send events
// through the host and to answer commands in the page's place.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const HOST_EXE = process.env.CV_TEST_HOST;
const ARTEFACTS = process.env.CV_UI_ARTEFACTS || join(tmpdir(), 'cv-ui-artefacts');
const CHROMIUM = process.env.CV_CHROMIUM || '/usr/bin/chromium';
export const START_TIME = Date.parse('2026-03-01T12:00:00Z');

const FAKES_EXE = process.env.CV_TEST_FAKES;

// The first line a child prints, read as `take` says; a child that ends or
// stays silent fails it.
function firstLine(child, what, take) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${what} said nothing`)), 60000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      try {
        resolve(take(line));
      } catch (error) {
        reject(error);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended with ${code}`));
    });
  });
}

// The web services' fakes (corvane-test-fakes) in their own process: their
// routes, CA file and application id for the host, a way to steer the
// sign-in fake's next answers ("grant", "pending", "declined" ...), and the
// held downloads' answers (see heldFile).
async function startServices() {
  if (!FAKES_EXE) throw new Error('CV_TEST_FAKES names the corvane-test-fakes to run');
  const child = spawn(FAKES_EXE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const said = await firstLine(child, 'corvane-test-fakes', (line) => JSON.parse(line));
  return {
    args: [...said.routes.flatMap((route) => ['--route', route]), '--ca-file', said.ca_file, '--client-id', said.client_id],
    tokenAnswer(word) {
      child.stdin.write(`${word}\n`);
    },
    // A held download answers its body (open) or 404 (fail), now and from now on.
    openHeld(name) {
      child.stdin.write(`open ${name}\n`);
    },
    failHeld(name) {
      child.stdin.write(`fail ${name}\n`);
    },
    async stop() {
      // Ending its input ends it, and it removes its CA on the way out.
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

// services: also start the web services' fakes and route the host to them,
// so commands that reach the web run for real.
// clientId: the Microsoft application id the host signs in with, in place of
// the one the sign-in fake knows.
export async function startHost({ services = false, clientId = null } = {}) {
  if (!HOST_EXE) throw new Error('CV_TEST_HOST names the corvane-test-host to run');
  const fakes = services ? await startServices() : null;
  const dir = await mkdtemp(join(tmpdir(), 'cv-ui-'));
  const env = { ...process.env, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config'), HOME: join(dir, 'home') };
  for (const sub of ['data', 'config', 'home']) await mkdir(join(dir, sub));
  // The Corvane service and the update site (the clips every page asks for)
  // lead nowhere: no page reaches the real ones.
  const nowhere = ['api.corvane.net', 'updates.corvane.net'].flatMap((host) => ['--route', `${host}=127.0.0.1:1`]);
  const client = clientId ? ['--client-id', clientId] : [];
  const child = spawn(HOST_EXE, ['--port', '0', ...nowhere, ...(fakes ? fakes.args : []), ...client], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await firstLine(child, 'the test host', (line) => {
    const match = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line);
    if (!match) throw new Error(`unexpected first line from the test host: ${line}`);
    return Number(match[1]);
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    dir,
    dataDir: env.XDG_DATA_HOME,
    services: fakes,
    // Sends one backend event to every open page (test-only route of the host).
    async emit(event, payload) {
      const answer = await fetch(`${url}/test/emit/${event}`, { method: 'POST', body: JSON.stringify(payload) });
      if (answer.status !== 204) throw new Error(`emit ${event} answered ${answer.status}`);
    },
    // args: the JSON arguments, or a Buffer for a command that takes bytes.
    async call(name, args = {}) {
      const bytes = Buffer.isBuffer(args);
      const answer = await fetch(`${url}/ipc/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json' },
        body: bytes ? args : JSON.stringify(args),
      });
      const value = await answer.json();
      if (!answer.ok) throw new Error(value);
      return value;
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      await fakes?.stop();
      await rm(dir, { recursive: true, force: true });
      // A host that stops its work in order ends with 0; anything else is a fault at its end.
      if (child.exitCode !== 0) throw new Error(`the test host ended with ${child.exitCode ?? child.signalCode}`);
    },
  };
}

// A file on the Modrinth fake's file host whose download waits until the
// test lets it go (services.openHeld or failHeld), for a job held mid-way:
// {url, sha1, size} for a pack's index. Names are the test's own; each is
// answered once for good.
export function heldFile(name) {
  const body = Buffer.from(`held ${name}\n`);
  return { url: `https://cdn.modrinth.com/data/held/${name}`, sha1: createHash('sha1').update(body).digest('hex'), size: body.length };
}

export async function launchBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Playwright gives every launch a fresh user data folder of its own.
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

// A fresh context (so fresh local storage) on the host's page.
//   storage: local storage keys set before the page's script runs (first load only)
//   fakes: {command: answer | {error} | (args) => answer}, answered in the page's place
//   clock: install Playwright's clock before loading (timers run only when told)
//   init: a function run in the page before any of its scripts, the bridge's too
export async function openPage(browser, host, { storage = {}, fakes = {}, clock = true, reducedMotion = 'no-preference', wait = true, init = null } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 }, reducedMotion });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
  const page = await context.newPage();
  const calls = [];
  page.on('request', (request) => {
    const match = /\/ipc\/([^/?]+)$/.exec(new URL(request.url()).pathname);
    if (!match) return;
    let args = null;
    try {
      args = JSON.parse(request.postData() || 'null');
    } catch {
      args = request.postData();
    }
    calls.push({ name: decodeURIComponent(match[1]), args, body: request.postDataBuffer() });
  });
  for (const [name, answer] of Object.entries(fakes)) await fake(page, name, answer, calls);
  if (init) await context.addInitScript(init);
  if (Object.keys(storage).length) {
    await context.addInitScript((keys) => {
      if (sessionStorage.getItem('cv-test-seeded')) return;
      sessionStorage.setItem('cv-test-seeded', '1');
      for (const [key, value] of Object.entries(keys)) localStorage.setItem(key, value);
    }, storage);
  }
  // Timers stand still until a test moves the clock on.
  if (clock) {
    await page.clock.install({ time: START_TIME - 1000 });
    await page.clock.pauseAt(START_TIME);
  }
  await page.goto(host.url + '/');
  if (wait) await waitLoaded(page);
  return { page, context, calls, callsOf: (name) => calls.filter((c) => c.name === name) };
}

export async function waitLoaded(page) {
  await page.waitForFunction(() => document.documentElement.dataset.loaded === 'true');
}

// Answers a command in the page's place; {error: text} answers the failure.
// A function gets the arguments and the calls seen so far.
export async function fake(page, name, answer, calls = []) {
  await page.route(`**/ipc/${name}`, async (route) => {
    let args = null;
    try {
      args = JSON.parse(route.request().postData() || 'null');
    } catch {
      args = null;
    }
    const value = typeof answer === 'function' ? await answer(args, calls) : answer;
    if (value && typeof value === 'object' && 'error' in value && Object.keys(value).length === 1) {
      await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(value.error) });
    } else {
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value ?? null) });
    }
  });
}

export async function screenshot(page, name) {
  await mkdir(ARTEFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTEFACTS, `${name}.png`) });
}

export function instance(id, extra = {}) {
  return { id, name: id, version: '1.21.4', loader: 'fabric', loader_version: '0.16.10', profile: '',
    created: 0, last_played: 0, play_seconds: 0, dev: '', preset: '', memory_mb: 0, origin: '', running: false, ...extra };
}

// Texts of the visible toasts, oldest first.
export function toastTexts(page) {
  return page.locator('.toast .toast-text').allTextContents();
}

// One host and one browser for a whole test file, started before its first
// test and stopped after its last; `open` opens a page on them (as openPage).
// options go to startHost.
export function useHost(options = {}) {
  const ui = {};
  before(async () => {
    [ui.host, ui.browser] = await Promise.all([startHost(options), launchBrowser()]);
  });
  after(async () => {
    await ui.browser?.close();
    await ui.host?.stop();
  });
  ui.open = (options) => openPage(ui.browser, ui.host, options);
  return ui;
}

// A page with the intro off and no accounts, on the settings section.
export async function openSettings(ui, fakes = {}) {
  const opened = await ui.open({ storage: { 'cv.intro': 'off' }, fakes: { list_accounts: [], ...fakes } });
  await opened.page.click('.section[data-view="settings"]');
  await opened.page.locator('#settings-body').waitFor();
  return opened;
}

// Waits, polling from the test's side, until check() (sync or async) answers
// true; fails with `what` otherwise.
export async function eventually(check, what = 'the condition', timeout = 8000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`${what} did not come about`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// The real settings with some keys changed, for a get_settings fake.
export function settingsWith(host, changes) {
  return async () => ({ ...(await host.call('get_settings')), ...changes });
}

// Waits until `count` calls of `name` were seen (or gives up) and returns them.
export async function waitCalls(callsOf, name, count) {
  for (let i = 0; i < 300 && callsOf(name).length < count; i += 1) await new Promise((r) => setTimeout(r, 15));
  return callsOf(name);
}

// A promise with its resolve at hand, for answers a test lets go when it wants.
export function held() {
  let release;
  const promise = new Promise((resolve) => { release = resolve; });
  return { promise, release };
}

// A fake's answer held back until release(value); the calls that came in are
// counted in `seen`.
export function heldAnswer() {
  const gate = held();
  const hold = { seen: 0, release: (value = null) => gate.release(value), answer: async () => { hold.seen += 1; return gate.promise; } };
  return hold;
}

// Waits until the element's text is `text`; fails with the text it has.
export async function textIs(page, selector, text) {
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, text], { timeout: 5000 })
    .catch(async () => assert.equal(await page.locator(selector).textContent(), text));
}
