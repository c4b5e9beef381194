// Browser tests of the analyze workspace against the real binary, on real files under
// e2e/artifacts/ (git-ignored): keyboard navigation of the sunburst, the treemap and the list,
// the details panel, the item menu, rename, permanent deletion and the Trash. The home screen
// and the workspace are photographed in both themes into e2e/artifacts/.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from '@playwright/test';
import { ARTIFACTS, expect, needCommands, photograph, scanFolder, test } from './fixtures';

/**
 * A folder whose top level sorts by size as: big.bin (400 KB), docs/ (250 KB), media/ (120 KB),
 * then the small files. The sunburst draws depth-1 arcs in that order.
 */
function makeTree(name: string): string {
  const root = join(ARTIFACTS, name);
  rmSync(root, { recursive: true, force: true });
  mkdirSync(join(root, 'docs', 'drafts'), { recursive: true });
  mkdirSync(join(root, 'media'), { recursive: true });
  writeFileSync(join(root, 'big.bin'), Buffer.alloc(400_000, 1));
  writeFileSync(join(root, 'docs', 'manual.pdf'), Buffer.alloc(150_000, 2));
  writeFileSync(join(root, 'docs', 'drafts', 'chapter.txt'), 'draft\n'.repeat(16_000)); // 96,000 B
  writeFileSync(join(root, 'media', 'clip.mp4'), Buffer.alloc(120_000, 3));
  writeFileSync(join(root, 'report.txt'), 'quarterly numbers\n'.repeat(100)); // 1,800 B
  writeFileSync(join(root, 'scratch.log'), 'scratch\n'.repeat(50));
  writeFileSync(join(root, 'old.tmp'), 'old\n'.repeat(50));
  return root;
}

