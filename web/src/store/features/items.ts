// Actions on one item of the scan: rename, clipboard, open, reveal, terminal, properties,
// and copying its path, its name or a catalogue entry's cleanup command as text.
import { findNode, isOtherPath, isPathInside } from '../../format';
import { itemArgument, shownPath } from '../../format/itemKeys';
import { errorToText } from '../../transport/errors';
import type { Transport } from '../../transport/transport';
import type { ToastInput } from '../state';
import type { ActionContext } from './context';

/** What a rename refreshes after it: the view's selection and details, and a large-file list. */
export interface RenameFollowUps {
  selectNode: (path: string | null) => void;
  selectDetails: (path: string | null) => Promise<void>;
  runLargeFileQuery: () => Promise<void>;
}

/** `value` moved from below `oldPath` to below `newPath`, or null when it was not below it. */
function remap(value: string | null, oldPath: string, newPath: string): string | null {
  if (!value || !isPathInside(value, oldPath)) return null;
  return newPath + value.slice(oldPath.length);
}

export function itemActions(ctx: ActionContext, after: RenameFollowUps) {
  const { deps, getState, dispatch, transport, arg, words, toast } = ctx;
  const { selectNode, selectDetails, runLargeFileQuery } = after;

  const withFinishedScan = async (
    run: (t: Transport, scanId: string) => Promise<null>,
    failureTitle: string,
    success?: ToastInput,
  ) => {
    const result = getState().scan.result;
    if (!result) return;
    try {
      await run(transport(), result.scanId);
      if (success) toast(success);
    } catch (error) {
      toast({ kind: 'error', title: `${failureTitle}: ${errorToText(error)}` });
    }
  };

  const simpleCommand = async (run: (t: Transport) => Promise<null>, failureTitle: string) => {
    try {
      await run(transport());
    } catch (error) {
      toast({ kind: 'error', title: failureTitle, detail: errorToText(error) });
    }
  };

  const copyText = async (text: string, ok: ToastInput, fail: ToastInput) => {
    try {
      const clipboard = deps.clipboard ? deps.clipboard() : navigator.clipboard;
      if (!clipboard) throw new Error('no clipboard');
      await clipboard.writeText(text);
      toast(ok);
    } catch {
      toast(fail);
    }
  };

  const requestRename = async (path: string) => {
    const result = getState().scan.result;
    if (!result || path === result.rootPath || result.tree.path === path || isOtherPath(path)) return;
    try {
      let item: { name: string; kind: 'file' | 'folder'; synthetic?: boolean } | undefined = findNode(result.tree, path);
      if (!item) item = await transport().fileDetails(arg(path));
      if (!item || item.synthetic || getState().scan.result?.scanId !== result.scanId) return;
      selectNode(path);
      dispatch({ type: 'rename-target', target: { scanId: result.scanId, path, name: item.name, kind: item.kind } });
    } catch (error) {
      toast({ kind: 'error', title: 'Could not rename the item', detail: errorToText(error) });
    }
  };

  const rename = async (scanId: string, path: string, newName: string): Promise<boolean> => {
    let newPath: string;
    try {
      newPath = (await transport().renamePath({ scanId, path: arg(path), newName })).path;
    } catch (error) {
      toast({ kind: 'error', title: errorToText(error) });
      return false;
    }
    toast({ kind: 'success', title: `Renamed to ${newName}` });
    dispatch({ type: 'rename-target', target: null });
    if (getState().scan.result?.scanId === scanId) {
      dispatch({ type: 'viz-selection', paths: [] });
      dispatch({ type: 'rename-applied' });
      try {
        const fresh = await transport().scanGet(scanId);
        if (!fresh) throw new Error('The scan is no longer available. Rescan the folder.');
        if (getState().scan.result?.scanId === scanId) {
          const { focusPath, listPath } = getState().viz;
          dispatch({ type: 'scan-refreshed', result: fresh });
          // A new path that is still lossy (its folder's name is) is keyed like every such node.
          let newKey = newPath;
          try {
            newKey = itemArgument(newPath, fresh.tree);
          } catch {
            // Not in the refreshed tree (a folder below the cut): its text stays the key.
          }
          const focus = focusPath === path ? newKey : remap(focusPath, path, newPath);
          if (focus) dispatch({ type: 'viz-focus', path: focus });
          const list = listPath === path ? newKey : remap(listPath, path, newPath);
          if (list) dispatch({ type: 'viz-list-path', path: list });
          selectNode(newKey);
          void selectDetails(newKey);
        }
      } catch (error) {
        selectNode(null);
        toast({ kind: 'warning', title: 'Rename finished, but results could not be refreshed', detail: errorToText(error) });
      }
      if (getState().largeFiles.query) await runLargeFileQuery();
    }
    return true;
  };

  return {
    requestRename,
    cancelRename: () => dispatch({ type: 'rename-target', target: null }),
    rename,
    cutToClipboard: (path: string) =>
      withFinishedScan(async (t, scanId) => t.clipboardSetFiles({ scanId, paths: [arg(path)], mode: 'cut' }), 'Failed to copy to clipboard', {
        kind: 'success', title: 'Ready to paste (cut)',
      }),
    copyToClipboard: (path: string) =>
      withFinishedScan(async (t, scanId) => t.clipboardSetFiles({ scanId, paths: [arg(path)], mode: 'copy' }), 'Failed to copy to clipboard', {
        kind: 'success', title: 'Ready to paste (copy)',
      }),
    openTerminalHere: (path: string) => withFinishedScan(async (t, scanId) => t.openTerminalHere({ scanId, path: arg(path) }), 'Failed to open terminal'),
    showProperties: (path: string) => withFinishedScan(async (t, scanId) => t.showProperties({ scanId, path: arg(path) }), 'Failed to show properties'),
    reveal: (path: string) => simpleCommand(async (t) => t.revealInExplorer(arg(path)), words()('Could not open File Explorer')),
    open: (path: string) => simpleCommand(async (t) => t.openPath(arg(path)), 'Could not open the item'),
    openContainingFolder: (path: string) => simpleCommand(async (t) => t.openContainingFolder(arg(path)), 'Could not open containing folder'),
    copyPath: (key: string) => {
      const path = shownPath(key);
      return copyText(path, { kind: 'success', title: 'Path copied', detail: path, timeoutMs: 3000 }, { kind: 'warning', title: 'Could not copy the path', detail: path });
    },
    copyCommand: (command: string) =>
      copyText(command, { kind: 'success', title: 'Command copied', detail: command, timeoutMs: 3000 }, { kind: 'warning', title: 'Could not copy the command', detail: command }),
    copyName: (name: string) =>
      copyText(name, { kind: 'success', title: 'Name copied', detail: name, timeoutMs: 2500 }, { kind: 'warning', title: 'Could not copy name', detail: name }),
  };
}
