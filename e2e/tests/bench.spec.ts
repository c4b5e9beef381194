// Browser benchmark: prints figures, never fails on time. A scan of ~150 000 entries arranged
// so the materialised tree is near its 150 000-node budget; measures the time from scan_get's
// complete answer (body received) to the drawn sunburst, which covers parsing, layout and render, the arcs re-rendered by one hover, and the rows the file list builds.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, needCommands, test } from './fixtures';

// 15 × 100 folders of 98 entries: 148 516 entries in all, so the core's tree keeps every level
// (its budget is 150 000 nodes, at most 100 children per folder) and the page draws a full-size tree.
const TOP = Number(process.env.VARNOLT_BENCH_TOP ?? 15);
const MID = 100;
const FILES = 97;

test('benchmark: large tree draw, hover re-render, virtual list rows', async ({ page, app }) => {
  test.setTimeout(600_000);
  await needCommands(app, 'pick_folder', 'scan_start', 'scan_get', 'scan_children', 'scan_list');
  const root = mkdtempSync(join(tmpdir(), 'varnolt-bench-'));
  try {
    let made = 0;
    for (let a = 0; a < TOP; a += 1) {
      for (let b = 0; b < MID; b += 1) {
        const dir = join(root, `t${a}`, `m${b}`);
        mkdirSync(dir, { recursive: true });
        for (let c = 0; c < FILES; c += 1) {
          writeFileSync(join(dir, `f${c}.dat`), '');
          made += 1;
        }
        writeFileSync(join(dir, 'size.bin'), Buffer.alloc(1 + ((a * MID + b) % 97) * 64));
        made += 1;
      }
    }
    // Times when the app's own read of the non-null scan_get answer starts (headers in) and ends
    // (body in), without reading the body a second time.
    await page.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      w.__varnoltPerf = { arcRenders: 0, arcsDrawn: 0, lastDrawAt: 0 };
      const text = Response.prototype.text;
      Response.prototype.text = async function (this: Response) {
        const started = performance.now();
        const body = await text.call(this);
        if (this.url.endsWith('/api/invoke/scan_get') && body !== 'null') {
          w.__scanGetHeadersAt = started;
          w.__scanGetAnsweredAt = performance.now();
          w.__scanGetBytes = body.length;
        }
        return body;
      };
    });
    await page.goto(app.url);
    await page.getByRole('button', { name: /Scan a folder/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Select a folder to scan' });
    await dialog.getByRole('textbox').fill(root);
    await dialog.getByRole('button', { name: 'Scan folder' }).click();
    // Headers of the scan_get answers, to say why the page waits if the tree never arrives.
    let lastScanGet = '';
    page.on('response', (r) => {
      if (r.url().endsWith('/api/invoke/scan_get')) lastScanGet = JSON.stringify(r.headers());
    });
    const chart = page.getByRole('application', { name: /Sunburst chart of / });
    // First the core finishes the scan (its history lists it), then the page has 120 s to draw.
    await expect
      .poll(async () => ((await app.invoke('scan_list')).body as Array<{ rootPath: string }>).some((r) => r.rootPath === root), {
        timeout: 300_000,
        intervals: [250],
      })
      .toBe(true);
    try {
      await expect(chart).toBeVisible({ timeout: 120_000 });
    } catch {
      throw new Error(`The sunburst was not drawn within 120 s of the scan finishing; headers of the last scan_get answer: ${lastScanGet}`);
    }
    await page.waitForFunction(() => (window as unknown as { __varnoltPerf: { lastDrawAt: number } }).__varnoltPerf.lastDrawAt > 0);

    const figures = await page.evaluate(() => {
      const w = window as unknown as { __varnoltPerf: { arcsDrawn: number; lastDrawAt: number }; __scanGetAnsweredAt: number; __scanGetHeadersAt: number; __scanGetBytes: number };
      return {
        drawMs: w.__varnoltPerf.lastDrawAt - w.__scanGetAnsweredAt,
        transferMs: w.__scanGetAnsweredAt - w.__scanGetHeadersAt,
        arcs: w.__varnoltPerf.arcsDrawn,
        bytes: w.__scanGetBytes,
      };
    });
    const { body } = await app.invoke('scan_list');
    const scanId = (body as Array<{ scanId: string }>)[0]?.scanId;
    const tree = (await app.invoke('scan_get', { scanId })).body as { tree: unknown };
    const countNodes = (n: { children?: unknown[] }): number => 1 + (n.children ?? []).reduce<number>((s, c) => s + countNodes(c as { children?: unknown[] }), 0);
    const nodes = countNodes(tree.tree as { children?: unknown[] });

    // Hover: entering the chart dims every other arc; moving between arcs touches two.
    const renders = () => page.evaluate(() => (window as unknown as { __varnoltPerf: { arcRenders: number } }).__varnoltPerf.arcRenders);
    const resetRenders = () => page.evaluate(() => ((window as unknown as { __varnoltPerf: { arcRenders: number } }).__varnoltPerf.arcRenders = 0));
    const ring1 = chart.locator('path.sunburst-arc[data-depth="1"]');
    await resetRenders();
    await ring1.nth(0).hover();
    await expect(page.getByRole('tooltip')).toBeVisible();
    const hoverEnterRenders = await renders();
    await resetRenders();
    await ring1.nth(1).hover();
    await expect(page.getByRole('tooltip')).toContainText(/./);
    const hoverMoveRenders = await renders();

    // The file list of a folder with 100 children.
    await ring1.nth(0).dblclick();
    await page.getByRole('button', { name: 'File list' }).click();
    await expect(page.getByTestId('list-loaded')).toHaveText(/^\d+ of \d+ items$/);
    const rowsBuilt = await page.locator('.file-row').count();
    const loaded = await page.getByTestId('list-loaded').textContent();

    const line =
      `bench: entries=${made + TOP * (MID + 1) + 1} treeNodes=${nodes} scanGetBytes=${figures.bytes} ` +
      `scanGetBodyMs=${figures.transferMs.toFixed(0)} drawAfterScanGetMs=${figures.drawMs.toFixed(0)} (target 1500) arcsDrawn=${figures.arcs} (cap 2600) ` +
      `hoverEnterArcRenders=${hoverEnterRenders} hoverMoveArcRenders=${hoverMoveRenders} (limit 2600) listRowsBuilt=${rowsBuilt} for "${loaded}" (visible + 2×8 overscan)`;
    console.log(line);
    test.info().annotations.push({ type: 'benchmark', description: line });
    expect(figures.arcs).toBeLessThanOrEqual(2600);
    expect(hoverMoveRenders).toBeLessThanOrEqual(2600);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
