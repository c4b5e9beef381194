import { expect, test } from 'vitest';
import { reducer, type Action } from './reducer';
import { initialState, type AppState } from './state';
import { folder, file } from '../test/nodes';
import { spaceKnown } from '../components/UsageRing';
import type { DuplicateReport, ScanResult } from '../transport/types';

const run = (actions: Action[], from: AppState = initialState) => actions.reduce(reducer, from);

function result(scanId: string, rootPath = '/r'): ScanResult {
  return {
    scanId, rootPath, rootName: 'r', startedAt: 1, finishedAt: 2, status: 'complete',
    tree: folder(rootPath, [file(`${rootPath}/a`, 5)]), totalBytes: 5, diskTotalBytes: 5, fileCount: 1,
    folderCount: 0, errors: [], truncated: false, prunedNodes: 0, durationMs: 1, expectedBytes: null,
  };
}

test('scan-result drops the reports and empty-folder selection of the earlier scan', () => {
  const before: AppState = {
    ...initialState,
    analysis: {
      ...initialState.analysis,
      fileTypes: { groups: [], truncated: false },
      oldUnused: { files: [], totalBytes: 0, consideredFileCount: 0, truncated: false },
      months: 6,
    },
    cleanup: { ...initialState.cleanup, empty: [{ path: '/old/e', name: 'e', nestedFolderCount: 0 }], selected: ['/old/e'] },
  };
  const s = reducer(before, { type: 'scan-result', result: result('new') });
  expect(s.analysis).toMatchObject({ fileTypes: null, oldUnused: null, months: 6 });
  expect(s.cleanup).toMatchObject({ empty: null, selected: [] });
});

const progress = (scanId: string) => ({
  scanId, status: 'running', truncated: false, phase: 'walking', entriesScanned: 1, filesScanned: 1,
  foldersScanned: 0, bytesAnalyzed: 1, errors: 0, currentPath: '/x', elapsedMs: 1, etaMs: null, percent: null,
});

test('progress of an earlier scan is ignored after scan-start', () => {
  const s = run([{ type: 'scan-start', scanId: 'a' }, { type: 'scan-progress', progress: progress('a') }, { type: 'scan-start', scanId: 'b' }, { type: 'scan-progress', progress: progress('a') }]);
  expect(s.scan.progress).toBeNull();
  expect(run([{ type: 'scan-progress', progress: progress('b') }], s).scan.progress?.scanId).toBe('b');
});

test('scan-result moves home to analyze, resets focus and selection, drops the duplicate report', () => {
  const before = run([
    { type: 'scan-start', scanId: 's' },
    { type: 'viz-selection', paths: ['/x'] },
    { type: 'duplicates-report', report: { status: 'complete' } as DuplicateReport },
    { type: 'rename-target', target: { scanId: 's', path: '/x', name: 'x', kind: 'file' } },
  ]);
  const s = reducer(before, { type: 'scan-result', result: result('s') });
  expect(s.route).toBe('analyze');
  expect(s.scan).toMatchObject({ scanning: false, activeScanId: 's', progress: null });
  expect(s.viz).toMatchObject({ focusPath: '/r', listPath: '/r', selectedPath: null, selectedPaths: [] });
  expect(s.duplicates.report).toBeNull();
  expect(s.renameTarget).toBeNull();
  // Any other route stays.
  expect(reducer({ ...before, route: 'settings' }, { type: 'scan-result', result: result('s') }).route).toBe('settings');
});

test('scan-reset keeps history and view mode', () => {
  const s = run([
    { type: 'scan-history', history: [{ scanId: 'h' } as never] },
    { type: 'viz-mode', mode: 'treemap' },
    { type: 'scan-result', result: result('s') },
    { type: 'scan-reset' },
  ]);
  expect(s.scan.history).toHaveLength(1);
  expect(s.scan.result).toBeNull();
  expect(s.viz.mode).toBe('treemap');
  expect(s.viz.focusPath).toBeNull();
});

test('toast-push keeps the five newest', () => {
  const pushes: Action[] = Array.from({ length: 6 }, (_, i) => ({ type: 'toast-push', toast: { id: `t${i}`, kind: 'info', title: `${i}`, timeoutMs: 0 } }));
  expect(run(pushes).toasts.map((t) => t.id)).toEqual(['t1', 't2', 't3', 't4', 't5']);
});

