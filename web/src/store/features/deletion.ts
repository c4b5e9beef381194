// Deletion: the request that opens the confirmation dialog, the deletion itself (to the
// Trash or permanent), its summary toast, and where the selection goes afterwards.
import { ancestorChain, baseName, formatBytes, formatCount, isPathInside, parentPath, plural } from '../../format';
import { shownPath } from '../../format/itemKeys';
import { errorToText } from '../../transport/errors';
import type { DeleteResult } from '../../transport/types';
import type { ToastInput } from '../state';
import type { ActionContext } from './context';

function truncateReason(reason: string): string {
  return reason.length > 160 ? reason.slice(0, 157) + '…' : reason;
}

/** Summary toast of a deletion answer, or null when both lists are empty. */
/** "Deleted 1 item", "Deleted 3 items, 1 failed", "Could not delete 2 items". */
export function deletionTitle(deleted: number, failed: number): string {
  if (!deleted) return `Could not delete ${plural(failed, 'item')}`;
  return failed ? `Deleted ${plural(deleted, 'item')}, ${formatCount(failed)} failed` : `Deleted ${plural(deleted, 'item')}`;
}

export function deletionSummary(
  answer: DeleteResult,
  mode: 'recycle' | 'permanent',
  words: (t: string) => string = (t) => t,
): ToastInput | null {
  const deleted = answer.deleted ?? [];
  const failed = answer.failed ?? [];
  if (!deleted.length && !failed.length) return null;
  const kind = failed.length === 0 ? 'success' : deleted.length === 0 ? 'error' : 'warning';
  const parts: string[] = [];
  if (deleted.length) {
    const total = deleted.reduce((s, d) => s + Math.max(0, d.sizeBytes || 0), 0);
    parts.push(
      formatBytes(total) +
        (mode === 'permanent'
          ? ' removed permanently. This cannot be undone.'
          : words(' reclaimed — restore from the Windows Recycle Bin if you change your mind.')),
    );
  }
  if (failed.length) {
    let text = failed
      .slice(0, 3)
      .map((f) => `${baseName(f.path)}: ${truncateReason(f.reason)}`)
      .join(' · ');
    if (failed.length > 3) text += ` (+${failed.length - 3} more failed)`;
    parts.push(text);
  }
  return {
    kind,
    title: deletionTitle(deleted.length, failed.length),
    detail: parts.join(' '),
    timeoutMs: failed.length ? 12000 : 7000,
  };
}

/**
 * The requested item keys that the paths of a deletion answer name, in answer order. The answer
 * names an item by its path text, which for a keyed item is the text behind its reference.
 */
export function requestedKeys(requested: string[], answered: string[]): string[] {
  const left = [...requested];
  const keys: string[] = [];
  for (const path of answered) {
    const i = left.findIndex((k) => k === path || shownPath(k) === path);
    if (i < 0) {
      keys.push(path);
      continue;
    }
    keys.push(left[i]);
    left.splice(i, 1);
  }
  return keys;
}

export function deletionActions(ctx: ActionContext, selectNode: (path: string | null) => void) {
  const { getState, dispatch, transport, arg, words, toast } = ctx;

  const confirmDeletion = async () => {
    const { deletion, scan, viz } = getState();
    const paths = deletion.paths;
    const scanId = scan.activeScanId ?? scan.result?.scanId ?? null;
    if (!paths || !paths.length || !scanId) {
      dispatch({ type: 'deletion-done' });
      return;
    }
    dispatch({ type: 'deletion-working', working: true });
    try {
      const t = transport();
      const tree = scan.result?.tree;
      const sent = paths.map(arg);
      const answer =
        deletion.mode === 'permanent'
          ? await t.deleteItemsPermanent({ scanId, paths: sent, confirmationText: 'DELETE' })
          : await t.deleteItems({ scanId, paths: sent });
      const summary = deletionSummary(answer, deletion.mode, words());
      if (summary) toast(summary);
      try {
        const fresh = await t.scanGet(scanId);
        if (fresh) dispatch({ type: 'scan-refreshed', result: fresh });
      } catch (error) {
        toast({ kind: 'warning', title: 'Deletion finished, but the results could not be refreshed', detail: errorToText(error) });
      }
      const deleted = requestedKeys(paths, (answer.deleted ?? []).map((d) => d.path));
      if (deleted.length) dispatch({ type: 'viz-selection-prune', paths: deleted });
      const selected = viz.selectedPath;
      const selectedChain = selected ? ancestorChain(tree, selected).map((n) => n.path) : [];
      if (selected && deleted.some((d) => isPathInside(selected, d) || selectedChain.includes(d))) {
        const requested = new Set(paths);
        let next: string | null = null;
        for (const d of deleted) {
          const chain = ancestorChain(tree, d);
          const parent = chain.length >= 2 ? chain[chain.length - 2].path : parentPath(d);
          if (parent && (shownPath(parent).length >= 3 || parent === '/') && !requested.has(parent)) {
            next = parent;
            break;
          }
        }
        selectNode(next);
      }
    } catch (error) {
      toast({ kind: 'error', title: 'Deletion failed', detail: errorToText(error) });
    } finally {
      dispatch({ type: 'deletion-done' });
    }
  };

  return {
    requestDeletion: (paths: string[], mode: 'recycle' | 'permanent' = 'recycle') => {
      if (paths.length) dispatch({ type: 'deletion-request', paths, mode });
    },
    cancelDeletion: () => dispatch({ type: 'deletion-done' }),
    confirmDeletion,
  };
}
