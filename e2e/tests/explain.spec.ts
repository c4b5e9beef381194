import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from './fixtures';

// A project folder outside the temporary folders, so the catalogue's own best match for its
// node_modules is the dependencies entry rather than "temporary files".
const here = dirname(fileURLToPath(import.meta.url));

test('the details panel explains a real node_modules folder from the scan', async ({ appPage: page }) => {
  const root = join(here, '..', 'artifacts', 'explain-tree');
  const project = join(root, 'webapp');
  const modules = join(project, 'node_modules');
  rmSync(root, { recursive: true, force: true });
  try {
    mkdirSync(join(modules, 'left-pad'), { recursive: true });
    writeFileSync(join(modules, 'left-pad', 'index.js'), 'module.exports = (s) => s;\n'.repeat(400));
    writeFileSync(join(project, 'package.json'), '{"name":"webapp"}\n');

    await page.getByRole('button', { name: /Scan a folder/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Select a folder to scan' });
    await dialog.getByRole('textbox').fill(root);
    await dialog.getByRole('button', { name: 'Scan folder' }).click();
    const chart = page.getByRole('application', { name: /Sunburst chart of / });
    await expect(chart).toBeVisible({ timeout: 30_000 });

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
