// The one reducer. Action types form a closed union; a type outside it leaves the state as is.
import type {
  AppSettings, AppVersion, Drive, EmptyFolderItem, FileDetails, FileTypeReport, LargeFilePage, OldUnusedReport,
  PinnedLocation, PrivacyReport, QuickWinReport, ScanHistoryRow, ScanProgress, ScanResult, SortDir, SortKey, StorageBreakdown,
} from '../transport/types';
import { withLastKnownSpace } from '../components/UsageRing';
import {
  type AppState, type DuplicatesState, type RenameTarget, type Route, type Toast, type VizMode,
  initialDuplicates, initialScan, initialViz,
} from './state';

export type Action =
  | { type: 'ready'; transport: string }
  | { type: 'app-version'; version: AppVersion }
  | { type: 'route'; route: Route }
  | { type: 'drives'; drives: Drive[] }
  | { type: 'drives-error'; message: string }
  | { type: 'select-drive'; driveId: string | null }
  | { type: 'breakdown-loading' }
  | { type: 'breakdown-data'; report: StorageBreakdown }
  | { type: 'breakdown-error'; message: string }
  | { type: 'scan-start'; scanId: string; rootPath?: string }
  | { type: 'scan-progress'; progress: ScanProgress }
  | { type: 'scan-result'; result: ScanResult }
  | { type: 'scan-cancelling' }
  /** A cancelled scan ended: the earlier result, if any, stays shown and current. */
  | { type: 'scan-cancelled' }
  | { type: 'scan-reset' }
  | { type: 'scan-error-dismiss' }
  /** `start`: the failure is a refused scan_start, which never ends a scan already running. */
  | { type: 'scan-error'; message: string; start?: boolean }
  | { type: 'scan-history'; history: ScanHistoryRow[] }
  | { type: 'scan-refreshed'; result: ScanResult }
  | { type: 'viz-mode'; mode: VizMode }
  | { type: 'viz-focus'; path: string | null }
  | { type: 'viz-select'; path: string | null }
  | { type: 'viz-selection'; paths: string[] }
  | { type: 'viz-selection-prune'; paths: string[] }
  | { type: 'viz-sort'; sort: SortKey; dir: SortDir }
  | { type: 'viz-search'; search: string }
  | { type: 'viz-list-path'; path: string | null }
  | { type: 'viz-compare'; compare: AppState['viz']['compare'] }
  | { type: 'large-files-query'; query: Record<string, unknown> }
  | { type: 'large-files-loading' }
  | { type: 'large-files-page'; page: LargeFilePage }
  | { type: 'large-files-error'; message: string }
  | { type: 'duplicates-options'; options: Record<string, unknown> }
  | { type: 'duplicates-loading' }
  | { type: 'duplicates-started'; reportId: string }
  | { type: 'duplicates-cancelling' }
  | { type: 'duplicates-progress'; progress: DuplicatesState['progress'] }
  | { type: 'duplicates-report'; report: DuplicatesState['report'] }
  | { type: 'duplicates-error'; message: string }
  | { type: 'duplicates-toggle-path'; path: string }
  | { type: 'duplicates-clear-selection' }
  | { type: 'duplicates-exclude-add'; path: string; label?: string }
  | { type: 'duplicates-exclude-remove'; path: string }
  | { type: 'details-path'; path: string | null }
  | { type: 'details-loading' }
  | { type: 'details-data'; data: FileDetails }
  | { type: 'details-error'; message: string }
  | { type: 'deletion-request'; paths: string[]; mode: 'recycle' | 'permanent' }
  | { type: 'deletion-working'; working: boolean }
  | { type: 'deletion-done' }
  | { type: 'analysis-loading'; loading: boolean }
  | { type: 'analysis-file-types'; report: FileTypeReport }
  | { type: 'analysis-old-unused'; report: OldUnusedReport }
  | { type: 'analysis-error'; message: string | null }
  | { type: 'analysis-window'; months?: number; minSizeBytes?: number }
  | { type: 'cleanup-loading'; loading: boolean }
  | { type: 'cleanup-empty'; items: EmptyFolderItem[] }
  | { type: 'cleanup-error'; message: string | null }
  | { type: 'cleanup-selection'; paths: string[] }
  | { type: 'quick-wins'; scanId: string; report: QuickWinReport | null; error: string | null }
  | { type: 'rename-target'; target: RenameTarget | null }
  | { type: 'rename-applied' }
  | { type: 'settings'; settings: AppSettings | null }
  | { type: 'privacy'; report: PrivacyReport }
  | { type: 'pinned-locations'; locations: PinnedLocation[] }
  | { type: 'toast-push'; toast: Toast }
  | { type: 'toast-dismiss'; id: string }
  | { type: 'path-dialog'; open: boolean };

export type ActionType = Action['type'];

