// Scans: start (from a drive, a picked or typed folder, a history row), cancel, clear, the
// storage breakdown of the drives, reopening a stored scan and comparing with one.
import { errorToText, NO_PICKER_TEXT } from '../../transport/errors';
import type { ToastInput } from '../state';
import type { ActionContext } from './context';

export function scanActions({ deps, getState, dispatch, transport, toast }: ActionContext) {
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
      dispatch({ type: 'scan-start', scanId, rootPath: path });
      dispatch({ type: 'route', route: 'analyze' });
    } catch (error) {
      const message = errorToText(error);
      dispatch({ type: 'scan-error', message, start: true });
      toast({ kind: 'error', title: 'Could not start the scan', detail: message });
    } finally {
      starting = false;
    }
  };

  return {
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
    /** Scans `path` again (the shown result's root, or a failed scan's); the selected drive without one. */
    rescan: async (path: string | null | undefined) => {
      if (path) await scanPath(path);
      else {
        const { drives, selectedDriveId } = getState();
        const drive = drives.find((d) => d.id === selectedDriveId) ?? drives[0];
        if (drive) await scanPath(drive.path);
        else toast({ kind: 'warning', title: 'No drive selected', detail: 'Pick a drive first.' });
      }
    },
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
    /** Reads an export file as a new scan (added to the history) and opens it; false when refused. */
    openSavedScan: async (path: string) => {
      if (getState().scan.scanning || !path.trim()) return false;
      try {
        const scanId = await transport().scanImport(path.trim());
        const history = await transport().scanList().catch(() => null);
        if (history) dispatch({ type: 'scan-history', history });
        const result = await transport().scanGet(scanId);
        if (result) {
          dispatch({ type: 'scan-result', result });
          dispatch({ type: 'route', route: 'analyze' });
        }
        return true;
      } catch (error) {
        toast({ kind: 'error', title: 'Could not open the saved scan', detail: errorToText(error) });
        return false;
      }
    },
    /** Exports the finished scan, or the scan `scanId` when given (a scan history row). */
    exportScanCsv: async (exportType: string, fileName: string, success: ToastInput, scanId?: string) => {
      const id = scanId ?? getState().scan.result?.scanId;
      if (!id) return;
      try {
        // The core streams the text to the file: an export of millions of files never
        // passes through the page's memory.
        const {url} = await transport().exportScanCsvLink({scanId: id, exportType});
        deps.downloadLink?.(fileName, url);
        toast(success);
      } catch (error) {
        toast({ kind: 'error', title: 'Export failed', detail: errorToText(error) });
      }
    },
  };
}
