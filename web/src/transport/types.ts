// Records exchanged with the core. Only the fields the front end reads are typed strictly;
// everything else is kept as the core sends it.

export type NodeKind = 'file' | 'folder';

export interface ScanNode {
  id: string;
  path: string;
  displayPath?: string | null;
  name: string;
  kind: NodeKind;
  category: string;
  extension: string | null;
  sizeBytes: number;
  diskSizeBytes: number | null;
  fileCount: number;
  folderCount: number;
  modifiedAt: number | null;
  createdAt: number | null;
  children: ScanNode[];
  synthetic: boolean;
  accessDenied: boolean;
  isSymlink?: boolean;
  isJunction?: boolean;
  isCloudPlaceholder?: boolean;
  cloudStatus?: string;
}

export type ScanStatus = 'complete' | 'partial' | 'cancelled' | 'error';

export interface ScanError {
  path: string;
  kind: string;
  message: string;
  displayPath?: string | null;
}

export interface ScanResult {
  scanId: string;
  rootPath: string;
  rootName: string;
  startedAt: number;
  finishedAt: number | null;
  status: ScanStatus;
  tree: ScanNode;
  totalBytes: number;
  diskTotalBytes: number | null;
  fileCount: number;
  folderCount: number;
  errors: ScanError[];
  truncated: boolean;
  prunedNodes: number;
  durationMs: number | null;
  expectedBytes: number | null;
  /** Reopened from its stored snapshot: a past view, refused by deletion and rename. */
  fromSnapshot?: boolean;
  /** Why the snapshot of this scan could not be saved (null when it was). */
  snapshotError?: string | null;
  /** The export file this scan was imported from (null for a scan of a folder). */
  importedFrom?: string | null;
}

export interface ScanProgress {
  scanId: string;
  status: string;
  truncated: boolean;
  phase: string;
  entriesScanned: number;
  filesScanned: number;
  foldersScanned: number;
  bytesAnalyzed: number;
  errors: number;
  currentPath: string;
  currentPathDisplay?: string | null;
  elapsedMs: number;
  etaMs: number | null;
  percent: number | null;
}

export interface ScanHistoryRow {
  scanId: string;
  rootPath: string;
  rootPathDisplay?: string | null;
  rootName: string;
  startedAt: number;
  finishedAt: number | null;
  durationMs: number | null;
  status: string;
  totalBytes: number;
  fileCount: number;
  folderCount: number;
  errorCount: number;
  truncated: boolean;
  driveId: string | null;
  persisted: boolean;
  /** A snapshot of this scan is stored, so it can be reopened and compared. */
  hasSnapshot?: boolean;
}

export interface ScanOptions {
  rootPath: string;
  followLinks?: boolean;
  maxChildrenPerNode?: number;
  maxDepth?: number;
  includeHidden?: boolean;
  maxEntries?: number;
}

export type SortKey = 'name' | 'size' | 'count' | 'modified';
export type SortDir = 'asc' | 'desc';

export interface ChildrenQuery {
  scanId: string;
  path: string;
  offset: number;
  limit: number;
  search?: string | null;
  sort?: SortKey;
  sortDir?: SortDir;
}

export interface ChildrenPage {
  path: string;
  offset: number;
  limit: number;
  total: number;
  items: ScanNode[];
}

export interface Drive {
  id: string;
  name: string;
  path: string;
  kind: string;
  totalBytes: number;
  freeBytes: number;
  usedBytes: number;
  fileSystem: string;
  isSystemDrive: boolean;
  isReadOnly?: boolean;
  isDisconnected: boolean;
  /** Page only: the space figures are the last ones known (the latest probe gave none). */
  spaceLastKnown?: boolean;
}

export interface BreakdownItem {
  id: string;
  name: string;
  category?: string;
  sizeBytes: number | null;
  itemCount: number | null;
  status: string;
  path?: string | null;
  description: string;
  actionableExplanation: string;
  isSystemProtected: boolean;
}

export interface StorageBreakdown {
  driveId?: string;
  drivePath?: string;
  measuredAt: number;
  totalDriveBytes?: number;
  freeDriveBytes?: number;
  items: BreakdownItem[];
  notes?: string[];
}