export function reducer(state: AppState, action: Action): AppState {
  switch (action.type) {
    case 'ready':
      return { ...state, ready: true };
    case 'app-version':
      return { ...state, appVersion: action.version };
    case 'route':
      return { ...state, route: action.route };
    case 'drives':
      // A probe that timed out under load answers no space: the last known figures stay.
      return { ...state, drives: withLastKnownSpace(action.drives, state.drives), drivesError: null };
    case 'drives-error':
      return { ...state, drivesError: action.message };
    case 'select-drive':
      return { ...state, selectedDriveId: action.driveId };
    case 'breakdown-loading':
      return { ...state, breakdown: { ...state.breakdown, loading: true, error: null } };
    case 'breakdown-data':
      return { ...state, breakdown: { report: action.report, loading: false, error: null } };
    case 'breakdown-error':
      return { ...state, breakdown: { ...state.breakdown, loading: false, error: action.message } };
    case 'scan-start':
      return {
        ...state,
        scan: {
          ...state.scan, scanning: true, cancelling: false, activeScanId: action.scanId, progress: null, error: null,
          rootPath: action.rootPath ?? null,
        },
      };
    case 'scan-progress':
      if (action.progress.scanId !== state.scan.activeScanId) return state;
      return { ...state, scan: { ...state.scan, progress: action.progress } };
    case 'scan-result':
      return {
        ...state,
        renameTarget: null,
        route: state.route === 'home' ? 'analyze' : state.route,
        scan: {
          ...state.scan, scanning: false, cancelling: false, result: action.result, progress: null,
          activeScanId: action.result.scanId,
        },
        viz: {
          ...state.viz, focusPath: action.result.rootPath, listPath: action.result.rootPath,
          selectedPath: null, selectedPaths: [],
        },
        duplicates: { ...state.duplicates, report: null, options: null, selectedPaths: [] },
        // Reports of the earlier scan would name paths of a scan no longer held.
        analysis: { ...state.analysis, fileTypes: null, oldUnused: null, error: null },
        cleanup: { ...state.cleanup, empty: null, error: null, selected: [] },
      };
    case 'scan-cancelling':
      return { ...state, scan: { ...state.scan, cancelling: true } };
    case 'scan-cancelled':
      return {
        ...state,
        scan: {
          ...state.scan, scanning: false, cancelling: false, progress: null, error: null,
          activeScanId: state.scan.result?.scanId ?? null,
        },
      };
    case 'scan-reset':
      return {
        ...state,
        renameTarget: null,
        scan: { ...initialScan, history: state.scan.history },
        viz: { ...initialViz, mode: state.viz.mode },
        quickWins: { scanId: null, report: null, error: null },
      };
    case 'scan-error':
      if (action.start && state.scan.scanning) return state;
      // The earlier result stays, and with it the scan id its item actions name.
      return {
        ...state,
        scan: {
          ...state.scan, scanning: false, cancelling: false, error: action.message, progress: null,
          activeScanId: state.scan.result?.scanId ?? state.scan.activeScanId,
        },
      };
    case 'scan-error-dismiss':
      return { ...state, scan: { ...state.scan, error: null } };
    case 'scan-history':
      return { ...state, scan: { ...state.scan, history: action.history } };
    case 'scan-refreshed':
      return { ...state, scan: { ...state.scan, result: action.result } };
    case 'quick-wins':
      // An answer for a scan no longer shown is dropped.
      if (action.scanId !== state.scan.result?.scanId) return state;
      return { ...state, quickWins: { scanId: action.scanId, report: action.report, error: action.error } };
    case 'viz-mode':
      return { ...state, viz: { ...state.viz, mode: action.mode, selectedPaths: [] } };
    case 'viz-focus':
      return {
        ...state,
        viz: { ...state.viz, focusPath: action.path, listPath: action.path, selectedPath: null, selectedPaths: [] },
      };
    case 'viz-compare':
      return { ...state, viz: { ...state.viz, compare: action.compare } };
    case 'viz-select':
      return { ...state, viz: { ...state.viz, selectedPath: action.path } };
    case 'viz-selection':
      return { ...state, viz: { ...state.viz, selectedPaths: action.paths } };
    case 'viz-selection-prune': {
      const drop = new Set(action.paths);
      return { ...state, viz: { ...state.viz, selectedPaths: state.viz.selectedPaths.filter((p) => !drop.has(p)) } };
    }
    case 'viz-sort':
      return { ...state, viz: { ...state.viz, sort: action.sort, sortDir: action.dir } };
    case 'viz-search':
      return { ...state, viz: { ...state.viz, search: action.search } };
    case 'viz-list-path':
      return { ...state, viz: { ...state.viz, listPath: action.path } };
    case 'large-files-query':
      return { ...state, largeFiles: { ...state.largeFiles, query: action.query, error: null } };
    case 'large-files-loading':
      return { ...state, largeFiles: { ...state.largeFiles, loading: true, error: null } };
    case 'large-files-page':
      return { ...state, largeFiles: { ...state.largeFiles, loading: false, page: action.page } };
    case 'large-files-error':
      return { ...state, largeFiles: { ...state.largeFiles, loading: false, error: action.message } };
    case 'duplicates-options':
      return { ...state, duplicates: { ...state.duplicates, options: action.options, error: null } };
    case 'duplicates-loading':
      return {
        ...state,
        duplicates: { ...state.duplicates, loading: true, cancelling: false, currentReportId: null, error: null, report: null, progress: null },
      };
    case 'duplicates-started':
      return { ...state, duplicates: { ...state.duplicates, currentReportId: action.reportId } };
    case 'duplicates-cancelling':
      return { ...state, duplicates: { ...state.duplicates, cancelling: true } };
    case 'duplicates-progress':
      return { ...state, duplicates: { ...state.duplicates, progress: action.progress } };
    case 'duplicates-report':
      return {
        ...state,
        duplicates: { ...state.duplicates, loading: false, cancelling: false, currentReportId: null, report: action.report, progress: null },
      };
    case 'duplicates-error':
      return {
        ...state,
        duplicates: { ...state.duplicates, loading: false, cancelling: false, currentReportId: null, error: action.message },
      };
    case 'duplicates-toggle-path': {
      const sel = state.duplicates.selectedPaths;
      const next = sel.includes(action.path) ? sel.filter((p) => p !== action.path) : [...sel, action.path];
      return { ...state, duplicates: { ...state.duplicates, selectedPaths: next } };
    }
    case 'duplicates-clear-selection':
      return { ...state, duplicates: { ...state.duplicates, selectedPaths: [] } };
    case 'duplicates-exclude-add': {
      const d = state.duplicates;
      return {
        ...state,
        duplicates: {
          ...d,
          excludePaths: d.excludePaths.includes(action.path) ? d.excludePaths : [...d.excludePaths, action.path],
          excludeLabels: { ...d.excludeLabels, [action.path]: action.label ?? action.path },
        },
      };
    }
    case 'duplicates-exclude-remove':
      return {
        ...state,
        duplicates: { ...state.duplicates, excludePaths: state.duplicates.excludePaths.filter((p) => p !== action.path) },
      };
    case 'details-path':
      return { ...state, details: { ...state.details, path: action.path, data: null, error: null } };
    case 'details-loading':
      return { ...state, details: { ...state.details, loading: true } };
    case 'details-data':
      return { ...state, details: { ...state.details, loading: false, data: action.data } };
    case 'details-error':
      return { ...state, details: { ...state.details, loading: false, error: action.message } };
    case 'deletion-request':
      return { ...state, deletion: { paths: action.paths, working: false, mode: action.mode } };
    case 'deletion-working':
      return { ...state, deletion: { ...state.deletion, working: action.working } };
    case 'deletion-done':
      return { ...state, deletion: { ...state.deletion, paths: null, working: false } };
    case 'analysis-loading':
      return { ...state, analysis: { ...state.analysis, loading: action.loading } };
    case 'analysis-file-types':
      return { ...state, analysis: { ...state.analysis, fileTypes: action.report, loading: false, error: null } };
    case 'analysis-old-unused':
      return { ...state, analysis: { ...state.analysis, oldUnused: action.report, loading: false, error: null } };
    case 'analysis-error':
      return { ...state, analysis: { ...state.analysis, loading: false, error: action.message } };
    case 'analysis-window':
      return {
        ...state,
        analysis: {
          ...state.analysis,
          months: action.months ?? state.analysis.months,
          minSizeBytes: action.minSizeBytes ?? state.analysis.minSizeBytes,
          oldUnused: null,
        },
      };
    case 'cleanup-loading':
      return { ...state, cleanup: { ...state.cleanup, loading: action.loading } };
    case 'cleanup-empty':
      return { ...state, cleanup: { empty: action.items, loading: false, error: null, selected: [] } };
    case 'cleanup-error':
      return { ...state, cleanup: { ...state.cleanup, loading: false, error: action.message } };
    case 'cleanup-selection':
      return { ...state, cleanup: { ...state.cleanup, selected: action.paths } };
    case 'rename-target':
      return { ...state, renameTarget: action.target };
    case 'rename-applied':
      return {
        ...state,
        duplicates: { ...state.duplicates, report: null, selectedPaths: [] },
        analysis: { ...state.analysis, fileTypes: null, oldUnused: null },
        cleanup: { ...state.cleanup, empty: null, selected: [] },
        largeFiles: { ...state.largeFiles, page: null },
      };
    case 'settings':
      return { ...state, settings: action.settings };
    case 'privacy':
      return { ...state, privacy: action.report };
    case 'pinned-locations':
      return { ...state, pinnedLocations: action.locations };
    case 'toast-push':
      return { ...state, toasts: [...state.toasts.slice(-4), action.toast] };
    case 'toast-dismiss':
      return { ...state, toasts: state.toasts.filter((t) => t.id !== action.id) };
    case 'path-dialog':
      return { ...state, pathDialogOpen: action.open };
    default:
      return state;
  }
}

export { initialDuplicates };
