// The only code that knows command names and the event stream. Calls go to the core's
// loopback bridge: POST /api/invoke/<command> with the session token; events arrive over SSE.
import { keepExactIntegers } from '../format/exact';
import { keyLossyNodes } from '../format/itemKeys';
import { CommandError, NOT_IMPLEMENTED_TEXT, NO_DESKTOP_TEXT } from './errors';
import type {
  AppSettings, AppVersion, ChildrenPage, ChildrenQuery, DeleteItemsRequest, DeleteResult, Drive, DuplicateProgress,
  DeletionHistoryEntry, DuplicateReport, EmptyFolderItem, FileDetails, FileTypeReport, LargeFilePage, OldUnusedReport, PathExplanation,
  PermanentDeleteRequest, PinnedLocation, PrivacyReport, QuickWinReport, RenameRequest, RenameResult, ScanComparison,
  ScanHistoryRow, ScanOptions, ScanProgress, ScanResult, SearchCapabilities, SearchPreset, SearchResult,
  StorageBreakdown, UserStorageReport, VerifyResult,
} from './types';

export type Unsubscribe = () => void;
type Args = Record<string, unknown>;

export interface Transport {
  readonly kind: string;
  invoke<T>(command: string, args?: Args): Promise<T>;
  listDrives(): Promise<Drive[]>;
  storageBreakdown(driveId: string): Promise<StorageBreakdown>;
  scanStart(options: ScanOptions): Promise<string>;
  scanCancel(scanId: string): Promise<null>;
  scanGet(scanId: string): Promise<ScanResult | null>;
  scanList(): Promise<ScanHistoryRow[]>;
  /** Reads an export file (ncdu or gdu JSON, plain or zstd) as a new scan; answers its id. */
  scanImport(path: string): Promise<string>;
  scanChildren(query: ChildrenQuery): Promise<ChildrenPage>;
  scanDelete(scanId: string): Promise<null>;
  userStorageReport(scanId: string): Promise<UserStorageReport>;
  compareScans(baselineScanId: string, currentScanId: string): Promise<ScanComparison>;
  quickWins(scanId: string): Promise<QuickWinReport>;
  listLargeFiles(query: Args): Promise<LargeFilePage>;
  fileDetails(path: string): Promise<FileDetails>;
  explainPath(scanId: string, path: string): Promise<PathExplanation>;
  fileTypeBreakdown(query: Args): Promise<FileTypeReport>;
  oldUnusedFind(query: Args): Promise<OldUnusedReport>;
  findEmptyFolders(query: Args): Promise<EmptyFolderItem[]>;
  findDuplicates(options: Args): Promise<string>;
  cancelDuplicates(reportId: string): Promise<null>;
  duplicatesGet(reportId: string): Promise<DuplicateReport | null>;
  verifyDuplicates(pathA: string, pathB: string): Promise<VerifyResult>;
  settingsGet(): Promise<AppSettings>;
  settingsUpdate(patch: Partial<AppSettings>): Promise<AppSettings>;
  privacyReport(): Promise<PrivacyReport>;
  snapshotsDeleteAll(): Promise<{ removed: number }>;
  appVersion(): Promise<AppVersion>;
  listPinnedLocations(): Promise<PinnedLocation[]>;
  savePinnedLocation(location: { path: string; name: string }): Promise<PinnedLocation[]>;
  deletePinnedLocation(id: string): Promise<PinnedLocation[]>;
  renamePath(req: RenameRequest): Promise<RenameResult>;
  clipboardSetFiles(req: { scanId: string; paths: string[]; mode: 'cut' | 'copy' }): Promise<null>;
  openTerminalHere(req: { scanId: string; path: string }): Promise<null>;
  showProperties(req: { scanId: string; path: string }): Promise<null>;
  revealInExplorer(path: string): Promise<null>;
  openPath(path: string): Promise<null>;
  openContainingFolder(path: string): Promise<null>;
  exportScanCsv(request: Args): Promise<string>;
  /** A one-time link that streams the export to a file (valid for a minute, one download). */
  exportScanCsvLink(request: Args): Promise<{url: string}>;
  deleteItems(request: DeleteItemsRequest): Promise<DeleteResult>;
  deleteItemsPermanent(request: PermanentDeleteRequest): Promise<DeleteResult>;
  deletionHistoryList(result: string | null, limit: number): Promise<DeletionHistoryEntry[]>;
  deletionHistoryClear(): Promise<null>;
  searchCapabilities(): Promise<SearchCapabilities>;
  superSearch(query: Args): Promise<SearchResult>;
  searchPresetsList(): Promise<SearchPreset[]>;
  searchPresetsSave(preset: SearchPreset): Promise<SearchPreset[]>;
  searchPresetsDelete(id: string): Promise<SearchPreset[]>;
  pickFolder(): Promise<string | null>;
  onScanProgress(callback: (progress: ScanProgress) => void): Unsubscribe;
  onDuplicateProgress(callback: (progress: DuplicateProgress) => void): Unsubscribe;
  recycleBinRestore(): Promise<never>;
  junkScan(): Promise<never>;
}

