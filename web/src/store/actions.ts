// The action set handed to components. Created once per provider; every action reads the
// latest state through getState(), never a copy captured at creation, so late answers are
// compared with the current scan before they are applied.
import { ancestorChain, baseName, findNode, formatBytes, isOtherPath, isPathInside, makeId, parentPath, wordsFor } from '../format';
import { itemArgument, shownPath } from '../format/itemKeys';
import { errorToText, NO_PICKER_TEXT } from '../transport/errors';
import type { Transport } from '../transport/transport';
import type { AppSettings, DeleteResult, SearchPreset, SortDir, SortKey } from '../transport/types';
import type { Action } from './reducer';
import type { AppState, Route, Toast, ToastInput, VizMode } from './state';

export const STARTING_UP_TEXT = 'The backend is still starting up.';

export interface ActionDeps {
  getState: () => AppState;
  dispatch: (action: Action) => void;
  getTransport: () => Transport | null;
  clipboard?: () => Clipboard | undefined;
  /** Offers text as a file download; the page's download handling saves it. */
  download?: (fileName: string, text: string, type: string) => void;
}

export function defaultToastTimeout(kind: Toast['kind']): number {
  return kind === 'error' ? 9000 : 5000;
}

function uniquePaths(paths: string[]): string[] {
  return [...new Set(paths)];
}

function truncateReason(reason: string): string {
  return reason.length > 160 ? reason.slice(0, 157) + '…' : reason;
}

/** Summary toast of a deletion answer, or null when both lists are empty. */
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
    title: `Deleted ${deleted.length}, failed ${failed.length}`,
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