export interface AppSettings {
  theme: 'system' | 'light' | 'dark';
  maxChildrenPerNode: number;
  followLinks: boolean;
  snapshotsEnabled?: boolean;
  snapshotLimitMiB?: number;
}

export interface AppVersion {
  version: string;
  identifier: string;
  platform: string;
  arch: string;
}

export interface PrivacyReport {
  localStorage: string[];
  networkActivity: string[];
  dataDir: string;
  databasePath: string;
  /** The folder of the scan snapshots, with how many files and bytes it holds. */
  snapshotsDir?: string;
  snapshotCount?: number;
  snapshotBytes?: number;
}

export interface PinnedLocation {
  id: string;
  path: string;
  name: string;
  pinnedAt: number;
}

export interface FileDetails {
  path: string;
  name: string;
  kind: NodeKind;
  sizeBytes: number;
  diskSizeBytes?: number | null;
  fileCount?: number;
  folderCount?: number;
  modifiedAt?: number | null;
  createdAt?: number | null;
  extension?: string | null;
  parentPath?: string | null;
  parentPathDisplay?: string | null;
  displayPath?: string | null;
  category?: string;
  synthetic?: boolean;
  accessDenied?: boolean;
  isSymlink?: boolean;
  isJunction?: boolean;
  isCloudPlaceholder?: boolean;
  cloudStatus?: string | null;
  [key: string]: unknown;
}

export interface LocationMatch {
  id: string;
  name: string;
  vendorOrApp?: string;
  description: string;
  kind?: string;
  regenerable: string;
  risk: string;
  breaksIfDeleted?: string;
  notes?: string | string[];
  /** The owning tool's own command that shrinks the place; shown and copied, never run. */
  cleanupCommand?: string | null;
  /** What that command does, keeps and needs (root, a project folder). */
  cleanupNote?: string | null;
}

export interface PathExplanation {
  path: string;
  status: 'recognised' | 'unrecognised';
  bestMatch: LocationMatch | null;
  alternates: LocationMatch[];
  hints: string[];
}

export interface DeleteItemsRequest {
  scanId: string;
  paths: string[];
}

export interface PermanentDeleteRequest extends DeleteItemsRequest {
  confirmationText: string;
}

export interface DeleteResult {
  deleted: Array<{ path: string; sizeBytes: number }>;
  failed: Array<{ path: string; reason: string }>;
}

export interface RenameRequest {
  scanId: string;
  path: string;
  newName: string;
}

export interface RenameResult {
  path: string;
  [key: string]: unknown;
}

export type Json = unknown;

// Records of the report screens (large files, analysis, cleanup, duplicates, history, search).

export interface LargeFileItem {
  path: string;
  displayPath?: string | null;
  name: string;
  sizeBytes: number;
  diskSizeBytes?: number | null;
  modifiedAt: number | null;
  extension: string | null;
  category: string;
  isSymlink?: boolean;
  isJunction?: boolean;
  isCloudPlaceholder?: boolean;
  cloudStatus?: string;
}

export interface LargeFilePage {
  items: LargeFileItem[];
  total: number;
  totalBytes: number;
  offset: number;
  limit: number;
}

export interface FileTypeGroup {
  extension: string | null;
  category: string;
  fileCount: number;
  sizeBytes: number;
  percentage: number;
}

export interface FileTypeReport {
  groups: FileTypeGroup[];
  truncated: boolean;
}

export interface OldFile {
  id: string;
  path: string;
  displayPath?: string | null;
  name: string;
  sizeBytes: number;
  modifiedAt: number;
  monthsOld: number;
  category: string;
}

export interface OldUnusedReport {
  files: OldFile[];
  totalBytes: number;
  consideredFileCount: number;
  truncated: boolean;
  cutoffAt?: number;
}

export interface EmptyFolderItem {
  path: string;
  displayPath?: string | null;
  name: string;
  nestedFolderCount: number;
  modifiedAt?: number | null;
}

export interface DuplicateCopy {
  path: string;
  displayPath?: string | null;
  name: string;
  sizeBytes?: number;
  modifiedAt: number | null;
  isSuggestedOriginal: boolean;
}

export interface DuplicateGroup {
  groupId: string;
  sizeBytes: number;
  reclaimableBytes: number;
  copies: DuplicateCopy[];
  hash?: string;
}