/** Builds every command method over one `invoke` and one event subscription function. */
export function commandMethods(
  invoke: <T>(command: string, args?: Args) => Promise<T>,
  subscribe: (event: string, callback: (payload: unknown) => void) => Unsubscribe,
  kind: string,
): Transport {
  const notImplemented = () => Promise.reject(new Error(NOT_IMPLEMENTED_TEXT));
  return {
    kind,
    invoke,
    listDrives: () => invoke('list_drives'),
    storageBreakdown: (driveId) => invoke('storage_breakdown', {driveId}),
    scanStart: (options) => invoke('scan_start', {options}),
    scanCancel: (scanId) => invoke('scan_cancel', {scanId}),
    // Nodes with a lossy path are keyed by their reference as they arrive (format/itemKeys).
    scanGet: (scanId) => invoke<ScanResult|null>('scan_get', {scanId}).then((r) => {
      // The root keeps its text: it is the text the scan was started with, byte for byte.
      for (const child of r?.tree?.children ?? []) keyLossyNodes(child);
      return r;
    }),
    scanList: () => invoke('scan_list'),
    scanImport: (path) => invoke<string>('scan_import', {path}),
    scanChildren: (query) => invoke<ChildrenPage>('scan_children', {query}).then((page) => {
      for (const item of page?.items ?? []) keyLossyNodes(item);
      return page;
    }),
    scanDelete: (scanId) => invoke('scan_delete', {scanId}),
    userStorageReport: (scanId) => invoke('user_storage_report', {scanId}),
    compareScans: (baselineScanId, currentScanId) => invoke('compare_scans', {baselineScanId, currentScanId}),
    quickWins: (scanId) => invoke('quick_wins', {scanId}),
    listLargeFiles: (query) => invoke('list_large_files', {query}),
    fileDetails: (path) => invoke('file_details', {path}),
    explainPath: (scanId, path) => invoke('explain_path', {scanId, path}),
    fileTypeBreakdown: (query) => invoke('file_type_breakdown', {query}),
    oldUnusedFind: (query) => invoke('old_unused_find', {query}),
    findEmptyFolders: (query) => invoke('empty_folders_find', {query}),
    findDuplicates: (options) => invoke('find_duplicates', {options}),
    cancelDuplicates: (reportId) => invoke('duplicates_cancel', {reportId}),
    duplicatesGet: (reportId) => invoke('duplicates_get', {reportId}),
    verifyDuplicates: (pathA, pathB) => invoke('verify_duplicates', {pathA, pathB}),
    settingsGet: () => invoke('settings_get'),
    settingsUpdate: (patch) => invoke('settings_update', {patch}),
    privacyReport: () => invoke('privacy_report'),
    snapshotsDeleteAll: () => invoke('snapshots_delete_all'),
    appVersion: () => invoke('app_version'),
    listPinnedLocations: () => invoke('pinned_locations_list'),
    savePinnedLocation: (location) => invoke('pinned_locations_save', {location}),
    deletePinnedLocation: (id) => invoke('pinned_locations_delete', {id}),
    renamePath: ({scanId, path, newName}) => invoke('rename_path', {scanId, path, newName}),
    clipboardSetFiles: ({scanId, paths, mode}) => invoke('clipboard_set_files', {scanId, paths, mode}),
    openTerminalHere: ({scanId, path}) => invoke('open_terminal_here', {scanId, path}),
    showProperties: ({scanId, path}) => invoke('show_properties', {scanId, path}),
    revealInExplorer: (path) => invoke('reveal_in_explorer', {path}),
    openPath: (path) => invoke('open_path', {path}),
    openContainingFolder: (path) => invoke('open_containing_folder', {path}),
    exportScanCsv: (request) => invoke('export_scan_csv', {request}),
    exportScanCsvLink: (request) => invoke('export_scan_csv_link', {request}),
    deleteItems: (request) => invoke('delete_items', {request}),
    deleteItemsPermanent: (request) => invoke('delete_items_permanent', {request}),
    deletionHistoryList: (result, limit) => invoke('deletion_history_list', {result, limit}),
    deletionHistoryClear: () => invoke('deletion_history_clear'),
    searchCapabilities: () => invoke('search_capabilities'),
    superSearch: (query) => invoke('super_search', {query}),
    searchPresetsList: () => invoke('search_presets_list'),
    searchPresetsSave: (preset) => invoke('search_presets_save', {preset}),
    searchPresetsDelete: (id) => invoke('search_presets_delete', {id}),
    pickFolder: () => invoke<string|null>('pick_folder'),
    onScanProgress: (callback) => subscribe('scan://progress', (p) => callback(p as ScanProgress)),
    onDuplicateProgress: (callback) => subscribe('duplicates://progress', (p) => callback(p as DuplicateProgress)),
    recycleBinRestore: notImplemented,
    junkScan: notImplemented,
  };
}

