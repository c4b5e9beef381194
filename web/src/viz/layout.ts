// Pure layouts over d3-hierarchy: the sunburst partition and the squarified treemap of the
// folder in focus, plus the arc outline and the depth shading. No React here.
import { hierarchy, partition, treemap, treemapSquarify, type HierarchyNode } from 'd3-hierarchy';
import type { ScanNode } from '../transport/types';
import { dominantCategory } from '../format/tree';

export interface Arc {
  id: string;
  path: string;
  displayPath: string;
  name: string;
  kind: 'file' | 'folder';
  depth: number;
  category: string;
  sizeBytes: number;
  startAngle: number;
  endAngle: number;
  innerRadius: number;
  outerRadius: number;
  isSynthetic: boolean;
  accessDenied: boolean;
  fraction: number;
  parentPath: string;
}

export interface SunburstLayout {
  arcs: Arc[];
  totalBytes: number;
  maxDepth: number;
  collapsedArcs: number;
  collapsedBytes: number;
  empty: boolean;
}

export interface SunburstOptions {
  maxVisibleArcs?: number;
  minAngleDeg?: number;
  maxDepth?: number;
  radius?: number;
  innerRadiusFraction?: number;
}

export interface Cell {
  id: string;
  path: string;
  displayPath: string;
  name: string;
  depth: number;
  category: string;
  sizeBytes: number;
  x: number;
  y: number;
  width: number;
  height: number;
  isSynthetic: boolean;
  childCount: number;
}

export interface TreemapLayout {
  cells: Cell[];
  totalBytes: number;
  maxDepth: number;
  empty: boolean;
}

export interface TreemapOptions {
  maxDepth?: number;
  minArea?: number;
}

const TAU = Math.PI * 2;
const collator = new Intl.Collator();

function ownSize(node: ScanNode): number {
  return Math.max(0, node.sizeBytes || 0);
}

/**
 * The first `count` items in rank order (rank = size descending, then path in locale order),
 * without sorting the whole list: items above the size threshold are taken as they are and only
 * the tie group at the threshold is ordered by path. Locale comparison is the costly part on a
 * 150 000-node tree, so it runs on as few items as possible.
 */
function topRanked<T extends { data: ScanNode }>(items: T[], count: number, byRank: (a: T, b: T) => number): T[] {
  if (count <= 0) return [];
  if (items.length <= count) return items.slice();
  const sizes = Float64Array.from(items, (d) => ownSize(d.data)).sort();
  const threshold = sizes[sizes.length - count];
  const above = items.filter((d) => ownSize(d.data) > threshold);
  const ties = items.filter((d) => ownSize(d.data) === threshold).sort(byRank);
  return above.concat(ties.slice(0, count - above.length));
}

/**
 * A node's value: a node with children is the sum of its children; a node without children
 * counts its own size. The core cuts deep folders and folds surplus children into a remainder
 * node, and both keep their complete totals, so their own size is the truthful share.
 */
function buildHierarchy(node: ScanNode): HierarchyNode<ScanNode> {
  return hierarchy(node, (d) => (d.children.length ? d.children : null)).sum((d) =>
    d.children.length ? 0 : Math.max(0, d.sizeBytes || 0),
  );
}

export function sunburstLayout(node: ScanNode, options: SunburstOptions = {}): SunburstLayout {
  const maxVisibleArcs = options.maxVisibleArcs ?? 2400;
  const minAngle = ((options.minAngleDeg ?? 0.12) * Math.PI) / 180;
  const depthLimit = options.maxDepth ?? 0;
  const radius = options.radius ?? 100;
  const r0 = radius * (options.innerRadiusFraction ?? 0.16);
  const total = Math.max(0, node.sizeBytes || 0);
  const empty: SunburstLayout = { arcs: [], totalBytes: 0, maxDepth: 0, collapsedArcs: 0, collapsedBytes: 0, empty: true };
  if (total === 0) return empty;

  // Zero-valued siblings get no angle and are never drawn, so their mutual order is irrelevant;
  // skipping the locale comparison for them saves most of the cost on trees of empty files.
  const root = buildHierarchy(node).sort((a, b) => {
    const av = a.value ?? 0;
    const bv = b.value ?? 0;
    return bv - av || (av === 0 ? 0 : collator.compare(a.data.name, b.data.name));
  });
  if (!root.value) return { ...empty, totalBytes: total };
  const laid = partition<ScanNode>().size([TAU, radius - r0])(root);

  // Pass over every laid-out node once; Arc records are only built for the visible ones.
  type Laid = (typeof laid)['children'] extends Array<infer N> | undefined ? N : never;
  const drawn: Laid[] = [];
  let zeroWidth = 0;
  let maxDepth = 1;
  let drawnBytes = 0;
  laid.each((d) => {
    if (d === laid) return;
    if (!(d.x1 - d.x0 > 0)) {
      zeroWidth += 1;
      return;
    }
    drawn.push(d);
    drawnBytes += ownSize(d.data);
    if (d.depth > maxDepth) maxDepth = d.depth;
  });

  const candidates = depthLimit > 0 ? drawn.filter((d) => d.depth <= depthLimit) : drawn;
  const byRank = (a: Laid, b: Laid) => ownSize(b.data) - ownSize(a.data) || collator.compare(a.data.path, b.data.path);
  const keep = Math.max(1, maxVisibleArcs);
  const passesAngle = (d: Laid) => d.depth <= 2 || d.x1 - d.x0 >= minAngle;
  let chosen = topRanked(candidates, keep, byRank).filter(passesAngle);
  if (!chosen.length) chosen = topRanked(candidates, Math.min(maxVisibleArcs, 40), byRank);
  chosen.sort((a, b) => a.depth - b.depth || a.x0 - b.x0);

  const visible: Arc[] = chosen.map((d) => {
    const n = d.data;
    return {
      id: n.id, path: n.path, displayPath: n.displayPath || n.path, name: n.name, kind: n.kind, depth: d.depth,
      category: dominantCategory(n), sizeBytes: ownSize(n), startAngle: d.x0, endAngle: d.x1,
      innerRadius: r0 + d.y0, outerRadius: r0 + d.y1, isSynthetic: !!n.synthetic, accessDenied: !!n.accessDenied,
      fraction: (d.x1 - d.x0) / TAU, parentPath: d.parent?.data.path ?? '',
    };
  });
  const visibleBytes = visible.reduce((sum, a) => sum + a.sizeBytes, 0);
  const collapsedArcs = zeroWidth + drawn.length - visible.length;
  const collapsedBytes = Math.max(0, drawnBytes - visibleBytes);
  return { arcs: visible, totalBytes: total, maxDepth, collapsedArcs, collapsedBytes, empty: false };
}

