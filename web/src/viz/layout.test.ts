import { expect, test } from 'vitest';
import { arcPath, clipName, shade, sunburstLayout, sunburstShade, treemapLayout, treemapShade } from './layout';
import { file, folder } from '../test/nodes';

test('a folder of size 0 gives an empty layout in both views', () => {
  const empty = folder('/e', [folder('/e/sub', [])]);
  expect(sunburstLayout(empty)).toMatchObject({ arcs: [], empty: true, maxDepth: 0, totalBytes: 0 });
  expect(treemapLayout(empty, 400, 300)).toMatchObject({ cells: [], empty: true });
  expect(treemapLayout(folder('/r', [file('/r/a', 5)]), 0, 300).empty).toBe(true);
});

test('rings: equal bands from the hole outward, angles proportional to size, drawing order by depth then angle', () => {
  const root = folder('/r', [folder('/r/big', [file('/r/big/x', 300), file('/r/big/y', 100)]), file('/r/small', 400), file('/r/zero', 0)]);
  const l = sunburstLayout(root);
  expect(l.totalBytes).toBe(800);
  expect(l.maxDepth).toBe(2);
  // Height 2 below the focus: band = (100 - 16) / 3 = 28; level 1 starts at 16 + 28.
  const big = l.arcs.find((a) => a.name === 'big')!;
  expect(big.innerRadius).toBeCloseTo(44);
  expect(big.outerRadius).toBeCloseTo(72);
  expect(big.fraction).toBeCloseTo(0.5);
  expect(l.arcs.map((a) => a.name)).toEqual(['big', 'small', 'x', 'y']);
  // The zero-byte file gets no angle and is counted as collapsed.
  expect(l.collapsedArcs).toBe(1);
  expect(l.collapsedBytes).toBe(0);
  // Equal sizes order siblings by name.
  const tie = sunburstLayout(folder('/t', [file('/t/b', 5), file('/t/a', 5)]));
  expect(tie.arcs.map((a) => a.name)).toEqual(['a', 'b']);
});

test('cut folders and remainder nodes keep their own size as their share', () => {
  const cut = { ...folder('/r/deep', []), sizeBytes: 900 };
  const other = { ...file('/r/[Other]', 100), name: 'Other (3 items)', kind: 'folder' as const, synthetic: true };
  const l = sunburstLayout({ ...folder('/r', [cut, other]), sizeBytes: 1000 });
  expect(l.arcs.map((a) => [a.name, +a.fraction.toFixed(2), a.isSynthetic])).toEqual([['deep', 0.9, false], ['Other (3 items)', 0.1, true]]);
});

test('10 000 tiny files draw at most 2 600 arcs; the rest are reported with their bytes', () => {
  const files = Array.from({ length: 10_000 }, (_, i) => file(`/r/d/f${i}`, 1 + (i % 7)));
  const root = folder('/r', [folder('/r/d', files)]);
  const l = sunburstLayout(root, { maxVisibleArcs: 2600 });
  expect(l.arcs.length).toBeLessThanOrEqual(2600);
  expect(l.arcs.length).toBe(2600);
  const drawnBytes = l.arcs.filter((a) => a.depth === 2).reduce((s, a) => s + a.sizeBytes, 0);
  expect(l.collapsedArcs).toBe(10_001 - 2600);
  expect(l.collapsedBytes).toBe(root.sizeBytes - drawnBytes);
});

test('the arc cap keeps the largest candidates; rings 1 and 2 pass the angle test, deeper ones need the minimum angle', () => {
  const leaves = Array.from({ length: 5000 }, (_, i) => file(`/r/a/b/f${i}`, 1000 + i));
  const root = folder('/r', [folder('/r/a', [folder('/r/a/b', leaves)])]);
  const l = sunburstLayout(root, { maxVisibleArcs: 1, maxDepth: 0 });
  // The one candidate allowed is /r/a (largest, depth 1), which passes.
  expect(l.arcs.map((a) => a.path)).toEqual(['/r/a']);
  const deepOnly = sunburstLayout(root, { maxVisibleArcs: 2400, minAngleDeg: 360 });
  expect(deepOnly.arcs.filter((a) => a.depth > 2)).toHaveLength(0);
  expect(deepOnly.arcs.map((a) => a.depth)).toEqual([1, 2]);
});

