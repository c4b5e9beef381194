import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createActions, deletionSummary } from './actions';
import { reducer, type Action } from './reducer';
import { initialState, type AppState } from './state';
import { fakeTransport, fail, type FakeTransport } from '../test/fakeTransport';
import { file, folder } from '../test/nodes';
import type { ScanResult } from '../transport/types';
import { wordsFor } from '../format/words';

function harness(t: FakeTransport | null, from: AppState = initialState) {
  let state = from;
  const log: Action[] = [];
  const dispatch = (a: Action) => {
    log.push(a);
    state = reducer(state, a);
  };
  const actions = createActions({ getState: () => state, dispatch, getTransport: () => t });
  return { actions, log, get state() { return state; } };
}

const tree = folder('/r', [
  folder('/r/top', [folder('/r/top/inner', [file('/r/top/inner/f.bin', 10)])]),
  file('/r/x.txt', 4),
]);
const result: ScanResult = {
  scanId: 's1', rootPath: '/r', rootName: 'r', startedAt: 1, finishedAt: 2, status: 'complete', tree,
  totalBytes: 14, diskTotalBytes: 14, fileCount: 2, folderCount: 2, errors: [], truncated: false,
  prunedNodes: 0, durationMs: 1, expectedBytes: null,
};
const withScan = reducer(reducer(initialState, { type: 'scan-start', scanId: 's1' }), { type: 'scan-result', result });

afterEach(() => vi.useRealTimers());

test('an action before start-up stored the transport fails with the starting-up text', async () => {
  const h = harness(null);
  await h.actions.scanPath('/tmp');
  expect(h.state.scan.error).toBe('The backend is still starting up.');
  expect(h.state.toasts[0]).toMatchObject({ kind: 'error', title: 'Could not start the scan', detail: 'The backend is still starting up.' });
});

test('scanPath sends the settings options and opens the workspace', async () => {
  const t = fakeTransport({ scan_start: () => 'scan-9' });
  const h = harness(t, { ...initialState, settings: { theme: 'dark', maxChildrenPerNode: 300, followLinks: false } });
  await h.actions.scanPath('/data');
  expect(t.calls.at(-1)).toEqual({ command: 'scan_start', args: { options: { rootPath: '/data', followLinks: false, maxChildrenPerNode: 300 } } });
  expect(h.state.scan).toMatchObject({ scanning: true, activeScanId: 'scan-9' });
  expect(h.state.route).toBe('analyze');
  // Without settings the defaults go out.
  const h2 = harness(t);
  await h2.actions.scanPath('/d');
  expect(t.calls.at(-1)?.args).toEqual({ options: { rootPath: '/d', followLinks: false, maxChildrenPerNode: 100 } });
});

test('pickAndScanFolder opens the path dialog when no native picker exists, toasts other failures', async () => {
  const t = fakeTransport({ pick_folder: () => fail('Invalid argument: No native folder picker is available; type the folder path instead.') });
  const h = harness(t);
  await h.actions.pickAndScanFolder();
  expect(h.state.pathDialogOpen).toBe(true);
  expect(h.state.toasts).toEqual([]);
  t.handlers.pick_folder = () => fail('Internal error: boom');
  await h.actions.pickAndScanFolder();
  expect(h.state.toasts[0]).toMatchObject({ title: 'Could not select a folder', detail: 'Internal error: boom' });
  t.handlers.pick_folder = () => null;
  await h.actions.pickAndScanFolder();
  expect(t.calls.some((c) => c.command === 'scan_start')).toBe(false);
});

test('a start refused while a scan runs leaves the running scan alone; no second start is sent', async () => {
  const REFUSED = 'Invalid argument: A scan is already running. Cancel it or wait for it to finish.';
  const t = fakeTransport({ scan_start: () => fail(REFUSED) });
  const running = reducer(initialState, { type: 'scan-start', scanId: 'run-1' });
  const h = harness(t, running);
  await h.actions.scanPath('/other');
  await h.actions.scanDrive();
  expect(t.calls.filter((c) => c.command === 'scan_start')).toHaveLength(0);
  // A refusal that still arrives (the page did not know yet) never marks the running scan failed.
  const after = reducer(running, { type: 'scan-error', message: REFUSED, start: true });
  expect(after.scan).toEqual(running.scan);
  // The running scan's own failure still ends it; so does a refused start with nothing running.
  expect(reducer(running, { type: 'scan-error', message: 'gone' }).scan).toMatchObject({ scanning: false, error: 'gone' });
  const idle = harness(t);
  await idle.actions.scanPath('/other');
  expect(idle.state.scan).toMatchObject({ scanning: false, error: REFUSED });
  expect(idle.state.toasts[0]).toMatchObject({ kind: 'error', title: 'Could not start the scan', detail: REFUSED });
});

