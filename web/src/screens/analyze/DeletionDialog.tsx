import { useEffect, useRef, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { Dialog } from '../../components/Dialog';
import { FileIcon } from '../../components/FileIcon';
import { baseName, findNode, formatBytes, formatExactBytes, plural } from '../../format';
import { exactIntegerText } from '../../format/exact';
import { itemArgument, shownPath } from '../../format/itemKeys';
import { useApp } from '../../store/provider';
import { useCommand } from '../../store/useCommand';

interface Entry {
  path: string;
  name: string;
  kind: 'file' | 'folder';
  sizeBytes: number;
  /** The core's digits of a size above 2^53 (format/exact). */
  exactBytes?: string;
  fileCount: number;
  folderCount: number;
  category?: string;
  extension?: string | null;
}

export function DeletionDialog() {
  const { state, actions, words } = useApp();
  const { paths, mode, working } = state.deletion;
  const list = paths ?? [];
  const permanent = mode === 'permanent';
  const [typed, setTyped] = useState('');
  const key = `${mode}\u0000${list.join('\u0000')}`;
  const tree = state.scan.result?.tree;
  const treeNow = useRef(tree);
  treeNow.current = tree;

  useEffect(() => setTyped(''), [key]);

  // Paths outside the tree are described by file_details, one after another, when the list is
  // opened; a refresh of the tree while it is shown (the deletion itself) asks nothing again.
  const fetched = useCommand(
    async (t) => {
      const described: Record<string, Entry> = {};
      for (const p of (paths ?? []).filter((path) => !findNode(treeNow.current, path))) {
        try {
          const d = await t.fileDetails(itemArgument(p, treeNow.current));
          described[p] = { path: p, name: d.name, kind: d.kind, sizeBytes: d.sizeBytes, exactBytes: exactIntegerText(d, 'sizeBytes'), fileCount: d.fileCount ?? 0, folderCount: d.folderCount ?? 0, category: d.category, extension: d.extension };
        } catch {
          // The placeholder entry stays: last segment, file, 0 bytes.
        }
      }
      return described;
    },
    [paths],
  ).data ?? {};

  const entries: Entry[] = list.map((p) => {
    const n = findNode(tree, p);
    if (n) return { path: p, name: n.name, kind: n.kind, sizeBytes: n.sizeBytes, exactBytes: exactIntegerText(n, 'sizeBytes'), fileCount: n.fileCount, folderCount: n.folderCount, category: n.category, extension: n.extension };
    return fetched[p] ?? { path: p, name: baseName(shownPath(p)), kind: 'file', sizeBytes: 0, fileCount: 0, folderCount: 0 };
  });
  const total = entries.reduce((s, e) => s + Math.max(0, e.sizeBytes), 0);
  const one = list.length === 1;
  const description = permanent
    ? one ? 'The exact item is listed below. This cannot be undone.' : `${list.length} items are listed below. This cannot be undone.`
    : one ? words('The exact item is listed below. It can be restored from the Recycle Bin.') : words(`${list.length} items are listed below. They can be restored from the Recycle Bin.`);
  const canConfirm = !working && (!permanent || typed.trim() === 'DELETE');

  return (
    <Dialog
      title={permanent ? 'Delete permanently?' : words('Move to the Recycle Bin?')}
      description={description}
      danger
      onClose={() => !working && actions.cancelDeletion()}
      footer={
        <>
          {working && <span className="muted">{permanent ? 'Deleting permanently…' : words('Moving to the Recycle Bin…')}</span>}
          <button type="button" className="button" disabled={working} onClick={actions.cancelDeletion}>Cancel</button>
          <button type="button" className="button danger-fill" disabled={!canConfirm} onClick={() => void actions.confirmDeletion()}>
            {working && <Loader2 size={14} className="spin" aria-hidden />}
            {permanent ? 'Delete permanently' : words('Move to Recycle Bin')}
          </button>
        </>
      }
    >
      <ul className="delete-list">
        {entries.map((e) => (
          <li key={e.path} className="delete-card">
            <FileIcon name={e.name} extension={e.extension} kind={e.kind} category={e.category} size={16} />
            <div>
              <div className="delete-name">{e.name}</div>
              <div className="mono small wrap">{shownPath(e.path)}</div>
              <div className="small">
                {formatBytes(e.sizeBytes)} ({formatExactBytes(e.sizeBytes, e.exactBytes)} exact)
                {e.kind === 'folder' && ` · ${plural(e.fileCount, 'file')} · ${plural(e.folderCount, 'folder')}`}
              </div>
            </div>
          </li>
        ))}
      </ul>
      <p className="delete-total">
        Total: {formatBytes(total)} across {plural(list.length, 'item')}
      </p>
      {permanent ? (
        <div className="danger-box">
          <p>
            These items will <strong>not</strong> go to the {words('Recycle Bin')}. They are removed immediately and cannot be restored. The backend re-checks this confirmation before removing anything.
          </p>
          <label className="field">
            <span aria-hidden>
              Type <code>DELETE</code> to confirm
            </span>
            <input
              className="input mono"
              aria-label="Type DELETE to confirm permanent deletion"
              value={typed}
              autoComplete="off"
              spellCheck={false}
              onChange={(ev) => setTyped(ev.target.value)}
            />
          </label>
        </div>
      ) : (
        <p className="muted">
          {words('Items are moved to the Windows Recycle Bin — recoverable until it is emptied. Folders move with everything inside them. Varnolt cannot delete through links or junctions.')}
        </p>
      )}
    </Dialog>
  );
}
