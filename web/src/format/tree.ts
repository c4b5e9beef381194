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

export function categoryShares(node: ScanNode | null | undefined, categories?: ReadonlySet<string>): CategoryShare[] {
  if (!node) return [];
  const totals = new Map<string, { bytes: number; fileCount: number }>();
  for (const child of node.children) {
    if (categories && categories.size && !categories.has(child.category)) continue;
    const entry = totals.get(child.category) ?? { bytes: 0, fileCount: 0 };
    entry.bytes += Math.max(0, child.sizeBytes);
    // A file node already carries fileCount 1; adding one more would count every file twice.
    entry.fileCount += child.kind === 'file' ? 1 : child.fileCount;
    totals.set(child.category, entry);
  }
  const sum = [...totals.values()].reduce((acc, e) => acc + e.bytes, 0);
  return [...totals.entries()]
    .map(([category, e]) => ({ category, bytes: e.bytes, fileCount: e.fileCount, fraction: sum > 0 ? e.bytes / sum : 0 }))
    .sort((a, b) => b.bytes - a.bytes);
}

export function largestChildren(node: Pick<ScanNode, 'children'> | null | undefined, count = 8): ScanNode[] {
  if (!node) return [];
  return [...node.children].sort((a, b) => b.sizeBytes - a.sizeBytes).slice(0, count);
}
