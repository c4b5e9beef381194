// Item keys. The page names items by their path text everywhere (selection, focus, menus, list
// rows). A path that is not valid UTF-8 reaches the page with U+FFFD in place of each bad byte,
// so its text is lossy: two different items can share it (a file named "a\xff" and a file really
// named "a\u{FFFD}"), and sending it back would name the second one. A node whose path holds
// U+FFFD is therefore keyed by its path reference "ref:<id>" (the id is the hash of the real
// bytes, which the core resolves byte-exactly) and keeps its text as `displayPath` for showing.
import type { ScanNode } from '../transport/types';

export const REPLACEMENT_CHAR = '\uFFFD';
const REF_PREFIX = 'ref:';

export const AMBIGUOUS_NAME_TEXT =
  'This item’s name is not valid UTF-8 text, so it cannot be named exactly from here. Open its folder in Drives and folders and act on it there.';

/** Lossy text of every keyed item seen, so a key can be shown as its path. */
const shown = new Map<string, string>();

export function isLossyPath(path: string): boolean {
  return path.includes(REPLACEMENT_CHAR);
}

export function isItemRef(path: string): boolean {
  return path.startsWith(REF_PREFIX);
}

/** The text to show for an item key: the path itself, or the lossy text behind a reference. */
export function shownPath(key: string): string {
  return shown.get(key) ?? key;
}

/**
 * Re-keys every node of a fresh answer whose path is lossy (in place; the answer is the page's
 * own copy). Synthetic nodes keep their text: they are never acted on.
 */
export function keyLossyNodes<T extends ScanNode | null | undefined>(root: T): T {
  if (!root) return root;
  const stack: ScanNode[] = [root];
  while (stack.length) {
    const node = stack.pop()!;
    if (!node.synthetic && isLossyPath(node.path) && /^[0-9a-f]{16}$/.test(node.id)) {
      const key = REF_PREFIX + node.id;
      node.displayPath = node.displayPath || node.path;
      node.path = key;
      shown.set(key, node.displayPath);
    }
    if (node.children) for (const child of node.children) stack.push(child);
  }
  return root;
}

/**
 * The path to send for an item: keys and exact texts as they are; a lossy text (from a report
 * that carries no reference) becomes the reference of the one tree node showing that text, and
 * is refused when no node or more than one shows it.
 */
export function itemArgument(path: string, tree: ScanNode | null | undefined): string {
  if (isItemRef(path) || !isLossyPath(path)) return path;
  const matches: string[] = [];
  const stack: ScanNode[] = tree ? [tree] : [];
  while (stack.length && matches.length < 2) {
    const node = stack.pop()!;
    if (isItemRef(node.path) && node.displayPath === path) matches.push(node.path);
    for (const child of node.children) stack.push(child);
  }
  if (matches.length !== 1) throw new Error(AMBIGUOUS_NAME_TEXT);
  return matches[0];
}
