// Browser tests of the report screens against the real binary: large files, analysis,
// cleanup, duplicates, history and comparison, deletion history, settings, privacy and search.
// Each screen is photographed in both themes into e2e/artifacts/ (git-ignored).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import type { Page } from '@playwright/test';
import { ARTIFACTS, expect, needCommands, photograph, scanFolder, test, TOKEN } from './fixtures';

async function open(page: Page, section: string) {
  await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: section, exact: true }).click();
}

/** A folder with media, duplicates (one near-duplicate), old files and empty folders. */
function makeTree(): string {
  const root = mkdtempSync(join(tmpdir(), 'varnolt-screens-'));
  const same = Buffer.alloc(200_000, 7);
  const near = Buffer.from(same);
  near[100_000] = 8;
  mkdirSync(join(root, 'photos', 'backup'), { recursive: true });
  writeFileSync(join(root, 'photos', 'holiday.jpg'), same);
  writeFileSync(join(root, 'photos', 'backup', 'holiday-copy.jpg'), same);
  writeFileSync(join(root, 'photos', 'near.jpg'), near);
  mkdirSync(join(root, 'videos'));
  writeFileSync(join(root, 'videos', 'clip.mp4'), Buffer.alloc(3 * 1024 * 1024, 1));
  writeFileSync(join(root, 'videos', 'trailer.mp4'), Buffer.alloc(1024 * 1024, 2));
  writeFileSync(join(root, 'notes.txt'), 'hello');
  mkdirSync(join(root, 'empty', 'inner', 'deeper'), { recursive: true });
  mkdirSync(join(root, 'blank'));
  return root;
}

test('settings and privacy show the real data folder, the version line and both themes', async ({ appPage: page, app }) => {
  await needCommands(app, 'privacy_report', 'settings_get', 'settings_update', 'app_version');
  const privacy = (await app.invoke('privacy_report')).body as { dataDir: string; databasePath: string };
  expect(privacy.databasePath).toMatch(/com\.quorvale\.app\/quorvale\.sqlite3$/);
  await open(page, 'Settings');
  await expect(page.getByRole('radio', { name: 'System' })).toHaveAttribute('aria-checked', 'true');
  const version = (await app.invoke('app_version')).body as { version: string; platform: string; arch: string };
  await expect(page.getByTestId('version-line')).toHaveText(`Version ${version.version} · ${version.platform} ${version.arch}`);
  await photograph(page, 'settings');
  await page.getByRole('button', { name: 'Read the privacy details' }).click();
  await expect(page.getByTestId('data-dir')).toHaveText(privacy.dataDir);
  await expect(page.getByTestId('database-path')).toHaveText(privacy.databasePath);
  await expect(page.getByText('Nothing. Varnolt has no telemetry or network service.')).toBeVisible();
  await expect(page.getByText('Saved Search presets, stored locally.')).toBeVisible();
  await photograph(page, 'privacy');
});

