// Browser tests of the advice a user acts on, against the real binary on real folders: Quick
// Wins on a system-like tree and on the real protected area, "Scan again" with a cancelled
// rescan that keeps the earlier result usable, the scans "Compare with…" offers, and both sizes
// of a sparse file.
import { closeSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { expect, needCommands, scanFolder, test } from './fixtures';

function put(path: string, bytes: number) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, Buffer.alloc(bytes, 1));
}

/**
 * A tree shaped like a system and a home: folder names the old name rules took for junk
 * (usr/bin, dist-packages/__pycache__, a bin without a .NET project, a cache folder of sources,
 * an empty tmp) beside project output that carries its evidence.
 */
function systemLikeTree(): string {
  const root = mkdtempSync(join(tmpdir(), 'varnolt-advice-'));
  put(join(root, 'usr', 'bin', 'python3'), 300_000);
  put(join(root, 'usr', 'lib', 'python3', 'dist-packages', 'yaml', '__pycache__', 'a.pyc'), 40_000);
  put(join(root, 'proj', 'package.json'), 100);
  put(join(root, 'proj', 'node_modules', 'a.js'), 20_000);
  put(join(root, 'proj', 'node_modules', 'pkg', 'node_modules', 'b.js'), 30_000);
  put(join(root, 'proj', 'dist', 'bundle.js'), 50_000);
  put(join(root, 'proj', 'bin', 'tool'), 6_000);
  put(join(root, 'proj', 'src', 'cache', 'lru.js'), 7_000);
  put(join(root, 'site', '__pycache__', 'm.cpython-311.pyc'), 4_000);
  mkdirSync(join(root, 'tmp'));
  return root;
}

