// What grew since a baseline scan, node by node: the current tree's nodes matched by path
// against the baseline's tree. Both trees are bounded (folders beyond a depth or a child
// limit are folded), so a node the baseline does not show is called new only when its
// parent is shown there with every child listed; otherwise its change is unknown.
import type { ScanNode } from '../transport/types';

export type Change = 'grown' | 'shrunk' | 'new' | 'unchanged' | 'unknown';
export interface Growth {
  change: Change;
  /** current − baseline bytes; for a new node its size; null when unknown. */
  deltaBytes: number | null;
}

function fullyListed(node: ScanNode): boolean {
  if (node.children.some((c) => c.synthetic)) return false;
  return node.children.length > 0 || node.fileCount + node.folderCount === 0;
}

export function growthMap(current: ScanNode, baseline: ScanNode): Map<string, Growth> {
  const before = new Map<string, ScanNode>();
  const stack = [baseline];
  while (stack.length) {
    const n = stack.pop()!;
    if (!n.synthetic) before.set(n.path, n);
    stack.push(...n.children);
  }
  const out = new Map<string, Growth>();
  const walk: Array<[ScanNode, ScanNode | null]> = [[current, null]];
  while (walk.length) {
    const [n, parent] = walk.pop()!;
    if (!n.synthetic) {
      const old = before.get(n.path);
      if (old && old.kind === n.kind) {
        const delta = n.sizeBytes - old.sizeBytes;
        out.set(n.path, { change: delta > 0 ? 'grown' : delta < 0 ? 'shrunk' : 'unchanged', deltaBytes: delta });
      } else {
        const oldParent = parent ? before.get(parent.path) : undefined;
        const known = oldParent !== undefined && oldParent.kind === 'folder' && fullyListed(oldParent);
        out.set(n.path, known ? { change: 'new', deltaBytes: n.sizeBytes } : { change: 'unknown', deltaBytes: null });
      }
    }
    for (const c of n.children) walk.push([c, n]);
  }
  return out;
}

/** The fill of a node coloured by its change (design tokens). */
export function growthColor(g: Growth | undefined): string {
  switch (g?.change) {
    case 'grown': return 'var(--warn)';
    case 'new': return 'var(--danger)';
    case 'shrunk': return 'var(--ok)';
    case 'unchanged': return 'var(--line-strong)';
    default: return 'var(--line)';
  }
}