export function createActions(deps: ActionDeps) {
  const { getState, dispatch } = deps;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const words = () => wordsFor(getState().appVersion?.platform);

  const transport = (): Transport => {
    const t = deps.getTransport();
    if (!t) throw new Error(STARTING_UP_TEXT);
    return t;
  };

  // What an item action sends for an item key: byte-exact references for lossy names.
  const arg = (path: string) => itemArgument(path, getState().scan.result?.tree);

  const toast = (input: ToastInput): string => {
    const id = makeId('toast');
    const timeoutMs = input.timeoutMs ?? defaultToastTimeout(input.kind);
    dispatch({ type: 'toast-push', toast: { ...input, id, timeoutMs } });
    if (timeoutMs > 0) {
      timers.set(id, setTimeout(() => dismissToast(id), timeoutMs));
    }
    return id;
  };

  const dismissToast = (id: string) => {
    const timer = timers.get(id);
    if (timer) clearTimeout(timer);
    timers.delete(id);
    dispatch({ type: 'toast-dismiss', id });
  };

  const loadStorageBreakdown = async (id?: string) => {
    const driveId = id ?? getState().selectedDriveId ?? (getState().appVersion?.platform === 'linux' ? '/' : 'C:');
    dispatch({ type: 'breakdown-loading' });
    try {
      const report = await transport().storageBreakdown(driveId);
      dispatch({ type: 'breakdown-data', report });
    } catch (error) {
      dispatch({ type: 'breakdown-error', message: errorToText(error) });
    }
  };

  // One scan at a time: the core refuses a second scan_start, so none is sent while a scan
  // runs or a start is still unanswered.
  let starting = false;
  const scanPath = async (path: string) => {
    if (starting || getState().scan.scanning) return;
    const settings = getState().settings;
    starting = true;
    try {
      const scanId = await transport().scanStart({
        rootPath: path,
        followLinks: settings?.followLinks ?? false,
        maxChildrenPerNode: settings?.maxChildrenPerNode ?? 100,
      });
      dispatch({ type: 'scan-start', scanId });
      dispatch({ type: 'route', route: 'analyze' });
    } catch (error) {
      const message = errorToText(error);
      dispatch({ type: 'scan-error', message, start: true });
      toast({ kind: 'error', title: 'Could not start the scan', detail: message });
    } finally {
      starting = false;
    }
  };

  const selectNode = (path: string | null) => dispatch({ type: 'viz-select', path });

  const selectDetails = async (path: string | null) => {
    if (!path) {
      dispatch({ type: 'details-path', path: null });
      return;
    }
    dispatch({ type: 'details-path', path });
    const node = findNode(getState().scan.result?.tree, path);
    if (isOtherPath(path) || node?.synthetic) return;
    dispatch({ type: 'details-loading' });
    try {
      const data = await transport().fileDetails(arg(path));
      if (getState().details.path === path) dispatch({ type: 'details-data', data });
    } catch {
      if (getState().details.path === path) dispatch({ type: 'details-error', message: 'Details are unavailable for this item.' });
    }
  };

  const runLargeFileQuery = async (patch: Record<string, unknown> = {}) => {
    const result = getState().scan.result;
    if (!result) return;
    // The scan id is always the finished scan's: a query kept from an earlier scan must not
    // carry that scan's id into a query of this one.
    const query = {
      minBytes: 104857600, sort: 'size-desc', limit: 250, offset: 0,
      ...(getState().largeFiles.query ?? {}), ...patch, scanId: result.scanId,
    };
    dispatch({ type: 'large-files-query', query });
    dispatch({ type: 'large-files-loading' });
    try {
      dispatch({ type: 'large-files-page', page: await transport().listLargeFiles(query) });
    } catch (error) {
      dispatch({ type: 'large-files-error', message: errorToText(error) });
    }
  };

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

  const remap = (value: string | null, oldPath: string, newPath: string): string | null => {
    if (!value || !isPathInside(value, oldPath)) return null;
    return newPath + value.slice(oldPath.length);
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

  const pollDuplicates = async (reportId: string) => {
    for (;;) {
      try {
        const report = await transport().duplicatesGet(reportId);
        if (report && report.status !== 'running') {
          dispatch({ type: 'duplicates-report', report });
          if (report.totalGroups === 0) {
            toast({ kind: 'info', title: 'No duplicates found', detail: 'Nothing matched at this size threshold.' });
          }
          return;
        }
      } catch (error) {
        dispatch({ type: 'duplicates-error', message: errorToText(error) });
        return;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
  };

  const needsScan = (detail: string): string | null => {
    const scanId = getState().scan.result?.scanId ?? null;
    if (!scanId) toast({ kind: 'info', title: 'Scan a drive first', detail });
    return scanId;
  };

  return {
    navigate: (route: Route) => dispatch({ type: 'route', route }),
    refreshDrives: async () => {
      try {
        dispatch({ type: 'drives', drives: await transport().listDrives() });
        if (getState().selectedDriveId) await loadStorageBreakdown();
      } catch (error) {
        dispatch({ type: 'drives-error', message: errorToText(error) });
      }
    },
    selectDrive: async (id: string) => {
      dispatch({ type: 'select-drive', driveId: id });
      await loadStorageBreakdown(id);
    },
    loadStorageBreakdown,
    scanDrive: async (id?: string) => {
      const { drives, selectedDriveId } = getState();
      const drive = drives.find((d) => d.id === (id ?? selectedDriveId)) ?? drives[0];
      if (!drive) {
        toast({ kind: 'warning', title: 'No drive selected', detail: 'Pick a drive first.' });
        return;
      }
      await scanPath(drive.path);
    },
    pickAndScanFolder: async () => {
      try {
        const path = await transport().pickFolder();
        if (path) await scanPath(path);
      } catch (error) {
        const message = errorToText(error);
        if (message.includes(NO_PICKER_TEXT)) dispatch({ type: 'path-dialog', open: true });
        else toast({ kind: 'error', title: 'Could not select a folder', detail: message });
      }
    },
    openPathDialog: () => dispatch({ type: 'path-dialog', open: true }),
    closePathDialog: () => dispatch({ type: 'path-dialog', open: false }),
    scanPath,
    cancelScan: async () => {
      const scanId = getState().scan.activeScanId;
      if (!scanId) return;
      dispatch({ type: 'scan-cancelling' });
      try {
        await transport().scanCancel(scanId);
      } catch (error) {
        toast({ kind: 'error', title: 'Could not cancel the scan', detail: errorToText(error) });
      }
    },
    clearScan: () => dispatch({ type: 'scan-reset' }),
    /** Back to the earlier result after a failed scan (the failure leaves it in place). */
    dismissScanError: () => dispatch({ type: 'scan-error-dismiss' }),
    setViewMode: (mode: VizMode) => dispatch({ type: 'viz-mode', mode }),
    focusPath: (path: string | null) => dispatch({ type: 'viz-focus', path }),
    selectNode,
    openListPath: (path: string | null) => dispatch({ type: 'viz-list-path', path }),
    setSearch: (search: string) => dispatch({ type: 'viz-search', search }),
    setSelectedPaths: (paths: string[]) => dispatch({ type: 'viz-selection', paths: uniquePaths(paths) }),
    clearSelection: () => dispatch({ type: 'viz-selection', paths: [] }),
    setSort: (key: SortKey, dir?: SortDir) => {
      const viz = getState().viz;
      const next = dir ?? (viz.sort === key && viz.sortDir === 'desc' ? 'asc' : 'desc');
      dispatch({ type: 'viz-sort', sort: key, dir: next });
    },
    runLargeFileQuery,
    selectDetails,
    explainPath: async (scanId: string, path: string) => transport().explainPath(scanId, arg(path)),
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
    copyName: (name: string) =>
      copyText(name, { kind: 'success', title: 'Name copied', detail: name, timeoutMs: 2500 }, { kind: 'warning', title: 'Could not copy name', detail: name }),
    loadPinnedLocations: async () => {
      try {
        dispatch({ type: 'pinned-locations', locations: await transport().listPinnedLocations() });
      } catch {
        // The pin list is a convenience; the sidebar simply shows none.
      }
    },
    togglePinnedLocation: async (path: string, name: string) => {
      try {
        const existing = getState().pinnedLocations.find((p) => p.path === path);
        let locations;
        if (existing) {
          locations = await transport().deletePinnedLocation(existing.id);
          toast({ kind: 'info', title: 'Location unpinned', detail: name, timeoutMs: 2500 });
        } else {
          locations = await transport().savePinnedLocation({ path, name });
          toast({ kind: 'success', title: 'Location pinned', detail: name, timeoutMs: 2500 });
        }
        dispatch({ type: 'pinned-locations', locations });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not update pinned location', detail: errorToText(error) });
      }
    },
    deletePinnedLocation: async (id: string) => {
      try {
        dispatch({ type: 'pinned-locations', locations: await transport().deletePinnedLocation(id) });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not remove pinned location', detail: errorToText(error) });
      }
    },
    runDuplicateScan: async (patch: Record<string, unknown> = {}) => {
      const scanId = getState().scan.result?.scanId;
      if (!scanId) {
        toast({ kind: 'info', title: 'Scan a drive first', detail: 'Duplicate detection works on scan results.' });
        return;
      }
      const options = {
        scanId, minBytes: 1024, maxBytes: 5368709120, algorithm: 'sha256',
        ...(getState().duplicates.options ?? {}), ...patch,
        excludePaths: getState().duplicates.excludePaths,
      };
      dispatch({ type: 'duplicates-options', options });
      dispatch({ type: 'duplicates-loading' });
      try {
        const reportId = await transport().findDuplicates(options);
        dispatch({ type: 'duplicates-started', reportId });
        await pollDuplicates(reportId);
      } catch (error) {
        dispatch({ type: 'duplicates-error', message: errorToText(error) });
      }
    },
    cancelDuplicateScan: async () => {
      const { currentReportId, cancelling } = getState().duplicates;
      if (!currentReportId || cancelling) return;
      dispatch({ type: 'duplicates-cancelling' });
      try {
        await transport().cancelDuplicates(currentReportId);
      } catch (error) {
        dispatch({ type: 'duplicates-error', message: errorToText(error) });
      }
    },
    verifyDuplicateFiles: async (a: string, b: string) => transport().verifyDuplicates(arg(a), arg(b)),
    toggleDuplicatePath: (path: string) => dispatch({ type: 'duplicates-toggle-path', path }),
    clearDuplicateSelection: () => dispatch({ type: 'duplicates-clear-selection' }),
    excludeDuplicatePath: (path: string, label?: string) => dispatch({ type: 'duplicates-exclude-add', path, label }),
    removeDuplicateExclusion: (path: string) => dispatch({ type: 'duplicates-exclude-remove', path }),
    updateSettings: async (patch: Partial<AppSettings>) => {
      const old = getState().settings;
      dispatch({ type: 'settings', settings: { ...(old ?? { theme: 'system', maxChildrenPerNode: 100, followLinks: false }), ...patch } });
      try {
        dispatch({ type: 'settings', settings: await transport().settingsUpdate(patch) });
      } catch (error) {
        if (old) dispatch({ type: 'settings', settings: old });
        toast({ kind: 'error', title: 'Could not save settings', detail: errorToText(error) });
      }
    },
    requestDeletion: (paths: string[], mode: 'recycle' | 'permanent' = 'recycle') => {
      if (paths.length) dispatch({ type: 'deletion-request', paths, mode });
    },
    cancelDeletion: () => dispatch({ type: 'deletion-done' }),
    confirmDeletion,
    loadFileTypes: async () => {
      const scanId = needsScan('The file-type breakdown works on scan results.');
      if (!scanId) return;
      dispatch({ type: 'analysis-loading', loading: true });
      try {
        dispatch({ type: 'analysis-file-types', report: await transport().fileTypeBreakdown({ scanId }) });
      } catch (error) {
        dispatch({ type: 'analysis-error', message: errorToText(error) });
      } finally {
        dispatch({ type: 'analysis-loading', loading: false });
      }
    },
    loadOldUnused: async () => {
      const scanId = needsScan('The old-and-unused view works on scan results.');
      if (!scanId) return;
      const { months, minSizeBytes } = getState().analysis;
      dispatch({ type: 'analysis-loading', loading: true });
      try {
        dispatch({ type: 'analysis-old-unused', report: await transport().oldUnusedFind({ scanId, months, minSizeBytes }) });
      } catch (error) {
        dispatch({ type: 'analysis-error', message: errorToText(error) });
      } finally {
        dispatch({ type: 'analysis-loading', loading: false });
      }
    },
    setOldUnusedWindow: (window: { months?: number; minSizeBytes?: number }) =>
      dispatch({ type: 'analysis-window', months: window.months, minSizeBytes: window.minSizeBytes }),
    scanEmptyFolders: async () => {
      const scanId = needsScan('Empty-folder cleanup works on scan results.');
      if (!scanId) return;
      dispatch({ type: 'cleanup-loading', loading: true });
      try {
        dispatch({ type: 'cleanup-empty', items: await transport().findEmptyFolders({ scanId }) });
      } catch (error) {
        dispatch({ type: 'cleanup-error', message: errorToText(error) });
      } finally {
        dispatch({ type: 'cleanup-loading', loading: false });
      }
    },
    setEmptyFolderSelection: (paths: string[]) => dispatch({ type: 'cleanup-selection', paths }),
    clearCleanup: () => {
      dispatch({ type: 'cleanup-empty', items: [] });
      dispatch({ type: 'cleanup-error', message: null });
    },
    /** Exports the finished scan, or the scan `scanId` when given (a scan history row). */
    exportScanCsv: async (exportType: string, fileName: string, success: ToastInput, scanId?: string) => {
      const id = scanId ?? getState().scan.result?.scanId;
      if (!id) return;
      try {
        const csv = await transport().exportScanCsv({ scanId: id, exportType });
        deps.download?.(fileName, csv, 'text/csv;charset=utf-8;');
        toast(success);
      } catch (error) {
        toast({ kind: 'error', title: 'Export failed', detail: errorToText(error) });
      }
    },
    /** "Compare with…": colours the workspace by growth since `scanId` (null stops comparing). */
    compareWith: async (scanId: string | null) => {
      if (!scanId) {
        dispatch({ type: 'viz-compare', compare: null });
        return;
      }
      try {
        const baseline = await transport().scanGet(scanId);
        if (!baseline) throw new Error('This scan is no longer stored.');
        dispatch({ type: 'viz-compare', compare: { scanId, startedAt: baseline.startedAt, tree: baseline.tree } });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not compare', detail: errorToText(error) });
      }
    },
    /** Opens a past scan (a history row with a snapshot) in the analyze workspace. */
    openPastScan: async (scanId: string) => {
      if (getState().scan.scanning) return;
      try {
        const result = await transport().scanGet(scanId);
        if (!result) {
          toast({ kind: 'error', title: 'Could not open the scan', detail: 'This scan is no longer stored.' });
          return;
        }
        dispatch({ type: 'scan-result', result });
        dispatch({ type: 'route', route: 'analyze' });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not open the scan', detail: errorToText(error) });
      }
    },
    /** Deletes every scan snapshot, then reloads the privacy report and the history rows. */
    deleteSnapshots: async () => {
      try {
        const { removed } = await transport().snapshotsDeleteAll();
        toast({ kind: 'success', title: 'Snapshots deleted', detail: `${removed} snapshot file${removed === 1 ? '' : 's'} removed.` });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not delete the snapshots', detail: errorToText(error) });
      }
      const [privacy, history] = await Promise.all([
        transport().privacyReport().catch(() => null),
        transport().scanList().catch(() => null),
      ]);
      if (privacy) dispatch({ type: 'privacy', report: privacy });
      if (history) dispatch({ type: 'scan-history', history });
    },
    toast,
    dismissToast,
    getSearchCapabilities: () => transport().searchCapabilities(),
    runSuperSearch: (query: Record<string, unknown>) => transport().superSearch(query),
    listSearchPresets: () => transport().searchPresetsList(),
    saveSearchPreset: (preset: SearchPreset) => transport().searchPresetsSave(preset),
    deleteSearchPreset: (id: string) => transport().searchPresetsDelete(id),
    /** Ends pending toast timers; called when the provider unmounts. */
    dispose: () => {
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    },
  };
}

export type Actions = ReturnType<typeof createActions>;