test('selection, focus and duplicates bookkeeping', () => {
  let s = run([{ type: 'viz-selection', paths: ['/a', '/b', '/c'] }, { type: 'viz-selection-prune', paths: ['/b'] }]);
  expect(s.viz.selectedPaths).toEqual(['/a', '/c']);
  s = run([{ type: 'viz-select', path: '/a' }, { type: 'viz-focus', path: '/f' }], s);
  expect(s.viz).toMatchObject({ focusPath: '/f', listPath: '/f', selectedPath: null, selectedPaths: [] });
  s = run([
    { type: 'duplicates-toggle-path', path: '/p' }, { type: 'duplicates-toggle-path', path: '/q' }, { type: 'duplicates-toggle-path', path: '/p' },
    { type: 'duplicates-exclude-add', path: '/x' }, { type: 'duplicates-exclude-add', path: '/x', label: 'X' },
  ], s);
  expect(s.duplicates.selectedPaths).toEqual(['/q']);
  expect(s.duplicates.excludePaths).toEqual(['/x']);
  expect(s.duplicates.excludeLabels).toEqual({ '/x': 'X' });
  expect(run([{ type: 'duplicates-exclude-remove', path: '/x' }], s).duplicates.excludePaths).toEqual([]);
});

test('an unknown action type leaves the state unchanged', () => {
  expect(reducer(initialState, { type: 'no-such-thing' } as unknown as Action)).toBe(initialState);
});

test('a failed scan keeps the earlier result and the scan id its items are named by', () => {
  const done = run([{ type: 'scan-start', scanId: 'a' }, { type: 'scan-result', result: result('a') }, { type: 'scan-start', scanId: 'b' }]);
  const failed = reducer(done, { type: 'scan-error', message: '/r: Permission denied' });
  expect(failed.scan).toMatchObject({ scanning: false, error: '/r: Permission denied', activeScanId: 'a' });
  expect(failed.scan.result?.scanId).toBe('a');
  expect(reducer(failed, { type: 'scan-error-dismiss' }).scan).toMatchObject({ error: null, activeScanId: 'a', result: failed.scan.result });
});

test('a drive whose space probe answered nothing keeps its last known space; one never known stays unknown', () => {
  const drive = { id: '/', name: 'Root', path: '/', kind: 'fixed', totalBytes: 1000, usedBytes: 600, freeBytes: 400, fileSystem: 'ext4', isSystemDrive: true, isDisconnected: false };
  const timedOut = { ...drive, totalBytes: 0, usedBytes: 0, freeBytes: 0, isDisconnected: true };
  const other = { ...timedOut, id: '/mnt/nas', path: '/mnt/nas' };
  const s = run([{ type: 'drives', drives: [drive] }, { type: 'drives', drives: [timedOut, other] }]);
  expect(s.drives[0]).toMatchObject({ totalBytes: 1000, freeBytes: 400, spaceLastKnown: true, isDisconnected: true });
  expect(spaceKnown(s.drives[0])).toBe(true);
  expect(s.drives[1]).toEqual(other);
  expect(spaceKnown(s.drives[1])).toBe(false);
  // The next real answer replaces the kept figures.
  const fresh = run([{ type: 'drives', drives: [{ ...drive, freeBytes: 300, usedBytes: 700 }] }], s);
  expect(fresh.drives[0]).toEqual({ ...drive, freeBytes: 300, usedBytes: 700 });
});

test('a cancelled scan ends the scanning state and keeps the earlier result current', () => {
  const shown = run([{ type: 'scan-result', result: result('one') }, { type: 'scan-start', scanId: 'two', rootPath: '/' }]);
  expect(shown.scan).toMatchObject({ scanning: true, activeScanId: 'two', rootPath: '/' });
  const s = run([{ type: 'scan-cancelling' }, { type: 'scan-cancelled' }], shown);
  expect(s.scan).toMatchObject({ scanning: false, cancelling: false, activeScanId: 'one', error: null });
  expect(s.scan.result?.scanId).toBe('one');
});