const TOKEN_KEY = 'varnolt.token';

/**
 * Takes the session token from the address fragment (#token=...), keeps it in sessionStorage so a
 * reload still works, and removes it from the address bar. Null when the page was not opened by
 * the desktop app.
 */
export function takeSessionToken(win: Window = window): string | null {
  const match = /(?:^#|&)token=([^&]+)/.exec(win.location.hash);
  if (match) {
    const token = decodeURIComponent(match[1]);
    try {
      win.sessionStorage.setItem(TOKEN_KEY, token);
    } catch {
      // Storage may be disabled; the token still works for this page's life.
    }
    const clean = win.location.pathname + win.location.search;
    win.history.replaceState(win.history.state, '', clean);
    return token;
  }
  try {
    return win.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

function statusText(command: string, status: number, body: string): string {
  if (status === 401) return `The desktop app refused the request for ${command} (not authorised). Reopen Varnolt from the desktop app.`;
  if (status === 403) return `The desktop app refused the request for ${command} (forbidden origin).`;
  if (status === 413) return `The request for ${command} was too large for the desktop app.`;
  const detail = body.trim() ? `: ${body.trim().slice(0, 200)}` : '';
  return `The desktop app answered ${command} with HTTP status ${status}${detail}`;
}

export function createHttpTransport(token: string, fetchImpl: typeof fetch = fetch.bind(globalThis)): Transport {
  const invoke = async <T>(command: string, args: Args = {}): Promise<T> => {
    let response: Response;
    try {
      response = await fetchImpl(`/api/invoke/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
    } catch (error) {
      throw new CommandError(
        `Could not reach the Varnolt core for ${command}: ${error instanceof Error ? error.message : String(error)}`,
        command,
      );
    }
    const body = await response.text();
    if (response.status === 200) {
      if (body.trim() === '') return null as T;
      try {
        return JSON.parse(body, keepExactIntegers) as T;
      } catch {
        throw new CommandError(`The desktop app sent an unreadable answer for ${command}.`, command);
      }
    }
    if (response.status === 400) {
      let text: unknown;
      try {
        text = JSON.parse(body);
      } catch {
        text = body;
      }
      throw new CommandError(typeof text === 'string' ? text : body, command);
    }
    throw new CommandError(statusText(command, response.status, body), command);
  };

  let source: EventSource | null = null;
  const subscribe = (event: string, callback: (payload: unknown) => void): Unsubscribe => {
    source ??= new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
    const listener = (e: Event) => {
      try {
        callback(JSON.parse((e as MessageEvent<string>).data));
      } catch {
        // A payload that cannot be read is dropped, like an undelivered event.
      }
    };
    source.addEventListener(event, listener);
    return () => source?.removeEventListener(event, listener);
  };

  return commandMethods(invoke, subscribe, 'http');
}

let cached: Transport | null = null;

/** The page's transport, created once; fails with the "run inside the desktop app" text without a token. */
export function getTransport(): Transport {
  if (cached) return cached;
  const token = takeSessionToken();
  if (!token) throw new Error(NO_DESKTOP_TEXT);
  cached = createHttpTransport(token);
  return cached;
}
