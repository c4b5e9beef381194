// The application state: one immutable object, changed only by the reducer.
import type {
  AppSettings, AppVersion, Drive, DuplicateProgress, DuplicateReport, EmptyFolderItem, FileDetails, FileTypeReport,
  LargeFilePage, OldUnusedReport, PinnedLocation, PrivacyReport, QuickWinReport, ScanHistoryRow, ScanNode, ScanProgress, ScanResult,
  SortDir, SortKey, StorageBreakdown,
} from '../transport/types';

export type Route =
  | 'home' | 'analyze' | 'large-files' | 'super-search' | 'duplicates' | 'file-types'
  | 'old-unused' | 'cleanup' | 'history' | 'deletion-history' | 'settings' | 'privacy';

export type VizMode = 'sunburst' | 'treemap' | 'list';
export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface Toast {
  id: string;
  kind: ToastKind;
  title: string;
  detail?: string;
  timeoutMs: number;
  action?: { label: string; run: () => void };
}

export type ToastInput = Omit<Toast, 'id' | 'timeoutMs'> & { timeoutMs?: number };

export interface RenameTarget {
  scanId: string;
  path: string;
  name: string;
  kind: 'file' | 'folder';
}

export interface DuplicatesState {
  options: Record<string, unknown> | null;
  report: DuplicateReport | null;
  progress: DuplicateProgress | null;
  loading: boolean;
  cancelling: boolean;
  currentReportId: string | null;
  error: string | null;
  selectedPaths: string[];
  excludePaths: string[];
  excludeLabels: Record<string, string>;
}

export interface AppState {
  route: Route;
  ready: boolean;
  appVersion: AppVersion | null;
  drives: Drive[];
  selectedDriveId: string | null;
  drivesError: string | null;
  breakdown: { report: StorageBreakdown | null; loading: boolean; error: string | null };
  scan: {
    scanning: boolean;
    activeScanId: string | null;
    progress: ScanProgress | null;
    result: ScanResult | null;
    history: ScanHistoryRow[];
    error: string | null;
    cancelling: boolean;
    /** The root of the scan started last (running, failed or cancelled); "Try again" scans it. */
    rootPath: string | null;
  };
  viz: {
    mode: VizMode;
    focusPath: string | null;
    selectedPath: string | null;
    selectedPaths: string[];
    sort: SortKey;
    sortDir: SortDir;
    search: string;
    listPath: string | null;
    /** "Compare with…": the baseline scan's id and tree, or null when not comparing. */
    compare: { scanId: string; startedAt: number; tree: ScanNode } | null;
  };
  largeFiles: { query: Record<string, unknown> | null; page: LargeFilePage | null; loading: boolean; error: string | null };
  duplicates: DuplicatesState;
  details: { path: string | null; data: FileDetails | null; loading: boolean; error: string | null };
  deletion: { paths: string[] | null; working: boolean; mode: 'recycle' | 'permanent' };
  analysis: { fileTypes: FileTypeReport | null; oldUnused: OldUnusedReport | null; loading: boolean; error: string | null; months: number; minSizeBytes: number };
  cleanup: { empty: EmptyFolderItem[] | null; loading: boolean; error: string | null; selected: string[] };
  /** The quick_wins answer for the shown scan (refreshed with every new or refreshed result). */
  quickWins: { scanId: string | null; report: QuickWinReport | null; error: string | null };
  renameTarget: RenameTarget | null;
  settings: AppSettings | null;
  privacy: PrivacyReport | null;
  pinnedLocations: PinnedLocation[];
  toasts: Toast[];
  /** The page's own "type a folder path" dialog, used when no native picker exists. */
  pathDialogOpen: boolean;
}

export const initialScan: AppState['scan'] = {
  scanning: false, activeScanId: null, progress: null, result: null, history: [], error: null, cancelling: false,
  rootPath: null,
};

export const initialViz: AppState['viz'] = {
  mode: 'sunburst', focusPath: null, selectedPath: null, selectedPaths: [], sort: 'size', sortDir: 'desc', search: '', listPath: null,
  compare: null,
};

export const initialDuplicates: DuplicatesState = {
  options: null, report: null, progress: null, loading: false, cancelling: false, currentReportId: null,
  error: null, selectedPaths: [], excludePaths: [], excludeLabels: {},
};

export const initialState: AppState = {
  route: 'home',
  ready: false,
  appVersion: null,
  drives: [],
  selectedDriveId: null,
  drivesError: null,
  breakdown: { report: null, loading: false, error: null },
  scan: initialScan,
  viz: initialViz,
  largeFiles: { query: null, page: null, loading: false, error: null },
  duplicates: initialDuplicates,
  details: { path: null, data: null, loading: false, error: null },
  deletion: { paths: null, working: false, mode: 'recycle' },
  analysis: { fileTypes: null, oldUnused: null, loading: false, error: null, months: 12, minSizeBytes: 0 },
  cleanup: { empty: null, loading: false, error: null, selected: [] },
  quickWins: { scanId: null, report: null, error: null },
  renameTarget: null,
  settings: null,
  privacy: null,
  pinnedLocations: [],
  toasts: [],
  pathDialogOpen: false,
};
