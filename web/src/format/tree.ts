// Functions over the scan tree of the finished scan.
import type { ScanNode, SortDir } from '../transport/types';

export function findNode(root: ScanNode | null | undefined, path: string | null | undefined): ScanNode | undefined {
  if (!root || path === null || path === undefined) return undefined;
  const stack: ScanNode[] = [root];
  while (stack.length) {
    const node = stack.pop()!;
    if (node.path === path) return node;
    for (let i = node.children.length - 1; i >= 0; i -= 1) stack.push(node.children[i]);
  }
  return undefined;
}

function comparable(path: string): string {
  return path.replace(/\//g, '\\').replace(/\\+$/, '').toLowerCase();
}

/** Nodes from the root down to the node at path; empty when absent. */
export function ancestorChain(root: ScanNode | null | undefined, path: string | null | undefined): ScanNode[] {
  if (!root || !path) return [];
  const target = comparable(path);
  const stack: Array<{ node: ScanNode; chain: ScanNode[] }> = [{ node: root, chain: [root] }];
  while (stack.length) {
    const { node, chain } = stack.pop()!;
    if (node.path === path || comparable(node.path) === target) return chain;
    for (const child of node.children) {
      if (child.children.length || comparable(child.path) === target) {
        stack.push({ node: child, chain: [...chain, child] });
      }
    }
  }
  return [];
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function plainName(a: ScanNode, b: ScanNode): number {
  return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
}

export function sortNodes(nodes: ScanNode[], key: string, direction: SortDir = 'desc'): ScanNode[] {
  const primary = (a: ScanNode, b: ScanNode): number => {
    switch (key) {
      case 'size':
        return a.sizeBytes - b.sizeBytes;
      case 'name':
        return collator.compare(a.name, b.name);
      case 'modified':
        return (a.modifiedAt ?? 0) - (b.modifiedAt ?? 0);
      case 'count':
        return a.fileCount + a.folderCount - (b.fileCount + b.folderCount);
      default:
        return 0;
    }
  };
  const sorted = [...nodes].sort((a, b) => primary(a, b) || plainName(a, b));
  return direction === 'desc' ? sorted.reverse() : sorted;
}

export interface CategoryShare {
  category: string;
  bytes: number;
  fileCount: number;
  fraction: number;
}

type CategoryTotals = Map<string, { bytes: number; fileCount: number }>;

// Per tree node, the bytes and files of the leaves below it by category; kept per node object,
// so a new or refreshed scan (new nodes) is counted afresh.
const leafCache = new WeakMap<ScanNode, CategoryTotals>();

function add(into: CategoryTotals, category: string, bytes: number, fileCount: number) {
  const entry = into.get(category) ?? { bytes: 0, fileCount: 0 };
  entry.bytes += bytes;
  entry.fileCount += fileCount;
  into.set(category, entry);
}

/**
 * The bytes in view by the colour they are drawn in: every leaf of the tree below `node` (a
 * file, an empty or unexpanded folder, a folded remainder) with its own category, and a
 * folder's bytes not covered by its listed children with the folder's. The charts colour a
 * folder by the category holding most of these bytes, so the legend built from them explains
 * exactly the colours drawn.
 */
export function leafCategoryTotals(node: ScanNode): CategoryTotals {
  const cached = leafCache.get(node);
  if (cached) return cached;
  // Post-order without recursion: a tree may be 256 levels deep.
  const stack: Array<{ node: ScanNode; expanded: boolean }> = [{ node, expanded: false }];
  while (stack.length) {
    const top = stack[stack.length - 1];
    if (leafCache.has(top.node)) {
      stack.pop();
      continue;
    }
    if (!top.expanded && top.node.children.length) {
      top.expanded = true;
      for (const child of top.node.children) if (!leafCache.has(child)) stack.push({ node: child, expanded: false });
      continue;
    }
    stack.pop();
    const n = top.node;
    const totals: CategoryTotals = new Map();
    const size = Math.max(0, n.sizeBytes || 0);
    if (!n.children.length) {
      add(totals, n.category, size, n.kind === 'file' ? 1 : n.fileCount);
    } else {
      let listed = 0;
      let listedFiles = 0;
      for (const child of n.children) {
        for (const [category, e] of leafCache.get(child)!) add(totals, category, e.bytes, e.fileCount);
        listed += Math.max(0, child.sizeBytes || 0);
        listedFiles += child.kind === 'file' ? 1 : child.fileCount;
      }
      if (size > listed || n.fileCount > listedFiles) {
        add(totals, n.category, Math.max(0, size - listed), Math.max(0, n.fileCount - listedFiles));
      }
    }
    leafCache.set(n, totals);
  }
  return leafCache.get(node)!;
}

/** The colour category of a node in the charts: its own for a file, else its largest leaf category. */
export function dominantCategory(node: ScanNode): string {
  if (node.kind === 'file' || !node.children.length) return node.category;
  let best = node.category;
  let bestBytes = -1;
  for (const [category, e] of leafCategoryTotals(node)) {
    if (e.bytes > bestBytes || (e.bytes === bestBytes && category < best)) {
      best = category;
      bestBytes = e.bytes;
    }
  }
  return best;
}

/** The legend of `node`: bytes and files per drawn colour (leafCategoryTotals), largest first. */
export function categoryShares(node: ScanNode | null | undefined, categories?: ReadonlySet<string>): CategoryShare[] {
  if (!node) return [];
  const totals = [...leafCategoryTotals(node)].filter(([category]) => !categories?.size || categories.has(category));
  const sum = totals.reduce((acc, [, e]) => acc + e.bytes, 0);
  return totals
    .map(([category, e]) => ({ category, bytes: e.bytes, fileCount: e.fileCount, fraction: sum > 0 ? e.bytes / sum : 0 }))
    .sort((a, b) => b.bytes - a.bytes || (a.category < b.category ? -1 : 1));
}

export function largestChildren(node: Pick<ScanNode, 'children'> | null | undefined, count = 8): ScanNode[] {
  if (!node) return [];
  return [...node.children].sort((a, b) => b.sizeBytes - a.sizeBytes).slice(0, count);
}
