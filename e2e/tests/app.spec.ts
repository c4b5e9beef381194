import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, needCommands, test } from './fixtures';

test('the page loads and the title bar shows the version answered by app_version', async ({ page, app }) => {
  const answer = page.waitForResponse((r) => r.url().endsWith('/api/invoke/app_version'));
  await page.goto(app.url);
  const res = await answer;
  expect(res.status()).toBe(200);
  const version = (await res.json()) as { version: string; platform: string };
  expect(version.version).toBe('0.1.0');
  await expect(page.getByTestId('app-version')).toHaveText('0.1.0');
  await expect(page.getByText('Varnolt · Disk Space Analyzer')).toBeVisible();
  // The token left the address bar and stayed in the session.
  expect(new URL(page.url()).hash).toBe('');
  expect(await page.evaluate(() => sessionStorage.getItem('varnolt.token'))).toBeTruthy();
  await expect(page.getByText('Run inside the desktop app')).toHaveCount(0);
});

test('the bridge refuses a wrong token and reports an unknown command as text', async ({ app }) => {
  const wrong = await fetch(`${app.origin}/api/invoke/app_version`, { method: 'POST', headers: { Authorization: 'Bearer nope' }, body: '{}' });
  expect(wrong.status).toBe(401);
  const unknown = await app.invoke('no_such_command');
  expect(unknown.status).toBe(400);
  // The kind prefix ("Not found: ") is the core's to choose; the sentence is fixed.
  expect(unknown.body).toMatch(/^(Not found: )?Command no_such_command not found$/);
});

test('a test that needs a missing command fails naming it; the probe runs no command', async ({ app }) => {
  await expect(needCommands(app, 'app_version', 'no_such_command')).rejects.toThrow(
    /^The core has no no_such_command command \(it answers "(Not found: )?Command no_such_command not found"\)\.$/,
  );
  // Probing deletion_history_clear (which needs no arguments, so running it would empty the
  // log) leaves a recorded deletion in place.
  const root = mkdtempSync(join(tmpdir(), 'varnolt-probe-'));
  try {
    writeFileSync(join(root, 'gone.txt'), 'x');
    const scanId = (await app.invoke('scan_start', { options: { rootPath: root } })).body as string;
    await expect.poll(async () => (await app.invoke('scan_get', { scanId })).body, { timeout: 30_000 }).not.toBeNull();
    const deleted = await app.invoke('delete_items_permanent', { request: { scanId, paths: [join(root, 'gone.txt')], confirmationText: 'DELETE' } });
    expect(deleted.body).toMatchObject({ failed: [], deleted: [{ path: join(root, 'gone.txt') }] });
    const log = async () => (await app.invoke('deletion_history_list', { result: null, limit: 500 })).body as unknown[];
    const before = await log();
    expect(before.length).toBeGreaterThan(0);
    await needCommands(app, 'deletion_history_clear');
    expect(await log()).toEqual(before);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('a page opened without the token says to run inside the desktop app', async ({ page, app }) => {
  await page.goto(app.origin + '/');
  await expect(page.getByText('Run inside the desktop app to scan your local disks. A browser cannot access or analyze them.')).toBeVisible();
});

test('scanning a typed folder draws the sunburst and pages the file list', async ({ appPage: page, app }) => {
  await needCommands(app, 'pick_folder', 'scan_start', 'scan_get', 'scan_children');
  const root = mkdtempSync(join(tmpdir(), 'varnolt-scan-'));
  try {
    mkdirSync(join(root, 'videos'));
    writeFileSync(join(root, 'videos', 'big.mp4'), Buffer.alloc(300_000, 1));
    mkdirSync(join(root, 'many'));
    for (let i = 0; i < 620; i += 1) writeFileSync(join(root, 'many', `f${String(i).padStart(3, '0')}.txt`), 'x'.repeat(1 + (i % 50)));
    writeFileSync(join(root, 'notes.txt'), 'hello');

    await page.getByRole('button', { name: /Scan a folder/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Select a folder to scan' });
    await expect(dialog).toBeVisible();
    await dialog.getByRole('textbox').fill(root);
    await dialog.getByRole('button', { name: 'Scan folder' }).click();

    const chart = page.getByRole('application', { name: /Sunburst chart of / });
    await expect(chart).toBeVisible({ timeout: 30_000 });
    await expect(page.getByTestId('focus-path')).toHaveText(root);
    expect(await chart.locator('path.sunburst-arc').count()).toBeGreaterThanOrEqual(3);

    // The folder with 620 files: its list is paged by 500.
    await chart.locator(`path[data-path="${join(root, 'many')}"]`).dblclick();
    await expect(page.getByTestId('focus-path')).toHaveText(join(root, 'many'));
    await page.getByRole('button', { name: 'File list' }).click();
    await expect(page.getByTestId('list-loaded')).toHaveText(/^(500|620) of 620 items$/);
    await page.getByTestId('file-list-scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect(page.getByTestId('list-loaded')).toHaveText('620 of 620 items');
    expect(await page.locator('.file-row').count()).toBeLessThan(100);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