test('two starts pressed before the first answer send one scan_start', async () => {
  let answer: (id: string) => void = () => {};
  const t = fakeTransport({ scan_start: () => new Promise<string>((ok) => (answer = ok)) });
  const h = harness(t);
  const first = h.actions.scanPath('/a');
  await h.actions.scanPath('/b');
  answer('scan-a');
  await first;
  expect(t.calls.filter((c) => c.command === 'scan_start').map((c) => c.args)).toEqual([
    { options: { rootPath: '/a', followLinks: false, maxChildrenPerNode: 100 } },
  ]);
  expect(h.state.scan).toMatchObject({ scanning: true, activeScanId: 'scan-a' });
});

test('item actions send the reference of a lossy item; a text two items share is refused', async () => {
  const lossyTree = folder('/r', [
    file('/r/a\uFFFD', 3, { id: '00000000000000aa' }),
    file('/r/a\uFFFD', 6, { id: '00000000000000bb' }),
    file('/r/b\uFFFD', 1, { id: '00000000000000cc' }),
  ]);
  const t = fakeTransport({ scan_get: () => ({ ...result, tree: lossyTree }), reveal_in_explorer: () => null, open_path: () => null });
  const h = harness(t, reducer(initialState, { type: 'scan-result', result: (await t.scanGet('s1'))! }));
  // A report row carries only the text: the one node showing it gives the reference.
  await h.actions.reveal('/r/b\uFFFD');
  expect(t.calls.at(-1)).toEqual({ command: 'reveal_in_explorer', args: { path: 'ref:00000000000000cc' } });
  await h.actions.open('ref:00000000000000aa');
  expect(t.calls.at(-1)).toEqual({ command: 'open_path', args: { path: 'ref:00000000000000aa' } });
  const before = t.calls.length;
  await h.actions.open('/r/a\uFFFD');
  expect(t.calls).toHaveLength(before);
  expect(h.state.toasts.at(-1)).toMatchObject({ kind: 'error', title: 'Could not open the item', detail: expect.stringContaining('not valid UTF-8') });
});

test('scanDrive falls back to the first drive and warns without drives', async () => {
  const t = fakeTransport({ scan_start: () => 'scan-1' });
  const h = harness(t);
  await h.actions.scanDrive();
  expect(h.state.toasts[0]).toMatchObject({ kind: 'warning', title: 'No drive selected', detail: 'Pick a drive first.' });
  const h2 = harness(t, { ...initialState, drives: [{ id: '/', path: '/' } as never, { id: '/home', path: '/home' } as never], selectedDriveId: 'gone' });
  await h2.actions.scanDrive();
  expect(t.calls.at(-1)?.args).toMatchObject({ options: { rootPath: '/' } });
});

test('setSort toggles direction on the same key and setSelectedPaths keeps first occurrences', () => {
  const h = harness(fakeTransport());
  h.actions.setSort('size');
  expect(h.state.viz).toMatchObject({ sort: 'size', sortDir: 'asc' });
  h.actions.setSort('size');
  expect(h.state.viz.sortDir).toBe('desc');
  h.actions.setSort('name');
  expect(h.state.viz).toMatchObject({ sort: 'name', sortDir: 'desc' });
  h.actions.setSort('name', 'asc');
  expect(h.state.viz.sortDir).toBe('asc');
  h.actions.setSelectedPaths(['/b', '/a', '/b']);
  expect(h.state.viz.selectedPaths).toEqual(['/b', '/a']);
});

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());

  test('errors leave after 9 s, others after 5 s, time-out 0 stays', () => {
    const h = harness(fakeTransport());
    h.actions.toast({ kind: 'error', title: 'e' });
    h.actions.toast({ kind: 'success', title: 's' });
    h.actions.toast({ kind: 'info', title: 'sticky', timeoutMs: 0 });
    vi.advanceTimersByTime(5000);
    expect(h.state.toasts.map((t) => t.title)).toEqual(['e', 'sticky']);
    vi.advanceTimersByTime(4000);
    expect(h.state.toasts.map((t) => t.title)).toEqual(['sticky']);
    vi.advanceTimersByTime(60_000);
    expect(h.state.toasts).toHaveLength(1);
  });
});

