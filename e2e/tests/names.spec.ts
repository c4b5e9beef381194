// Names that are not valid UTF-8, against the real binary on real files: such an item is shown
// with U+FFFD but every action reaches exactly it, never its look-alike sibling whose real name
// is the U+FFFD spelling.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page, Request } from '@playwright/test';
import { ARTIFACTS, expect, needCommands, scanFolder, test } from './fixtures';

const BAD = Buffer.from('bad bytes '.repeat(300)); // 3,000 B: the item acted on
const DECOY = Buffer.from('decoy '.repeat(1000)); // 6,000 B: the sibling that must survive

/** `<dir>/<stem>\xff.bin` (not UTF-8) and its decoy `<dir>/<stem>\u{FFFD}.bin`. */
function makePair(dir: string, stem: string): Buffer {
  mkdirSync(dir, { recursive: true });
  const bad = Buffer.concat([Buffer.from(join(dir, stem)), Buffer.from([0xff]), Buffer.from('.bin')]);
  writeFileSync(bad, BAD);
  writeFileSync(join(dir, `${stem}\uFFFD.bin`), DECOY);
  return bad;
}

/** The raw names in `dir`, each as hex so a byte difference shows. */
function names(dir: string): string[] {
  return readdirSync(dir, { encoding: 'buffer' }).map((n) => n.toString('hex')).sort();
}
const hex = (...parts: Array<string | number[]>) =>
  Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p) : Buffer.from(p)))).toString('hex');

/** Rows of the open folder, largest first: the decoy, then the item whose name is not UTF-8. */
async function openFolder(page: Page, root: string, folder: string) {
  const rows = page.locator('.file-row');
  if ((await page.getByTestId('focus-path').textContent()) !== root) {
    await page.getByRole('button', { name: 'Open parent folder' }).click();
  }
  await page.locator(`.file-row[data-path="${join(root, folder)}"]`).dblclick();
  await expect(page.getByTestId('focus-path')).toHaveText(join(root, folder));
  await expect(rows).toHaveCount(2);
  return { decoy: rows.nth(0), bad: rows.nth(1) };
}

