// Real instances for the instance dialog's tests: made through the host, with
// a small game folder written beside them, and the dialog opened from the
// instance's card.
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';

// Commands other developers are still building, answered as their owners
// shape them: an instance that is linked to no modpack, and no waiting list.
export const NOT_LINKED = { linked: false, name: '', current: '', latest: '', newer: false };
// The version list comes from Mojang: no page of these tests may ask it.
export const NO_VERSIONS = { latest_release: '', latest_snapshot: '', versions: [] };
// What the instance dialog asks of those commands when it opens.
export const DIALOG_FAKES = { pack_status: NOT_LINKED, waiting_list: [], get_versions: NO_VERSIONS };

// files: {relative path: text}; a path ending in "/" makes a folder.
export async function makeInstance(host, name, files = {}) {
  const made = await host.call('create_instance', { name, version: '1.21.4', loader: 'fabric', loaderVersion: '0.16.10' });
  const game = join(host.dataDir, 'CorvaneLauncher', 'instances', made.id, 'minecraft');
  await writeFiles(game, files);
  return { id: made.id, name: made.name, game };
}

export async function writeFiles(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    const path = join(root, rel);
    if (rel.endsWith('/')) {
      await mkdir(path, { recursive: true });
    } else {
      await mkdir(dirname(path), { recursive: true });
      await writeFile(path, content);
    }
  }
}

// A page on the host with the dialog of instance `id` open on its Content tab.
export async function openInstance(ui, id, fakes = {}) {
  const opened = await ui.open({
    storage: { 'cv.intro': 'off' },
    fakes: { list_accounts: [], ...DIALOG_FAKES, ...fakes },
  });
  await opened.page.click(`.card[data-id="${id}"] .card-main`);
  await opened.page.locator('#instance[open]').waitFor();
  return opened;
}

export async function openTab(page, tab) {
  await page.click(`#instance-tabs [data-tab="${tab}"]`);
}

// The titles of the Content tab's rows, top to bottom.
export function rowTitles(page) {
  return page.locator('#instance-body .content-row .content-title').allTextContents();
}

// Lets a held answer go and waits until the page has had it: its response
// came, and a later round trip through the page's bridge came back too.
export async function releaseAndSettle(page, hold, name, value) {
  const answered = page.waitForResponse((response) => response.url().endsWith(`/ipc/${name}`));
  hold.release(value);
  await answered;
  await page.evaluate(() => window.__CORVANE__.invoke('list_instances'));
}