test('details are not asked for synthetic items and a failure shows the fixed text', async () => {
  const t = fakeTransport({ file_details: () => fail('Not found: /r/x.txt') });
  const h = harness(t, withScan);
  await h.actions.selectDetails('/r/[Other]');
  expect(t.calls.some((c) => c.command === 'file_details')).toBe(false);
  expect(h.state.details.path).toBe('/r/[Other]');
  await h.actions.selectDetails('/r/x.txt');
  expect(h.state.details).toMatchObject({ loading: false, error: 'Details are unavailable for this item.' });
  await h.actions.selectDetails(null);
  expect(h.state.details.path).toBeNull();
});

describe('deletion', () => {
  test('summary toast wording, kinds and truncation', () => {
    const words = wordsFor('windows');
    expect(deletionSummary({ deleted: [{ path: '/a', sizeBytes: 1536 }], failed: [] }, 'recycle', words)).toEqual({
      kind: 'success', title: 'Deleted 1 item', timeoutMs: 7000,
      detail: '1.5 KB reclaimed — restore from the Windows Recycle Bin if you change your mind.',
    });
    const long = 'x'.repeat(170);
    const failed = ['/p/a', '/p/b', '/p/c', '/p/d', '/p/e'].map((path) => ({ path, reason: path === '/p/a' ? long : 'busy' }));
    const mixed = deletionSummary({ deleted: [{ path: '/z', sizeBytes: 0 }], failed }, 'permanent')!;
    expect(mixed.kind).toBe('warning');
    expect(mixed.timeoutMs).toBe(12000);
    expect(mixed.detail).toBe(`0 B removed permanently. This cannot be undone. a: ${'x'.repeat(157)}… · b: busy · c: busy (+2 more failed)`);
    expect(deletionSummary({ deleted: [], failed: [failed[1]] }, 'recycle')!.kind).toBe('error');
    expect(deletionSummary({ deleted: [], failed: [] }, 'recycle')).toBeNull();
    expect(deletionSummary({ deleted: [{ path: '/a', sizeBytes: 1 }], failed: [] }, 'recycle', wordsFor('linux'))!.detail).toContain('restore from the Trash');
  });

  test('deleting the selected folder refreshes the scan and selects its parent', async () => {
    const t = fakeTransport({
      delete_items: () => ({ deleted: [{ path: '/r/top/inner', sizeBytes: 10 }], failed: [] }),
      scan_get: () => ({ ...result, totalBytes: 4 }),
    });
    let s = reducer(withScan, { type: 'viz-select', path: '/r/top/inner/f.bin' });
    s = reducer(s, { type: 'viz-selection', paths: ['/r/top/inner', '/r/x.txt'] });
    s = reducer(s, { type: 'deletion-request', paths: ['/r/top/inner'], mode: 'recycle' });
    const h = harness(t, s);
    await h.actions.confirmDeletion();
    expect(t.calls.find((c) => c.command === 'delete_items')?.args).toEqual({ request: { scanId: 's1', paths: ['/r/top/inner'] } });
    expect(h.state.scan.result?.totalBytes).toBe(4);
    expect(h.state.viz.selectedPaths).toEqual(['/r/x.txt']);
    expect(h.state.viz.selectedPath).toBe('/r/top');
    expect(h.state.deletion).toMatchObject({ paths: null, working: false });
  });

  test('permanent mode sends the confirmation word; a failed request ends with "Deletion failed"', async () => {
    const t = fakeTransport({ delete_items_permanent: () => fail('Command delete_items_permanent not found') });
    const h = harness(t, reducer(withScan, { type: 'deletion-request', paths: ['/r/x.txt'], mode: 'permanent' }));
    await h.actions.confirmDeletion();
    expect(t.calls.at(-1)?.args).toEqual({ request: { scanId: 's1', paths: ['/r/x.txt'], confirmationText: 'DELETE' } });
    expect(h.state.toasts[0]).toMatchObject({ kind: 'error', title: 'Deletion failed', detail: 'Command delete_items_permanent not found' });
    expect(h.state.deletion.paths).toBeNull();
  });
});