test('an item whose name is not UTF-8 is renamed and deleted exactly, next to its U+FFFD look-alike', async ({ appPage: page, app }) => {
  await needCommands(app, 'scan_start', 'scan_get', 'scan_children', 'rename_path', 'delete_items', 'delete_items_permanent');
  const root = join(ARTIFACTS, 'names-not-utf8');
  execFileSync('rm', ['-rf', '--', root]);
  makePair(join(root, 'ren'), 'x');
  makePair(join(root, 'del'), 'y');
  makePair(join(root, 'trash'), 'z');
  const sent: Array<{ command: string; body: unknown }> = [];
  const onRequest = (r: Request) => {
    const m = /\/api\/invoke\/(rename_path|delete_items|delete_items_permanent|file_details)$/.exec(r.url());
    if (m) sent.push({ command: m[1], body: r.postDataJSON() });
  };
  page.on('request', onRequest);
  const menu = () => page.getByRole('menu', { name: 'Item actions' });
  const toast = (title: string) => page.locator('.toast').filter({ has: page.locator('.toast-title', { hasText: title }) });
  try {
    await scanFolder(page, root);
    await page.getByRole('button', { name: 'File list' }).click();

    // Both are shown with U+FFFD; each row is keyed by its own reference.
    let { decoy, bad } = await openFolder(page, root, 'ren');
    await expect(bad).toContainText('x\uFFFD.bin');
    await expect(decoy).toContainText('x\uFFFD.bin');
    const [badKey, decoyKey] = [await bad.getAttribute('data-path'), await decoy.getAttribute('data-path')];
    expect(badKey).toMatch(/^ref:[0-9a-f]{16}$/);
    expect(decoyKey).toMatch(/^ref:[0-9a-f]{16}$/);
    expect(badKey).not.toBe(decoyKey);

    await bad.click();
    await expect(page.getByTestId('details-path')).toHaveText(join(root, 'ren', 'x\uFFFD.bin'));
    await bad.click({ button: 'right' });
    await menu().getByRole('menuitem', { name: 'Rename F2', exact: true }).click();
    const rename = page.getByRole('dialog', { name: 'Rename' });
    await rename.getByRole('textbox', { name: 'New name' }).fill('renamed');
    await rename.getByRole('button', { name: 'Rename', exact: true }).click();
    await expect(toast('Renamed to renamed.bin')).toBeVisible();
    expect(sent.find((s) => s.command === 'rename_path')?.body).toMatchObject({ path: badKey, newName: 'renamed.bin' });
    expect(names(join(root, 'ren'))).toEqual([hex('renamed.bin'), hex('x\uFFFD.bin')].sort());
    expect(readFileSync(join(root, 'ren', 'renamed.bin'))).toEqual(BAD);
    expect(readFileSync(join(root, 'ren', 'x\uFFFD.bin'))).toEqual(DECOY);

    // Permanent deletion: the answer names the 3,000-byte item, and only it is gone.
    ({ decoy, bad } = await openFolder(page, root, 'del'));
    const delKey = await bad.getAttribute('data-path');
    await bad.click({ button: 'right' });
    await menu().getByRole('menuitem', { name: 'Delete permanently', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete permanently?' });
    await expect(confirm).toContainText(join(root, 'del', 'y\uFFFD.bin'));
    await confirm.getByRole('textbox', { name: 'Type DELETE to confirm permanent deletion' }).fill('DELETE');
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/invoke/delete_items_permanent'));
    await confirm.getByRole('button', { name: 'Delete permanently', exact: true }).click();
    const answer = (await (await answered).json()) as { deleted: Array<{ path: string; sizeBytes: number }>; failed: unknown[] };
    expect(answer.failed).toEqual([]);
    expect(answer.deleted).toEqual([expect.objectContaining({ sizeBytes: BAD.length })]);
    expect(sent.find((s) => s.command === 'delete_items_permanent')?.body).toMatchObject({ request: { paths: [delKey] } });
    await expect(toast('Deleted 1 item')).toBeVisible();
    expect(names(join(root, 'del'))).toEqual([hex('y\uFFFD.bin')]);
    expect(readFileSync(join(root, 'del', 'y\uFFFD.bin'))).toEqual(DECOY);

    // Into the Trash: the same.
    ({ decoy, bad } = await openFolder(page, root, 'trash'));
    const trashKey = await bad.getAttribute('data-path');
    await bad.click({ button: 'right' });
    await menu().getByRole('menuitem', { name: 'Move to Trash Del', exact: true }).click();
    const trash = page.getByRole('dialog', { name: 'Move to the Trash?' });
    const trashed = page.waitForResponse((r) => r.url().endsWith('/api/invoke/delete_items'));
    await trash.getByRole('button', { name: 'Move to Trash', exact: true }).click();
    const trashAnswer = (await (await trashed).json()) as { deleted: Array<{ sizeBytes: number }>; failed: unknown[] };
    expect(trashAnswer).toMatchObject({ failed: [], deleted: [{ sizeBytes: BAD.length }] });
    expect(sent.find((s) => s.command === 'delete_items')?.body).toMatchObject({ request: { paths: [trashKey] } });
    expect(names(join(root, 'trash'))).toEqual([hex('z\uFFFD.bin')]);
    expect(readFileSync(join(root, 'trash', 'z\uFFFD.bin'))).toEqual(DECOY);
    // No command of the run carried a lossy path text.
    expect(JSON.stringify(sent)).not.toContain('\uFFFD');
    expect(existsSync(root)).toBe(true);
  } finally {
    page.off('request', onRequest);
    execFileSync('rm', ['-rf', '--', root]);
  }
});
