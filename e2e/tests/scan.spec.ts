// Browser tests of the scan lifecycle against the real binary: while a scan runs nothing starts
// a second one, and a rescan that fails says so while the earlier result stays reachable.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { ARTIFACTS, expect, needCommands, scanFolder, test } from './fixtures';

function makeFolder(name: string): string {
  const root = join(ARTIFACTS, name);
  rmSync(root, { recursive: true, force: true });
  mkdirSync(join(root, 'docs'), { recursive: true });
  writeFileSync(join(root, 'docs', 'a.txt'), 'a'.repeat(5000));
  writeFileSync(join(root, 'b.bin'), Buffer.alloc(20_000, 1));
  return root;
}

/** Types `root` into the page's own path dialog and presses "Scan folder" (no waiting). */
async function startFolderScan(page: Page, root: string) {
  await page.getByRole('button', { name: /Scan a folder/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Select a folder to scan' });
  await dialog.getByRole('textbox').fill(root);
  await dialog.getByRole('button', { name: 'Scan folder' }).click();
}

test('while a scan runs no control starts a second one, and its result still arrives', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'list_drives');
  const root = makeFolder('scan-running');
  // The page learns that its scan finished only from scan_get; holding those answers keeps the
  // page in its scanning state for as long as the test needs, whatever the core's speed.
  let release: () => void = () => {};
  const held = new Promise<void>((ok) => (release = ok));
  await page.route('**/api/invoke/scan_get', async (route) => {
    await held;
    await route.continue();
  });
  const starts: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/invoke/scan_start')) starts.push(r.postData() ?? '');
  });

  const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
  const location = sidebar.locator('button.location[title*=" free"]').first();
  await expect(location).toBeEnabled();
  await startFolderScan(page, root);
  await expect(page.getByRole('heading', { name: 'Scanning…' })).toBeVisible();

  await expect(location).toBeDisabled();
  await expect(sidebar.getByRole('button', { name: /Scanning…/ })).toBeDisabled();
  await page.keyboard.press('F5');
  await sidebar.getByRole('button', { name: 'Home' }).click();
  const volumes = page.locator('button.card.volume');
  await expect(volumes.first()).toBeVisible();
  for (const card of await volumes.all()) await expect(card).toBeDisabled();
  await page.keyboard.press('F5');
  await location.click({ force: true });
  await volumes.first().click({ force: true });
  expect(starts).toHaveLength(1);
  expect(JSON.parse(starts[0]).options.rootPath).toBe(root);

  release();
  await sidebar.getByRole('button', { name: 'Drives and folders' }).click();
  await expect(page.getByTestId('focus-path')).toHaveText(root, { timeout: 30_000 });
  await expect(page.getByText('Scan failed')).toHaveCount(0);
  expect(starts).toHaveLength(1);
  rmSync(root, { recursive: true, force: true });
});

test('a failed rescan shows its reason in the workspace and keeps the earlier result reachable', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_list');
  const root = makeFolder('scan-rescan-fails');
  await scanFolder(page, root);
  // The folder goes away; rescanning it from Recent is refused by the core.
  rmSync(root, { recursive: true, force: true });
  const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
  await sidebar.locator('button[title^="Rescan scan-rescan-fails "]').click();

  const panel = page.getByRole('alert').filter({ hasText: 'The scan could not be completed' });
  await expect(panel).toBeVisible();
  await expect(panel).toContainText(root);
  await expect(page.getByTestId('focus-path')).toHaveCount(0);
  await panel.getByRole('button', { name: 'Show the earlier result' }).click();
  await expect(page.getByTestId('focus-path')).toHaveText(root);
});

test('a whole volume scan shows percent done and the time left, and can be cancelled', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_cancel');
  // "/" is a volume's root: its used entries are the estimate, so the page can show how far
  // the walk is without an earlier scan. The scan is cancelled once both figures are shown.
  await startFolderScan(page, '/');
  const panel = page.locator('section.scanning-panel');
  await expect(page.getByRole('heading', { name: 'Scanning…' })).toBeVisible();
  const estimate = panel.getByTestId('scan-estimate');
  await expect(estimate).toHaveText(/^\d+%/, { timeout: 15_000 });
  await expect(panel.getByRole('progressbar', { name: 'Scan progress' })).toHaveAttribute('aria-valuenow', /^\d+$/);
  await expect(estimate).toHaveText(/^\d+% · (about \d+ (s|min|h)( \d+ min)? left|a few seconds left)$/, { timeout: 30_000 });
  await page.getByRole('button', { name: 'Cancel' }).first().click();
  await expect(page.getByRole('heading', { name: 'Scanning…' })).toHaveCount(0, { timeout: 30_000 });
});