test('arcPath writes the outline with 3 decimals and drops arcs narrower than twice the gap', () => {
  const quarter = arcPath({ startAngle: 0, endAngle: Math.PI / 2, innerRadius: 10, outerRadius: 20 });
  const pad = (0.18 * Math.PI) / 180;
  const p = (r: number, a: number) => `${(r * Math.sin(a)).toFixed(3)},${(-r * Math.cos(a)).toFixed(3)}`;
  expect(quarter).toBe(
    `M ${p(20, pad)} A 20.000,20.000 0 0 1 ${p(20, Math.PI / 2 - pad)} L ${p(10, Math.PI / 2 - pad)} A 10.000,10.000 0 0 0 ${p(10, pad)} Z`,
  );
  expect(arcPath({ startAngle: 0, endAngle: 2 * pad, innerRadius: 10, outerRadius: 20 })).toBe('');
  expect(arcPath({ startAngle: 1, endAngle: 1, innerRadius: 10, outerRadius: 20 })).toBe('');
  expect(arcPath({ startAngle: 0, endAngle: 6, innerRadius: 10, outerRadius: 20 })).toContain(' 0 1 1 ');
});

test('treemap cells tile the area with 2 px gaps and skip small and deep cells', () => {
  const root = folder('/r', [folder('/r/a', [file('/r/a/x', 600), file('/r/a/y', 200)]), file('/r/b', 200), file('/r/tiny', 0.001)]);
  const l = treemapLayout(root, 400, 300, { minArea: 320 });
  const a = l.cells.find((c) => c.name === 'a')!;
  const b = l.cells.find((c) => c.name === 'b')!;
  expect(Number.isInteger(a.x) && Number.isInteger(a.width)).toBe(true);
  expect(a.width * a.height).toBeGreaterThan(b.width * b.height * 3);
  expect(l.cells.some((c) => c.name === 'tiny')).toBe(false);
  expect(l.maxDepth).toBe(2);
  expect(treemapLayout(root, 400, 300, { maxDepth: 1 }).cells.every((c) => c.depth === 1)).toBe(true);
});

test('shading mixes toward white by depth and leaves odd colours alone', () => {
  expect(shade('#000000', 0.5)).toBe('#808080');
  expect(shade('#ffffff', -0.6)).toBe(shade('#ffffff', -5));
  expect(shade('red', 0.3)).toBe('red');
  expect([1, 2, 3, 10].map(sunburstShade)).toEqual([0, 0, 0.06, 0.35]);
  expect([1, 2, 9].map((d) => +treemapShade(d).toFixed(2))).toEqual([0, 0.07, 0.4]);
  expect(clipName('abcdefgh', 5)).toBe('abcd…');
  expect(clipName('abc', 5)).toBe('abc');
  expect(clipName('abc', 1)).toBe('');
});

test('with more candidates than the cap, the largest win and ties at the cut go by path', () => {
  // Sizes 5 (x6), 3 (x10), 1 (x4); a cap of 10 keeps the folder, all six 5s and the first three 3s by path.
  const sizes = [...Array(6).fill(5), ...Array(10).fill(3), ...Array(4).fill(1)];
  const files = sizes.map((s, i) => file(`/r/d/f${String(19 - i).padStart(2, '0')}`, s * 1000));
  const l = sunburstLayout(folder('/r', [folder('/r/d', files)]), { maxVisibleArcs: 10, minAngleDeg: 0 });
  const threes = files.filter((f) => f.sizeBytes === 3000).map((f) => f.path).sort().slice(0, 3);
  const expected = ['/r/d', ...files.filter((f) => f.sizeBytes === 5000).map((f) => f.path), ...threes].sort();
  expect(l.arcs.map((a) => a.path).sort()).toEqual(expected);
  expect(l.collapsedArcs).toBe(21 - 10);
  expect(l.collapsedBytes).toBe((7 * 3 + 4 * 1) * 1000);
});