test('rename refreshes the scan and remaps the focus inside the renamed folder', async () => {
  const renamedTree = folder('/r', [folder('/r/moved', [folder('/r/moved/inner', [file('/r/moved/inner/f.bin', 10)])]), file('/r/x.txt', 4)]);
  const t = fakeTransport({
    rename_path: () => ({ path: '/r/moved' }),
    scan_get: () => ({ ...result, tree: renamedTree }),
  });
  const h = harness(t, reducer(withScan, { type: 'viz-focus', path: '/r/top/inner' }));
  await h.actions.requestRename('/r/top');
  expect(h.state.renameTarget).toEqual({ scanId: 's1', path: '/r/top', name: 'top', kind: 'folder' });
  await expect(h.actions.rename('s1', '/r/top', 'moved')).resolves.toBe(true);
  expect(h.state.renameTarget).toBeNull();
  expect(h.state.viz.focusPath).toBe('/r/moved/inner');
  expect(h.state.viz.selectedPath).toBe('/r/moved');
  expect(h.state.toasts[0].title).toBe('Renamed to moved');
});

test('rename failure keeps the dialog and shows the core text as title; root and [Other] are never renamed', async () => {
  const t = fakeTransport({ rename_path: () => fail('Invalid argument: A file with that name already exists.') });
  const h = harness(t, withScan);
  await h.actions.requestRename('/r');
  await h.actions.requestRename('/r/[Other]');
  expect(h.state.renameTarget).toBeNull();
  await h.actions.requestRename('/r/x.txt');
  await expect(h.actions.rename('s1', '/r/x.txt', 'y.txt')).resolves.toBe(false);
  expect(h.state.renameTarget?.path).toBe('/r/x.txt');
  expect(h.state.toasts.at(-1)?.title).toBe('Invalid argument: A file with that name already exists.');
});

test('updateSettings applies at once and restores the old settings on failure', async () => {
  const old = { theme: 'light' as const, maxChildrenPerNode: 100, followLinks: false };
  const t = fakeTransport({ settings_update: () => fail('Database error: disk full') });
  const h = harness(t, { ...initialState, settings: old });
  const pending = h.actions.updateSettings({ theme: 'dark' });
  expect(h.state.settings?.theme).toBe('dark');
  await pending;
  expect(h.state.settings).toEqual(old);
  expect(h.state.toasts[0]).toMatchObject({ title: 'Could not save settings' });
});

test('togglePinnedLocation pins, then unpins the same path', async () => {
  const pin = { id: 'abc', path: '/r/top', name: 'top', pinnedAt: 1 };
  const t = fakeTransport({ pinned_locations_save: () => [pin], pinned_locations_delete: () => [] });
  const h = harness(t, withScan);
  await h.actions.togglePinnedLocation('/r/top', 'top');
  expect(h.state.pinnedLocations).toEqual([pin]);
  expect(h.state.toasts.at(-1)?.title).toBe('Location pinned');
  await h.actions.togglePinnedLocation('/r/top', 'top');
  expect(t.calls.at(-1)).toEqual({ command: 'pinned_locations_delete', args: { id: 'abc' } });
  expect(h.state.pinnedLocations).toEqual([]);
});

test('runDuplicateScan sends the changed exclusion list and polls to the final report', async () => {
  vi.useFakeTimers();
  let polls = 0;
  const t = fakeTransport({
    find_duplicates: () => 'dup-1',
    duplicates_get: () => (++polls < 2 ? { status: 'running' } : { status: 'complete', totalGroups: 0 }),
  });
  const h = harness(t, reducer(withScan, { type: 'duplicates-exclude-add', path: '/r/top' }));
  const run = h.actions.runDuplicateScan({ minBytes: 1 });
  await vi.runAllTimersAsync();
  await run;
  expect(t.calls.find((c) => c.command === 'find_duplicates')?.args).toEqual({
    options: { scanId: 's1', minBytes: 1, maxBytes: 5368709120, algorithm: 'sha256', excludePaths: ['/r/top'] },
  });
  expect(h.state.duplicates.report).toEqual({ status: 'complete', totalGroups: 0 });
  const pushed = h.log.filter((a) => a.type === 'toast-push').map((a) => (a as { toast: { title: string } }).toast.title);
  expect(pushed).toEqual(['No duplicates found']);
});