const f3 = (n: number) => n.toFixed(3);
const point = (r: number, a: number) => `${f3(r * Math.sin(a))},${f3(-r * Math.cos(a))}`;

/** SVG outline of an arc, narrowed by `gapDeg` on each side; '' when nothing is left to draw. */
export function arcPath(
  arc: Pick<Arc, 'startAngle' | 'endAngle' | 'innerRadius' | 'outerRadius'>,
  gapDeg = 0.18,
): string {
  const span = arc.endAngle - arc.startAngle;
  if (!(span > 0)) return '';
  const pad = Math.min((gapDeg * Math.PI) / 180, span / 2);
  const a0 = arc.startAngle + pad;
  const a1 = arc.endAngle - pad;
  if (a1 - a0 <= 1e-9) return '';
  const ri = Math.max(0, arc.innerRadius);
  const ro = Math.max(ri + 0.01, arc.outerRadius);
  const large = a1 - a0 > Math.PI ? 1 : 0;
  return [
    `M ${point(ro, a0)}`,
    `A ${f3(ro)},${f3(ro)} 0 ${large} 1 ${point(ro, a1)}`,
    `L ${point(ri, a1)}`,
    `A ${f3(ri)},${f3(ri)} 0 ${large} 0 ${point(ri, a0)}`,
    'Z',
  ].join(' ');
}

export function treemapLayout(node: ScanNode, width: number, height: number, options: TreemapOptions = {}): TreemapLayout {
  const depthLimit = options.maxDepth ?? 5;
  const minArea = options.minArea ?? 220;
  const total = Math.max(0, node.sizeBytes || 0);
  if (total === 0 || !(width > 0) || !(height > 0)) return { cells: [], totalBytes: total, maxDepth: 0, empty: true };
  const root = buildHierarchy(node).sort((a, b) => (b.value ?? 0) - (a.value ?? 0));
  if (!root.value) return { cells: [], totalBytes: total, maxDepth: 0, empty: true };
  const laid = treemap<ScanNode>().tile(treemapSquarify).size([width, height]).paddingInner(2).paddingOuter(0).round(true)(root);
  const cells: Cell[] = [];
  let maxDepth = 0;
  laid.each((d) => {
    if (d === laid || d.depth > depthLimit) return;
    const w = d.x1 - d.x0;
    const h = d.y1 - d.y0;
    if (w * h < minArea) return;
    const n = d.data;
    cells.push({
      id: n.id, path: n.path, displayPath: n.displayPath || n.path, name: n.name, depth: d.depth, category: dominantCategory(n),
      sizeBytes: Math.max(0, n.sizeBytes || 0), x: d.x0, y: d.y0, width: w, height: h, isSynthetic: !!n.synthetic,
      childCount: n.children.length,
    });
    if (d.depth > maxDepth) maxDepth = d.depth;
  });
  return { cells, totalBytes: total, maxDepth, empty: false };
}

/** Mixes a #rrggbb colour toward white (t > 0) or #3a352f (t < 0); t is limited to ±0.6. */
export function shade(color: string, t: number): string {
  const m = /^#([0-9a-fA-F]{6})$/.exec(color);
  if (!m) return color;
  const k = Math.max(-0.6, Math.min(0.6, t));
  const target = k >= 0 ? [255, 255, 255] : [0x3a, 0x35, 0x2f];
  const f = Math.abs(k);
  const channels = [0, 2, 4].map((i, c) => {
    const v = parseInt(m[1].slice(i, i + 2), 16);
    return Math.round(v + (target[c] - v) * f);
  });
  return '#' + channels.map((v) => v.toString(16).padStart(2, '0')).join('');
}

export function sunburstShade(depth: number): number {
  return depth <= 2 ? 0 : Math.min(0.35, (depth - 2) * 0.06);
}

export function treemapShade(depth: number): number {
  return depth <= 1 ? 0 : Math.min(0.4, (depth - 1) * 0.07);
}

/** Name cut to n characters: the first n − 1 and "…" when longer; '' when n ≤ 1. */
export function clipName(name: string, n: number): string {
  if (n <= 1) return '';
  return name.length > n ? name.slice(0, n - 1) + '…' : name;
}
