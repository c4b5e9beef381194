import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { ARTIFACTS, expect, scanFolder, test } from './fixtures';

// A project folder outside the temporary folders, so the catalogue's own best match for its
// node_modules is the dependencies entry rather than "temporary files": under e2e/artifacts/,
// or under the home folder when the checkout itself lies in a temporary folder.
const inTemp = [tmpdir(), '/tmp', '/var/tmp'].some((t) => ARTIFACTS.startsWith(t + '/'));
const BASE = inTemp ? homedir() : ARTIFACTS;

test('the details panel explains a real node_modules folder from the scan', async ({ appPage: page }) => {
  const root = join(BASE, `varnolt-explain-tree-${process.pid}`);
  const project = join(root, 'webapp');
  const modules = join(project, 'node_modules');
  rmSync(root, { recursive: true, force: true });
  try {
    mkdirSync(join(modules, 'left-pad'), { recursive: true });
    writeFileSync(join(modules, 'left-pad', 'index.js'), 'module.exports = (s) => s;\n'.repeat(400));
    writeFileSync(join(project, 'package.json'), '{"name":"webapp"}\n');

    await scanFolder(page, root);

    await page.getByRole('button', { name: 'File list' }).click();
    await page.locator(`.file-row[data-path="${project}"]`).dblclick();
    await expect(page.getByTestId('focus-path')).toHaveText(project);
    await page.locator(`.file-row[data-path="${modules}"]`).click();

    await expect(page.getByTestId('details-path')).toHaveText(modules);
    const card = page.locator('section.card', { has: page.getByRole('heading', { name: 'What is this?' }) });
    await expect(card.getByText('Node.js Dependencies')).toBeVisible({ timeout: 10_000 });
    await expect(card.getByText(/^Risk: /)).toBeVisible();
    await expect(card.getByText('Based on scan metadata only. This is not permission to delete.')).toBeVisible();
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('a recognised Rust build folder shows cargo clean, and Copy command puts it on the clipboard', async ({ appPage: page }) => {
  const root = join(BASE, `varnolt-cleanup-tree-${process.pid}`);
  const project = join(root, 'app');
  const target = join(project, 'target');
  rmSync(root, { recursive: true, force: true });
  try {
    mkdirSync(join(target, 'debug'), { recursive: true });
    writeFileSync(join(target, '.rustc_info.json'), '{"rustc_fingerprint":1}\n');
    writeFileSync(join(target, 'debug', 'app'), 'x'.repeat(40_000));
    writeFileSync(join(project, 'Cargo.toml'), '[package]\nname = "app"\n');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });

    await scanFolder(page, root);
    await page.getByRole('button', { name: 'File list' }).click();
    await page.locator(`.file-row[data-path="${project}"]`).dblclick();
    await expect(page.getByTestId('focus-path')).toHaveText(project);
    await page.locator(`.file-row[data-path="${target}"]`).click();

    await expect(page.getByTestId('details-path')).toHaveText(target);
    const card = page.locator('section.card', { has: page.getByRole('heading', { name: 'What is this?' }) });
    await expect(card.getByText('Rust Build Output')).toBeVisible({ timeout: 10_000 });
    const field = card.getByLabel('To shrink it with its own tool, run:');
    await expect(field).toHaveValue('cargo clean');
    await expect(card.getByText(/holds Cargo\.toml/)).toBeVisible();
    await card.getByRole('button', { name: 'Copy command' }).click();
    await expect(page.getByText('Command copied')).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('cargo clean');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