export interface DuplicateReport {
  reportId: string;
  scanId: string;
  startedAt: number;
  finishedAt: number | null;
  status: 'running' | 'complete' | 'partial' | 'cancelled' | 'error' | string;
  algorithm: string;
  groups: DuplicateGroup[];
  candidateGroups: number;
  totalGroups: number;
  totalCopies: number;
  totalReclaimableBytes: number;
  hashedBytes: number;
  filesHashed: number;
  skippedLargeFiles: number;
  skippedLargeBytes: number;
  errors: Array<{ path: string; kind: string; message: string }>;
}

export interface DuplicateProgress {
  reportId?: string;
  phase: string;
  filesHashed: number;
  bytesHashed: number;
  candidateGroups: number;
  groupsFound?: number;
  elapsedMs: number;
  etaMs: number | null;
}

export interface VerifyResult {
  equal: boolean;
  bytesCompared: number;
  firstDifferenceOffset: number | null;
}

export interface FolderDelta {
  path: string;
  displayPath?: string | null;
  name: string;
  baselineBytes?: number;
  currentBytes?: number;
  deltaBytes: number;
  /** grown or shrunk (in both scans), new or removed (in one scan only, counted whole). */
  change?: 'grown' | 'shrunk' | 'new' | 'removed';
}

export interface ScanComparison {
  baselineScanId: string;
  currentScanId: string;
  baselineStartedAt: number;
  currentStartedAt: number;
  baselineRoot: string;
  currentRoot: string;
  bytesDelta: number;
  filesDelta: number;
  foldersDelta: number;
  filesAdded?: number;
  filesRemoved?: number;
  filesChanged?: number;
  foldersAdded?: number;
  foldersRemoved?: number;
  /** The folder both scans cover (the deeper root when one root lies inside the other). */
  comparedPath?: string;
  categoryDeltas: Record<string, number>;
  growingFolders: FolderDelta[];
  reclaimedFolders: FolderDelta[];
}

/** One folder (or, for large media, one file) a quick win totals, with why it qualifies. */
export interface QuickWinItem {
  path: string;
  name: string;
  kind: 'file' | 'folder';
  sizeBytes: number;
  diskSizeBytes: number | null;
  fileCount: number;
  evidence: string;
}

export interface QuickWinEntry {
  id: string;
  sizeBytes: number;
  diskSizeBytes: number | null;
  fileCount: number;
  itemCount: number;
  items: QuickWinItem[];
}

/** The answer of quick_wins: the wins never overlap, so totalBytes is their plain sum. */
export interface QuickWinReport {
  wins: QuickWinEntry[];
  totalBytes: number;
  totalDiskBytes: number | null;
}

export interface DeletionHistoryEntry {
  id: number;
  timestamp: number;
  operationType: string;
  path: string;
  sizeBytes: number;
  result: string;
  errorMessage: string | null;
}

export interface FilterCondition {
  field: string;
  operator: string;
  value: string;
  valueTo?: string;
}

export interface ExtensionGroup {
  id: string;
  label: string;
  extensions: string[];
}

export interface SearchCapabilities {
  fields: string[];
  /** The operators each field accepts, by field id. */
  fieldOperators: Record<string, string[]>;
  operators: string[];
  combinators: string[];
  extensionGroups: ExtensionGroup[];
}

export interface SearchPreset {
  id: string;
  name: string;
  combinator: string;
  conditions: FilterCondition[];
  createdAt: number;
}

export interface SearchItem {
  path: string;
  displayPath?: string | null;
  name: string;
  sizeBytes: number;
  modifiedAt: number | null;
  createdAt: number | null;
  extension: string | null;
  category: string;
}

export interface SearchResult {
  total: number;
  totalBytes: number;
  offset: number;
  limit: number;
  items: SearchItem[];
}

export interface UserStorageEntry {
  username: string;
  userPath: string;
  userPathDisplay?: string | null;
  totalBytes: number;
  diskSizeBytes: number | null;
  fileCount: number;
  folderCount: number;
  /** Bytes per category id. */
  categories: Record<string, number>;
  topFolders: Array<{ path: string; name: string; sizeBytes: number }>;
}

export interface UserStorageReport {
  driveId: string;
  users: UserStorageEntry[];
  totalAttributedBytes: number;
}