test('the sunburst opens a folder by keyboard and goes up; treemap, list, details and the item menu', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_children', 'file_details');
  const root = makeTree('analyze-views');
  const docs = join(root, 'docs');
  try {
    await scanFolder(page, root);
    const chart = page.getByRole('application', { name: /^Sunburst chart of analyze-views\./ });
    await expect(chart).toBeVisible();
    await expect(chart.locator(`path.sunburst-arc[data-path="${docs}"]`)).toBeVisible();
    await photograph(page, 'analyze');

    await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Home', exact: true }).click();
    await expect(page.getByRole('heading', { name: 'Your storage at a glance' })).toBeVisible();
    await expect(page.getByText(/^Last scan of analyze-views finished /)).toBeVisible();
    await photograph(page, 'home');
    await page.getByRole('button', { name: 'Open the sunburst' }).click();
    await expect(chart).toBeVisible();
    await expect(page.getByTestId('focus-path')).toHaveText(root);

    // From no selection the first Right arrow lands on the second-largest top-level arc: docs.
    await chart.focus();
    await page.keyboard.press('ArrowRight');
    await expect(page.getByTestId('details-path')).toHaveText(docs);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('focus-path')).toHaveText(docs);
    const docsChart = page.getByRole('application', { name: /^Sunburst chart of docs\./ });
    await expect(docsChart.locator(`path.sunburst-arc[data-path="${join(docs, 'manual.pdf')}"]`)).toBeVisible();
    await expect(chart.locator(`path.sunburst-arc[data-path="${join(root, 'big.bin')}"]`)).toHaveCount(0);
    await expect(docsChart).toBeFocused();
    await page.keyboard.press('Backspace');
    await expect(page.getByTestId('focus-path')).toHaveText(root);
    await expect(page.getByRole('application', { name: /^Sunburst chart of analyze-views\./ })).toBeVisible();
    // Backspace at the scan root stays there.
    await page.keyboard.press('Backspace');
    await expect(page.getByTestId('focus-path')).toHaveText(root);

    // Down again by keyboard, up through the breadcrumb.
    await page.keyboard.press('ArrowRight');
    await expect(page.getByTestId('details-path')).toHaveText(docs);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('focus-path')).toHaveText(docs);
    await page.getByRole('navigation', { name: 'Breadcrumbs' }).getByRole('button', { name: 'analyze-views', exact: true }).click();
    await expect(page.getByTestId('focus-path')).toHaveText(root);

    await page.getByRole('button', { name: 'Treemap', exact: true }).click();
    await expect(page.getByRole('button', { name: 'Treemap', exact: true })).toHaveAttribute('aria-pressed', 'true');
    const treemap = page.getByRole('img', { name: /^Treemap of analyze-views, / });
    await expect(treemap).toBeVisible();
    for (const p of [join(root, 'big.bin'), docs, join(root, 'media')]) {
      await expect(treemap.locator(`g.treemap-cell[data-path="${p}"] rect`)).toBeVisible();
    }
    await expect(treemap.locator('g.treemap-cell', { hasText: 'big.bin' })).toBeVisible();
    await photograph(page, 'analyze-treemap');

    await page.getByRole('button', { name: 'File list' }).click();
    await expect(page.getByTestId('list-loaded')).toHaveText('6 of 6 items');
    const report = join(root, 'report.txt');
    const row = page.locator(`.file-row[data-path="${report}"]`);
    await row.click();
    await expect(row).toHaveClass(/(^|\s)selected(\s|$)/);
    const details = page.getByRole('complementary', { name: 'Details' });
    await expect(page.getByTestId('details-path')).toHaveText(report);
    await expect(details.getByRole('heading', { name: 'report.txt', level: 3 })).toBeVisible();
    const facts = details.locator('section.card', { has: page.getByRole('heading', { name: 'Size', exact: true }) });
    await expect(facts.locator('dt', { hasText: 'Exact bytes' }).locator('+ dd')).toHaveText('1,800 B');
    const more = details.locator('section.card', { has: page.getByRole('heading', { name: 'Details', exact: true }) });
    await expect(more.locator('dt', { hasText: 'Parent folder' }).locator('+ dd')).toHaveText(root);
    await expect(more.locator('dt', { hasText: 'Extension' }).locator('+ dd')).toHaveText('.txt');
    await photograph(page, 'analyze-list');

    await page.locator(`.file-row[data-path="${join(root, 'scratch.log')}"]`).click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Item actions' });
    await expect(menu).toBeVisible();
    // Names carry the keyboard hint next to the label.
    for (const item of ['Rename F2', 'Copy path Ctrl+Shift+C', 'Move to Trash Del', 'Delete permanently']) {
      await expect(menu.getByRole('menuitem', { name: item, exact: true })).toBeVisible();
    }
    // A file cannot be zoomed into.
    await expect(menu.getByRole('menuitem', { name: 'Zoom into this folder' })).toHaveAttribute('aria-disabled', 'true');
    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('rename, permanent deletion and the Trash change the disk, the list and show a toast', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_children', 'rename_path', 'delete_items', 'delete_items_permanent', 'privacy_report');
  // The fixture gives the binary XDG_DATA_HOME=<home>/data; the data folder sits inside it.
  const privacy = (await app.invoke('privacy_report')).body as { dataDir: string };
  expect(privacy.dataDir).toMatch(/\/data\/com\.quorvale\.app$/);
  const trashInfo = join(dirname(privacy.dataDir), 'Trash', 'info');

  const root = makeTree('analyze-actions');
  const row = (name: string) => page.locator(`.file-row[data-path="${join(root, name)}"]`);
  // The list shown afresh after each action must agree with the open one (tested below).
  const reopenList = async () => {
    await page.getByRole('button', { name: 'Sunburst', exact: true }).click();
    await expect(page.getByRole('application', { name: /^Sunburst chart of analyze-actions\./ })).toBeVisible();
    await page.getByRole('button', { name: 'File list' }).click();
  };
  const toast = (title: string) => page.locator('.toast').filter({ has: page.locator('.toast-title', { hasText: title }) });
  try {
    await scanFolder(page, root);
    await page.getByRole('button', { name: 'File list' }).click();
    await expect(page.getByTestId('list-loaded')).toHaveText('6 of 6 items');

    // Rename keeps the extension: only the stem is edited.
    await row('report.txt').click({ button: 'right' });
    await page.getByRole('menu', { name: 'Item actions' }).getByRole('menuitem', { name: 'Rename F2', exact: true }).click();
    const rename = page.getByRole('dialog', { name: 'Rename' });
    await expect(rename).toContainText('The .txt extension will be preserved.');
    const field = rename.getByRole('textbox', { name: 'New name' });
    await expect(field).toHaveValue('report');
    await field.fill('summary 2026');
    await rename.getByRole('button', { name: 'Rename', exact: true }).click();
    await expect(rename).toHaveCount(0);
    await expect(toast('Renamed to summary 2026.txt')).toBeVisible();
    const details = page.getByRole('complementary', { name: 'Details' });
    await expect(details.getByRole('heading', { name: 'summary 2026.txt', level: 3 })).toBeVisible();
    await expect(page.getByTestId('details-path')).toHaveText(join(root, 'summary 2026.txt'));
    await reopenList();
    await expect(row('summary 2026.txt')).toBeVisible();
    await expect(row('report.txt')).toHaveCount(0);
    expect(existsSync(join(root, 'summary 2026.txt'))).toBe(true);
    expect(existsSync(join(root, 'report.txt'))).toBe(false);
    expect(readFileSync(join(root, 'summary 2026.txt'), 'utf8')).toBe('quarterly numbers\n'.repeat(100));

    // Permanent deletion: the confirm button waits for the exact word.
    await row('scratch.log').click({ button: 'right' });
    await page.getByRole('menu', { name: 'Item actions' }).getByRole('menuitem', { name: 'Delete permanently', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete permanently?' });
    await expect(confirm).toContainText(join(root, 'scratch.log'));
    const go = confirm.getByRole('button', { name: 'Delete permanently', exact: true });
    const word = confirm.getByRole('textbox', { name: 'Type DELETE to confirm permanent deletion' });
    await expect(go).toBeDisabled();
    for (const wrong of ['delete', 'DELET', 'DELETE!']) {
      await word.fill(wrong);
      await expect(go).toBeDisabled();
    }
    expect(existsSync(join(root, 'scratch.log'))).toBe(true);
    await word.fill('DELETE');
    await expect(go).toBeEnabled();
    await go.click();
    await expect(confirm).toHaveCount(0);
    const removed = toast('Deleted 1 item').filter({ hasText: 'removed permanently' });
    await expect(removed).toBeVisible();
    await expect(removed).toHaveAttribute('role', 'status');
    await reopenList();
    await expect(row('scratch.log')).toHaveCount(0);
    await expect(row('summary 2026.txt')).toBeVisible();
    expect(existsSync(join(root, 'scratch.log'))).toBe(false);

    // Into the Trash: GIO files it in the home trash under XDG_DATA_HOME with a .trashinfo record.
    await row('old.tmp').click({ button: 'right' });
    await page.getByRole('menu', { name: 'Item actions' }).getByRole('menuitem', { name: 'Move to Trash Del', exact: true }).click();
    const trash = page.getByRole('dialog', { name: 'Move to the Trash?' });
    await expect(trash).toContainText(join(root, 'old.tmp'));
    await trash.getByRole('button', { name: 'Move to Trash', exact: true }).click();
    await expect(trash).toHaveCount(0);
    await expect(toast('Deleted 1 item').filter({ hasText: 'restore from the Trash' })).toBeVisible();
    await reopenList();
    await expect(row('old.tmp')).toHaveCount(0);
    await expect(page.getByTestId('list-loaded')).toHaveText('4 of 4 items');
    expect(existsSync(join(root, 'old.tmp'))).toBe(false);
    const info = readFileSync(join(trashInfo, 'old.tmp.trashinfo'), 'utf8');
    expect(info).toMatch(/^\[Trash Info\]$/m);
    const recorded = /^Path=(.*)$/m.exec(info)?.[1];
    expect(recorded && decodeURIComponent(recorded)).toBe(join(root, 'old.tmp'));
    expect(readFileSync(join(dirname(trashInfo), 'files', 'old.tmp'), 'utf8')).toBe('old\n'.repeat(50));
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

// A rename or a deletion refreshes the scan under the same id; the open list must show it
// without being shown again.
for (const action of ['rename', 'permanent deletion'] as const) {
  test(`the open file list shows a ${action} without being shown again`, async ({ appPage: page, app }) => {
    await needCommands(app, 'scan_start', 'scan_get', 'scan_children', 'rename_path', 'delete_items_permanent');
    const root = makeTree(`analyze-open-list-${action === 'rename' ? 'rename' : 'delete'}`);
    const row = (name: string) => page.locator(`.file-row[data-path="${join(root, name)}"]`);
    try {
      await scanFolder(page, root);
      await page.getByRole('button', { name: 'File list' }).click();
      await expect(page.getByTestId('list-loaded')).toHaveText('6 of 6 items');
      await row('report.txt').click({ button: 'right' });
      const menu = page.getByRole('menu', { name: 'Item actions' });
      if (action === 'rename') {
        await menu.getByRole('menuitem', { name: 'Rename F2', exact: true }).click();
        const rename = page.getByRole('dialog', { name: 'Rename' });
        await rename.getByRole('textbox', { name: 'New name' }).fill('summary');
        await rename.getByRole('button', { name: 'Rename', exact: true }).click();
        await expect(page.locator('.toast-title', { hasText: 'Renamed to summary.txt' })).toBeVisible();
        expect(existsSync(join(root, 'summary.txt'))).toBe(true);
        await expect(row('summary.txt')).toBeVisible({ timeout: 5_000 });
      } else {
        await menu.getByRole('menuitem', { name: 'Delete permanently', exact: true }).click();
        const confirm = page.getByRole('dialog', { name: 'Delete permanently?' });
        await confirm.getByRole('textbox', { name: 'Type DELETE to confirm permanent deletion' }).fill('DELETE');
        await confirm.getByRole('button', { name: 'Delete permanently', exact: true }).click();
        await expect(page.locator('.toast-title', { hasText: 'Deleted 1 item' })).toBeVisible();
        expect(existsSync(join(root, 'report.txt'))).toBe(false);
      }
      await expect(row('report.txt')).toHaveCount(0, { timeout: 5_000 });
      await expect(page.getByTestId('list-loaded')).toHaveText(action === 'rename' ? '6 of 6 items' : '5 of 5 items');
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}