test('Quick Wins count project output once, on evidence, list exactly what they total and never point into system folders', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'quick_wins');
  const root = systemLikeTree();
  try {
    await scanFolder(page, root);
    const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
    const wins = sidebar.getByRole('region', { name: 'Quick Wins' });
    // 20 000 + 30 000 (the nested node_modules once) + 50 000 + 4 000 bytes in 4 files.
    const dev = wins.getByRole('button', { name: /Development artifacts/ });
    await expect(dev).toContainText('4 files');
    await expect(dev).toContainText('102 KB');
    await expect(wins.getByRole('button')).toHaveCount(1);
    await expect(wins.getByTestId('quick-wins-total')).toHaveText('102 KB');

    await dev.click();
    const dialog = page.getByRole('dialog', { name: 'Development artifacts' });
    await expect(dialog.getByTestId('quick-win-total')).toHaveText('102 KB in 3 folders · 4 files');
    const rows = dialog.getByRole('listitem');
    await expect(rows).toHaveCount(3);
    await expect(rows.nth(0)).toContainText(join(root, 'proj', 'dist'));
    await expect(rows.nth(1)).toContainText(join(root, 'proj', 'node_modules'));
    await expect(rows.nth(1)).toContainText('Next to package.json');
    await expect(rows.nth(2)).toContainText(join(root, 'site', '__pycache__'));
    await expect(rows.nth(2)).toContainText('Holds only compiled Python files');
    await rows.nth(1).getByRole('button').click();
    await expect(page.getByTestId('focus-path')).toHaveText(join(root, 'proj', 'node_modules'));

    // The real protected area: npm's own node_modules sits next to its package.json, yet a
    // scan of it offers nothing.
    await scanFolder(page, '/usr/lib/node_modules');
    await expect(wins).toContainText('Nothing obvious to reclaim on this volume.');
    const id = (await app.invoke('scan_list')).body as Array<{ scanId: string; rootPath: string }>;
    const usr = id.find((r) => r.rootPath === '/usr/lib/node_modules')!;
    expect(((await app.invoke('quick_wins', { scanId: usr.scanId })).body as { wins: unknown[] }).wins).toEqual([]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('"Scan again" rescans the folder of the last scan; a cancelled rescan keeps the earlier result usable', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_cancel', 'scan_children', 'scan_list');
  const root = systemLikeTree();
  const starts: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/invoke/scan_start')) starts.push(JSON.parse(r.postData() ?? '{}').options.rootPath);
  });
  try {
    await scanFolder(page, root);
    const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
    await sidebar.getByRole('button', { name: 'Home' }).click();
    await page.getByRole('button', { name: 'Scan again' }).click();
    await expect(page.getByTestId('focus-path')).toHaveText(root, { timeout: 30_000 });
    expect(starts).toEqual([root, root]);

    // A scan of the whole drive, cancelled while it runs. Holding scan_get keeps the page in its
    // scanning state until the cancel is sent; the walk of "/" outlasts that by far.
    let release: () => void = () => {};
    const held = new Promise<void>((ok) => (release = ok));
    await page.route('**/api/invoke/scan_get', async (route) => {
      await held;
      await route.continue();
    });
    await sidebar.getByRole('button', { name: 'Home' }).click();
    await page.locator('button.card.volume').first().click();
    await expect(page.getByRole('heading', { name: 'Scanning…' })).toBeVisible();
    expect(starts.at(-1)).toBe('/');
    const cancelled = page.waitForResponse((r) => r.url().endsWith('/api/invoke/scan_cancel'));
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();
    expect((await cancelled).status()).toBe(200);
    release();

    await expect(page.getByText('Scan cancelled')).toBeVisible({ timeout: 60_000 });
    await expect(page.getByTestId('focus-path')).toHaveText(root);
    await expect(page.getByText('The scan could not be completed')).toHaveCount(0);
    // The earlier scan is still held by the core (not reopened read-only from its snapshot),
    // and its file list pages from it.
    const rows = (await app.invoke('scan_list')).body as Array<{ scanId: string; rootPath: string }>;
    const shown = rows.find((r) => r.rootPath === root)!;
    expect(((await app.invoke('scan_get', { scanId: shown.scanId })).body as { fromSnapshot: boolean }).fromSnapshot).toBe(false);
    await page.getByRole('button', { name: 'File list' }).click();
    await expect(page.getByRole('row', { name: /proj/ })).toBeVisible();
    await expect(page.getByText('This folder is empty')).toHaveCount(0);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('"Compare with…" offers earlier scans of this folder and of folders above or inside it, labelled, never an unrelated folder', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_list', 'compare_scans');
  const root = systemLikeTree();
  const elsewhere = mkdtempSync(join(tmpdir(), 'varnolt-elsewhere-'));
  put(join(elsewhere, 'big.bin'), 90_000);
  try {
    await scanFolder(page, root);
    await scanFolder(page, elsewhere);
    await scanFolder(page, join(root, 'proj'));
    await scanFolder(page, join(root, 'usr'));
    put(join(root, 'proj', 'added.bin'), 8_192);
    // The scan shown now is of `proj`: its own earlier scans, the root above it; `usr` and the
    // other folder share nothing with it. A rescan adds its first scan of `proj` to the choices.
    await scanFolder(page, join(root, 'proj'));
    const choices = page.getByRole('combobox', { name: 'Compare with…' }).locator('option');
    await expect(choices).toHaveCount(3);
    const texts = await choices.allTextContents();
    expect(texts[0]).toBe('Compare with…');
    expect(texts.slice(1).map((t) => t.replace(/ — .*\(/, ' — (')).sort()).toEqual([
      'proj — (110 KB)',
      `${basename(root)} — (446 KB) · a folder above this one`,
    ]);
    expect(texts.join('\n')).not.toContain(basename(elsewhere));
    expect(texts.join('\n')).not.toContain('usr —');

    // Comparing with the folder above compares the shared folder, `proj`: one file is new.
    const above = texts.find((t) => t.includes('a folder above'))!;
    await page.getByRole('combobox', { name: 'Compare with…' }).selectOption({ label: above });
    await expect(page.getByTestId('growth-legend')).toBeVisible();
    await page.getByRole('button', { name: 'File list' }).click();
    const change = (name: string) => page.locator('.file-row').filter({ hasText: name }).getByTestId('change-cell');
    await expect(change('added.bin')).toHaveText('new +8 KB');
    await expect(change('node_modules')).toHaveText('0');
    await expect(page.locator('.toast-title', { hasText: 'Could not compare' })).toHaveCount(0);
  } finally {
    rmSync(root, { recursive: true, force: true });
    rmSync(elsewhere, { recursive: true, force: true });
  }
});

test('a sparse file: the headline and the file list keep its size on disk at hand beside its logical size', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_children');
  const root = mkdtempSync(join(tmpdir(), 'varnolt-sparse-'));
  const fd = openSync(join(root, 'disk.img'), 'w');
  ftruncateSync(fd, 2 * 1024 ** 3); // 2 GB claimed, no block written
  closeSync(fd);
  put(join(root, 'data.bin'), 64 * 1024);
  try {
    await scanFolder(page, root);
    const analyzed = page.locator('.header-facts dd').first();
    await expect(analyzed).toHaveText('2 GB');
    await expect(analyzed).toHaveAttribute('title', /^Logical size 2 GB · Size on disk (64|68) KB$/);
    await page.getByRole('button', { name: 'File list' }).click();
    const size = page.locator('.file-row').filter({ hasText: 'disk.img' }).locator('.col-size');
    await expect(size).toHaveText('2 GB');
    await expect(size).toHaveAttribute('title', 'Logical size 2 GB · Size on disk 0 B');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