// Starts the binary on its own data folders under `home`; answers the process and its page URL.
async function startBinary(bin: string, home: string) {
  const child = spawn(bin, ['--headless', '--port', '0'], {
    env: { ...process.env, VARNOLT_TOKEN: TOKEN, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'), HOME: home },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((ok, fail) => {
    child.once('exit', (code) => fail(new Error(`the binary exited with ${code}`)));
    createInterface({ input: child.stdout! }).once('line', ok);
  });
  return { child, url: line.replace('Varnolt is listening on ', '').trim() };
}

// Stops a started binary with SIGTERM and waits for it to exit.
function stop(child: ReturnType<typeof spawn>) {
  return new Promise<void>((ok) => {
    child.once('exit', () => ok());
    child.kill('SIGTERM');
  });
}

test('a theme chosen in the settings survives a restart of the program', async ({ page }) => {
  const bin = resolve(process.env.VARNOLT_BIN ?? '../build/varnolt');
  const home = mkdtempSync(join(tmpdir(), 'varnolt-theme-'));
  const start = () => startBinary(bin, home);
  try {
    const first = await start();
    await page.goto(first.url);
    await open(page, 'Settings');
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/invoke/settings_update'));
    await page.getByRole('radio', { name: 'Dark' }).click();
    expect((await saved).status()).toBe(200);
    await expect(page.locator('html')).toHaveClass(/(^|\s)dark(\s|$)/);
    await expect(page.getByRole('radio', { name: 'Dark' })).toHaveAttribute('aria-checked', 'true');
    await stop(first.child);

    const second = await start();
    await page.goto(second.url);
    await expect(page.locator('html')).toHaveClass(/(^|\s)dark(\s|$)/);
    await open(page, 'Settings');
    await expect(page.getByRole('radio', { name: 'Dark' })).toHaveAttribute('aria-checked', 'true');
    await stop(second.child);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test('large files, analysis and cleanup on a generated folder; deletions reach the deletion history', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'list_large_files', 'file_type_breakdown', 'old_unused_find', 'empty_folders_find', 'delete_items', 'deletion_history_list', 'deletion_history_clear');
  // The binary is shared by the worker's tests: the log starts empty for the count below.
  expect((await app.invoke('deletion_history_clear')).status).toBe(200);
  const root = makeTree();
  try {
    await scanFolder(page, root);

    await open(page, 'Large Files');
    // It opens on the largest files whatever their size; a minimum narrows the list.
    await expect(page.getByTestId('large-summary')).toHaveText('6 files totalling 4.57 MB');
    await expect(page.locator('.large-row').first()).toContainText('clip.mp4');
    await page.getByPlaceholder('e.g. 750 MB').fill('1 MB');
    await expect(page.getByTestId('large-summary')).toHaveText('2 files at least 1 MB totalling 4 MB');
    const rows = page.locator('.large-row');
    await expect(rows.first()).toContainText('clip.mp4');
    await expect(rows.nth(1)).toContainText('trailer.mp4');
    await photograph(page, 'large-files');
    await page.getByRole('checkbox', { name: 'Select trailer.mp4' }).check();
    await page.getByRole('button', { name: 'Move to Trash' }).click();
    const dialog = page.getByRole('dialog', { name: 'Move to the Trash?' });
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await expect(page.getByTestId('large-summary')).toHaveText('1 file at least 1 MB totalling 3 MB');

    await open(page, 'File Types');
    await page.getByRole('button', { name: 'Analyse' }).click();
    // One mp4 is left after the deletion: 3 MB in one file.
    const types = page.getByRole('region', { name: 'Size by file type' }).getByRole('listitem');
    await expect(types.filter({ hasText: '.mp4' })).toContainText(/3 MB.*1 file$/);
    await expect(types.filter({ hasText: '.txt' })).toContainText(/5 B.*1 file$/);
    await photograph(page, 'file-types');
    await page.getByRole('tab', { name: 'Old and unused' }).click();
    await page.getByRole('button', { name: 'Find', exact: true }).click();
    await expect(page.getByText('Nothing that old')).toBeVisible();
    await photograph(page, 'old-unused');

    await open(page, 'Cleanup');
    await page.getByRole('button', { name: 'Find empty folders' }).click();
    await expect(page.getByTestId('cleanup-summary')).toHaveText('2 folders · 0 selected');
    await expect(page.getByText('+2 nested')).toBeVisible();
    await photograph(page, 'cleanup');
    await page.getByRole('checkbox', { name: 'Select blank' }).check();
    await page.getByRole('button', { name: 'Delete selected' }).click();
    await page.getByRole('dialog', { name: 'Move to the Trash?' }).getByRole('button', { name: 'Move to Trash' }).click();
    await expect(page.getByTestId('cleanup-summary')).toHaveText('1 folder · 0 selected');

    await open(page, 'Deletion History');
    const entries = page.getByRole('list', { name: 'Deletion history entries' }).getByRole('listitem');
    await expect(entries).toHaveCount(2);
    await expect(entries.first()).toContainText(join(root, 'blank'));
    await expect(entries.first()).toContainText('Recoverable in Trash');
    await photograph(page, 'deletion-history');
    await page.getByRole('combobox', { name: 'Filter cleanup history' }).selectOption({ label: 'Failed' });
    await expect(page.getByText('No cleanup history')).toBeVisible();
    await page.getByRole('combobox', { name: 'Filter cleanup history' }).selectOption({ label: 'All results' });
    await expect(entries).toHaveCount(2);
    await page.getByRole('button', { name: /Clear history/ }).click();
    const clear = page.getByRole('dialog', { name: 'Clear deletion history?' });
    await expect(clear).toContainText('2 visible entries.');
    await clear.getByRole('button', { name: 'Clear history' }).click();
    await expect(page.getByText('No cleanup history')).toBeVisible();
    expect((await app.invoke('deletion_history_list', { result: null, limit: 10 })).body).toEqual([]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('duplicates: finds the group, verifies it byte for byte and excludes a copy', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'find_duplicates', 'duplicates_get', 'verify_duplicates');
  const root = makeTree();
  try {
    await scanFolder(page, root);
    await open(page, 'Duplicate Finder');
    await expect(page.getByText('No duplicate scan yet')).toBeVisible();
    await page.getByRole('combobox', { name: 'Ignore files smaller than' }).selectOption({ label: '1 KB' });
    await page.getByRole('button', { name: 'Find duplicates' }).click();
    const group = page.locator('.group-card');
    await expect(group).toHaveCount(1, { timeout: 30_000 });
    await expect(group.getByRole('button', { expanded: false })).toContainText('2 copies · 195 KB each');
    await group.getByRole('button', { name: /copies/ }).click();
    await expect(group.getByText(join(root, 'photos', 'backup', 'holiday-copy.jpg'))).toBeVisible();
    await group.getByRole('button', { name: 'Verify bytes' }).click();
    await expect(group.getByText('Every copy was compared byte-for-byte with the suggested original.')).toBeVisible();
    await expect(group.getByText('byte-verified')).toBeVisible();
    await photograph(page, 'duplicates');
    await group.getByRole('button', { name: 'Exclude this file' }).last().click();
    await page.getByRole('button', { name: 'Scan again' }).click();
    await expect(page.locator('.empty-state').getByText('No duplicates found')).toBeVisible({ timeout: 30_000 });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('scan history: details, CSV download and the comparison of a scan reopened from its snapshot, with a folder deleted and one added', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_list', 'export_scan_csv', 'compare_scans');
  const root = makeTree();
  mkdirSync(join(root, 'old-project'));
  writeFileSync(join(root, 'old-project', 'a.bin'), Buffer.alloc(3 * 1024 * 1024, 4));
  try {
    await scanFolder(page, root);
    writeFileSync(join(root, 'videos', 'new.mp4'), Buffer.alloc(2 * 1024 * 1024, 3));
    rmSync(join(root, 'old-project'), { recursive: true });
    mkdirSync(join(root, 'clips'));
    writeFileSync(join(root, 'clips', 'x.mp4'), Buffer.alloc(2 * 1024 * 1024, 5));
    await scanFolder(page, root);
    await open(page, 'Scan History');
    const table = page.getByRole('table', { name: 'Scan history' });
    // Earlier tests of this worker scanned too: wait until both scans of this folder are listed
    // (the list may still show an older answer), then open the newest, which is listed first.
    const ours = table.getByRole('row').filter({ hasText: basename(root) });
    await expect(ours).toHaveCount(2);
    await ours.first().click();
    const details = page.getByRole('complementary', { name: 'Scan details' });
    await expect(details).toContainText(root);
    await photograph(page, 'history');
    const download = page.waitForEvent('download');
    await details.getByRole('button', { name: /Export CSV/ }).click();
    const file = await download;
    expect(file.suggestedFilename()).toMatch(/^varnolt-scan-scan-\d+-\d+\.csv$/);
    const csv = readFileSync(await file.path(), 'utf8');
    expect(csv.split('\n')[0]).toBe('"Path","Name","Extension","Category","Size (Bytes)","Allocated Size (Bytes)","Modified Time (ms)","Cloud Status","Is Link"');
    expect(csv).toContain(`"${join(root, 'videos', 'new.mp4')}"`);

    await page.getByRole('button', { name: /Compare Scans/ }).click();
    // Only the newest scan is held in memory; the older one is reopened from its snapshot.
    await expect(page.getByTestId('net-delta')).toHaveText('+1 MB');
    const growing = page.getByRole('region', { name: 'Top Growing Folders' }).getByRole('listitem');
    await expect(growing).toHaveCount(2);  // clips (new) and videos; the root grew by exactly 1 MiB
    await expect(growing.filter({ hasText: join(root, 'clips') })).toContainText(/clipsnew.*\+2 MB/);
    await expect(growing.filter({ hasText: join(root, 'videos') })).toContainText('+2 MB');
    const freed = page.getByRole('region', { name: 'Top Freed / Reclaimed Folders' }).getByRole('listitem');
    await expect(freed).toHaveCount(1);
    await expect(freed).toContainText(/old-projectremoved.*-3 MB/);
    await expect(page.getByTestId('files-delta')).toHaveText('2 added · 1 removed');
    await expect(page.getByTestId('folders-delta')).toHaveText('1 added · 1 removed');
    await photograph(page, 'comparison');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('what grew survives a restart: both scans reopen from their snapshots, compare, open, colour by growth, and are deleted from the privacy screen', async ({ page }) => {
  const bin = resolve(process.env.VARNOLT_BIN ?? '../build/varnolt');
  const home = mkdtempSync(join(tmpdir(), 'varnolt-snapshots-'));
  const root = makeTree();
  const start = () => startBinary(bin, home);
  try {
    const first = await start();
    await page.goto(first.url);
    await scanFolder(page, root);
    writeFileSync(join(root, 'videos', 'grown.mp4'), Buffer.alloc(5 * 1024 * 1024, 4));
    await scanFolder(page, root);
    // The second scan's result looks like the first's in the page: wait for its history row.
    const origin = new URL(first.url).origin;
    await expect.poll(async () => {
      const res = await fetch(`${origin}/api/invoke/scan_list`, { method: 'POST', headers: { Authorization: `Bearer ${TOKEN}` }, body: '{}' });
      return ((await res.json()) as unknown[]).length;
    }, { timeout: 30_000 }).toBe(2);
    await stop(first.child);

    const second = await start();
    await page.goto(second.url);
    await open(page, 'Scan History');
    const table = page.getByRole('table', { name: 'Scan history' });
    await expect(table.getByRole('row')).toHaveCount(3);
    await page.getByRole('button', { name: /Compare Scans/ }).click();
    await expect(page.getByTestId('net-delta')).toHaveText('+5 MB');
    await expect(page.getByRole('region', { name: 'Top Growing Folders' })).toContainText(join(root, 'videos'));
    await photograph(page, 'comparison-after-restart');

    await page.getByRole('button', { name: /Back to history/ }).click();
    await table.getByRole('row').nth(2).click();  // the older scan
    await page.getByRole('complementary', { name: 'Scan details' }).getByRole('button', { name: /Open this scan/ }).click();
    await expect(page.getByTestId('snapshot-notice')).toContainText('A past scan reopened from its snapshot of');

    // The newer scan against the older one: the grown folder coloured, the Change column.
    await open(page, 'Scan History');
    await table.getByRole('row').nth(1).click();
    await page.getByRole('complementary', { name: 'Scan details' }).getByRole('button', { name: /Open this scan/ }).click();
    const compare = page.getByRole('combobox', { name: 'Compare with…' });
    await expect(compare.getByRole('option')).toHaveCount(2);
    await compare.selectOption({ index: 1 });
    await expect(page.getByTestId('growth-legend')).toBeVisible();
    await expect(page.locator(`.sunburst-arc[data-path="${join(root, 'videos')}"]`)).toHaveAttribute('fill', 'var(--warn)');
    await expect(page.locator(`.sunburst-arc[data-path="${join(root, 'photos')}"]`)).toHaveAttribute('fill', 'var(--line-strong)');
    await photograph(page, 'compare-with-sunburst');
    await page.getByRole('button', { name: 'File list' }).click();
    await expect(page.locator(`.file-row[data-path="${join(root, 'videos')}"] [data-testid="change-cell"]`)).toHaveText('+5 MB');
    await photograph(page, 'compare-with-list');

    await open(page, 'Settings');
    await page.getByRole('button', { name: 'Read the privacy details' }).click();
    await expect(page.getByTestId('snapshots-dir')).toHaveText(join(home, 'data', 'com.quorvale.app', 'snapshots'));
    await expect(page.getByTestId('snapshots-usage')).toContainText('2 snapshots');
    await page.getByRole('button', { name: 'Delete all snapshots' }).click();
    await expect(page.getByTestId('snapshots-usage')).toContainText('0 snapshots');
    await photograph(page, 'privacy-snapshots');
    await stop(second.child);
  } finally {
    rmSync(root, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});

test('search: builds a rule, runs it, saves it as a preset and loads it again', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'search_capabilities', 'super_search', 'search_presets_list', 'search_presets_save', 'search_presets_delete');
  const root = makeTree();
  try {
    await scanFolder(page, root);
    await open(page, 'Search');
    await expect(page.getByText('Build a search to get started')).toBeVisible();
    await page.getByRole('button', { name: /Add filter/ }).click();
    const rule = page.getByTestId('rule-row');
    await rule.getByRole('combobox', { name: 'Field' }).selectOption({ label: 'Extension' });
    await rule.getByRole('combobox', { name: 'Match' }).selectOption({ label: 'is in group' });
    await rule.getByRole('combobox', { name: 'Extension group' }).selectOption({ label: 'Video' });
    await page.getByRole('region', { name: 'Advanced filters' }).getByRole('button', { name: 'Search', exact: true }).click();
    await expect(page.getByTestId('search-summary')).toHaveText('2 matches · 4 MB total');
    await expect(page.locator('.search-row').first()).toContainText('clip.mp4');
    await photograph(page, 'super-search');

    await page.getByPlaceholder('e.g. Old large videos').fill('Videos');
    await page.getByRole('button', { name: 'Save preset' }).click();
    await expect(page.getByRole('combobox', { name: 'Load a saved search' })).toHaveValue(/^preset-/);
    await page.getByRole('button', { name: 'Remove filter' }).click();
    await expect(page.getByTestId('rule-row')).toHaveCount(0);
    await page.getByRole('combobox', { name: 'Load a saved search' }).selectOption({ label: 'Videos' });
    await expect(page.getByTestId('rule-row').getByRole('combobox', { name: 'Extension group' })).toHaveValue('video');

    // A refused rule shows the core's text.
    await page.getByTestId('rule-row').getByRole('combobox', { name: 'Field' }).selectOption({ label: 'Size' });
    await page.getByTestId('rule-row').getByPlaceholder('e.g. 100 MB').fill('100 PB');
    await page.getByRole('region', { name: 'Advanced filters' }).getByRole('button', { name: 'Search', exact: true }).click();
    await expect(page.getByText('Search could not run')).toBeVisible();
    await expect(page.getByRole('alert').filter({ hasText: 'could not run' })).toContainText(/is not a size\. Try 100MB, 1\.5GB or a byte count\./);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
