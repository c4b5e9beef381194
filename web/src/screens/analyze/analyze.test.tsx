import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail, type FakeTransport } from '../../test/fakeTransport';
import { renderApp } from '../../test/render';
import { file, folder } from '../../test/nodes';
import type { ScanNode } from '../../transport/types';
import { buildItemActions, ROOT_TEXT, VIRTUAL_TEXT } from './itemActions';
import { splitExtension } from './RenameDialog';
import { selectionBytes } from './AnalyzeScreen';
import { createActions } from '../../store/actions';
import { initialState } from '../../store/state';
import { stepArc } from '../../viz/Sunburst';
import { cellLabels } from '../../viz/Treemap';
import type { Arc } from '../../viz/layout';

const children = Array.from({ length: 1200 }, (_, i) => file(`/s/f${String(i).padStart(4, '0')}.txt`, 5000 - i));
const tree: ScanNode = folder('/s', [folder('/s/docs', [file('/s/docs/report.final.pdf', 9000)]), ...children.slice(0, 98), { ...file('/s/[Other]', 1), name: 'Other (1102 items)', kind: 'folder', synthetic: true }]);

function scanTransport(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}): FakeTransport {
  const all = [tree.children[0], ...children];
  return fakeTransport({
    scan_start: () => 'scan-1',
    scan_get: () => ({ scanId: 'scan-1', rootPath: '/s', rootName: 's', startedAt: 1, finishedAt: 2, status: 'partial', tree, totalBytes: tree.sizeBytes, diskTotalBytes: null, fileCount: 1201, folderCount: 1, errors: [{ path: '/s/x', kind: 'access-denied', message: 'm' }], truncated: true, prunedNodes: 1102, durationMs: 1500, expectedBytes: null }),
    scan_children: (a) => {
      const q = a.query as { offset: number; limit: number; search: string; path: string };
      const matching = all.filter((n) => n.name.includes(q.search ?? ''));
      return { path: q.path, offset: q.offset, limit: q.limit, total: matching.length, items: matching.slice(q.offset, q.offset + q.limit) };
    },
    file_details: () => fail('Not found: x'),
    explain_path: () => ({ path: '/s', status: 'unrecognised', bestMatch: null, alternates: [], hints: ['Contains Git repository metadata; local history may be important.'] }),
    ...extra,
  });
}

async function openScan(t: FakeTransport) {
  const user = userEvent.setup();
  renderApp(t);
  await user.click(await screen.findByRole('button', { name: /Scan a folder/ }));
  t.handlers.pick_folder = () => '/s';
  await user.click(screen.getByRole('button', { name: /Scan a folder/ }));
  await screen.findByRole('application', { name: /Sunburst chart of s/ }, { timeout: 3000 });
  return user;
}

test('the file list pages scan_children, builds only visible rows and supports range selection', async () => {
  const t = scanTransport({ pick_folder: () => null });
  const user = await openScan(t);
  expect(screen.getByText(/1,102 tree items folded|1.1K tree items folded/)).toBeInTheDocument();
  expect(screen.getByText('Entry safety limit reached')).toBeInTheDocument();
  expect(screen.getByText('Partial results')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'File list' }));
  await waitFor(() => expect(screen.getByTestId('list-loaded')).toHaveTextContent('500 of 1201 items'));
  const first = t.calls.find((c) => c.command === 'scan_children')!.args.query;
  expect(first).toEqual({ scanId: 'scan-1', path: '/s', sort: 'size', sortDir: 'desc', search: '', offset: 0, limit: 500 });
  // 520 px of 26 px rows plus 8 overscan: far fewer rows than loaded.
  const rows = () => document.querySelectorAll('.file-row');
  expect(rows().length).toBeGreaterThan(20);
  expect(rows().length).toBeLessThanOrEqual(20 + 8 + 1);
  await user.click(screen.getByRole('button', { name: 'Load next page' }));
  await waitFor(() => expect(screen.getByTestId('list-loaded')).toHaveTextContent('1000 of 1201 items'));
  expect(t.calls.filter((c) => c.command === 'scan_children').at(-1)!.args.query).toMatchObject({ offset: 500 });

  // Check box then shift+check selects the range.
  const box = (name: string) => screen.getByRole('checkbox', { name: `Select ${name}` });
  await user.click(box('docs'));
  fireEvent.click(box('f0002.txt'), { shiftKey: true });
  await waitFor(() => expect(document.querySelector('.selection-bar')).toHaveTextContent(/^4 selected · /));

  // Sorting by name asks again from the start; a search is sent trimmed.
  await user.click(screen.getByRole('button', { name: 'Name' }));
  await waitFor(() => expect(t.calls.filter((c) => c.command === 'scan_children').at(-1)!.args.query).toMatchObject({ sort: 'name', sortDir: 'desc', offset: 0 }));
  await user.type(screen.getByPlaceholderText('Search in s'), ' zzz ');
  expect(await screen.findByText('No matches')).toBeInTheDocument();
  expect(t.calls.filter((c) => c.command === 'scan_children').at(-1)!.args.query).toMatchObject({ search: 'zzz' });
});

test('a failed page keeps the loaded rows and shows the error', async () => {
  const t = scanTransport({ pick_folder: () => null });
  const base = t.handlers.scan_children;
  t.handlers.scan_children = (a) => ((a.query as { offset: number }).offset === 500 ? fail('Internal error: Could not build the requested file-list page.') : base(a));
  const user = await openScan(t);
  await user.click(screen.getByRole('button', { name: 'File list' }));
  await waitFor(() => expect(screen.getByTestId('list-loaded')).toHaveTextContent('500 of 1201 items'));
  await user.click(screen.getByRole('button', { name: 'Load next page' }));
  expect(await screen.findByText('Could not load this page: Internal error: Could not build the requested file-list page.')).toBeInTheDocument();
  expect(screen.getByTestId('list-loaded')).toHaveTextContent('500 of 1201 items');
});

test('an item below the tree\'s cut is described by file_details, in the details panel and in the deletion dialog', async () => {
  const MIB = 1024 ** 2;
  const details = {
    path: '/s/f0200.txt', displayPath: '/s/f0200.txt', name: 'f0200.txt', kind: 'file', category: 'documents', extension: 'txt',
    sizeBytes: 3 * MIB, diskSizeBytes: 4 * MIB, fileCount: 1, folderCount: 0, modifiedAt: null, createdAt: null, parentPath: '/s',
    accessDenied: true,
  };
  const t = scanTransport({ pick_folder: () => null, file_details: (a) => (a.path === '/s/f0200.txt' ? details : fail('Not found: x')) });
  const user = await openScan(t);
  await user.click(screen.getByRole('button', { name: 'File list' }));
  await user.type(screen.getByPlaceholderText('Search in s'), 'f0200');
  await user.click(await screen.findByText('f0200.txt'));
  const panel = screen.getByRole('complementary', { name: 'Details' });
  await waitFor(() => expect(within(panel).getByText('Logical size').nextElementSibling).toHaveTextContent('3 MB'));
  expect(within(panel).getByTestId('details-path')).toHaveTextContent('/s/f0200.txt');
  expect(within(panel).getByText('Size on disk').nextElementSibling).toHaveTextContent('4 MB');
  expect(within(panel).getByText('Extension').nextElementSibling).toHaveTextContent('.txt');
  expect(within(panel).getByText('Denied — contents were not read')).toBeInTheDocument();
  expect(within(panel).queryByText('Largest inside')).not.toBeInTheDocument();

  await user.click(within(panel).getByRole('button', { name: 'Delete' }));
  const dialog = await screen.findByRole('dialog', { name: 'Move to the Trash?' });
  await waitFor(() => expect(dialog).toHaveTextContent('3 MB (3,145,728 B exact)'));
  expect(dialog).toHaveTextContent('Total: 3 MB across 1 item');
});

test('selecting in the sunburst fills the details panel; Delete asks to move it to the Trash', async () => {
  const t = scanTransport({ pick_folder: () => null, delete_items: () => fail('Command delete_items not found') });
  const user = await openScan(t);
  const chart = screen.getByRole('application', { name: /Sunburst chart of s/ });
  fireEvent.click(chart.querySelector('path[data-path="/s/docs"]')!);
  const panel = screen.getByRole('complementary', { name: 'Details' });
  expect(within(panel).getByTestId('details-path')).toHaveTextContent('/s/docs');
  expect(await within(panel).findByText('Contains Git repository metadata; local history may be important.')).toBeInTheDocument();
  await user.keyboard('{Delete}');
  const dialog = await screen.findByRole('dialog', { name: 'Move to the Trash?' });
  expect(dialog).toHaveTextContent('The exact item is listed below. It can be restored from the Trash.');
  await user.click(within(dialog).getByRole('button', { name: 'Move to Trash' }));
  expect(await screen.findByText('Deletion failed')).toBeInTheDocument();
  expect(screen.getByText('Command delete_items not found')).toBeInTheDocument();
  expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  // The keyboard walks the ring: Right goes to the next arc of the same depth.
  chart.focus();
  await user.keyboard('{ArrowRight}');
  expect(within(panel).getByTestId('details-path')).not.toHaveTextContent(/^\/s\/docs$/);
});

test('a recognised folder shows its owner\'s cleanup command to copy, never to run', async () => {
  const match = (cleanupCommand: string | null, cleanupNote: string | null) => ({
    id: 'cargo-target', name: 'Rust Build Output', vendorOrApp: 'Rust Cargo', description: 'Compiled output of a Rust project.', kind: 'build-output',
    regenerable: 'yes', risk: 'review', breaksIfDeleted: 'The next build recompiles every dependency.', notes: 'n', cleanupCommand, cleanupNote,
  });
  const t = scanTransport({
    pick_folder: () => null,
    open_terminal_here: () => null,
    explain_path: (a) => ({
      path: a.path, status: 'recognised', alternates: [], hints: [],
      bestMatch: a.path === '/s/docs' ? match('cargo clean', 'Run in the project folder that holds Cargo.toml.') : match(null, null),
    }),
  });
  const user = await openScan(t);
  const chart = screen.getByRole('application', { name: /Sunburst chart of s/ });
  fireEvent.click(chart.querySelector('path[data-path="/s/docs"]')!);
  const panel = screen.getByRole('complementary', { name: 'Details' });
  const field = await within(panel).findByLabelText('To shrink it with its own tool, run:');
  expect(field).toHaveValue('cargo clean');
  expect(field).toHaveAttribute('readonly');
  expect(within(panel).getByText('Run in the project folder that holds Cargo.toml.')).toBeInTheDocument();

  await user.click(within(panel).getByRole('button', { name: 'Copy command' }));
  expect(await navigator.clipboard.readText()).toBe('cargo clean');
  expect(await screen.findByText('Command copied')).toBeInTheDocument();
  await user.click(within(panel).getByRole('button', { name: /Open .* here/ }));
  await waitFor(() => expect(t.calls.some((c) => c.command === 'open_terminal_here' && c.args.path === '/s/docs')).toBe(true));
  // The command itself never crosses the bridge.
  expect(t.calls.some((c) => JSON.stringify(c.args).includes('cargo clean'))).toBe(false);

  // An entry without a command shows neither the field nor the buttons; a file gets no terminal.
  fireEvent.click(chart.querySelector('path[data-path="/s/docs/report.final.pdf"]')!);
  await waitFor(() => expect(within(panel).getByTestId('details-path')).toHaveTextContent('/s/docs/report.final.pdf'));
  await within(panel).findByText('Rust Build Output');
  expect(within(panel).queryByRole('button', { name: 'Copy command' })).not.toBeInTheDocument();
  expect(within(panel).queryByLabelText('To shrink it with its own tool, run:')).not.toBeInTheDocument();
});

test('permanent deletion needs DELETE typed exactly (trimmed, case matters)', async () => {
  const t = scanTransport({ pick_folder: () => null });
  const user = await openScan(t);
  fireEvent.contextMenu(screen.getByRole('application').querySelector('path[data-path="/s/docs"]')!);
  const menu = screen.getByRole('menu', { name: 'Item actions' });
  await user.click(within(menu).getByRole('menuitem', { name: /Delete permanently/ }));
  const dialog = screen.getByRole('dialog', { name: 'Delete permanently?' });
  const confirm = within(dialog).getByRole('button', { name: 'Delete permanently' });
  const field = within(dialog).getByRole('textbox', { name: 'Type DELETE to confirm permanent deletion' });
  await user.type(field, 'delete');
  expect(confirm).toBeDisabled();
  await user.clear(field);
  await user.type(field, 'DELETE ');
  expect(confirm).toBeEnabled();
  await user.keyboard('{Escape}');
  expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
});

test('item actions: scan root and virtual items are limited; files cannot be focused', () => {
  const actions = createActions({ getState: () => initialState, dispatch: () => {}, getTransport: () => null });
  const byId = (list: ReturnType<typeof buildItemActions>) => Object.fromEntries(list.map((a) => [a.id, a]));
  const root = byId(buildItemActions({ path: '/s', name: 's', kind: 'folder', synthetic: false, isRoot: true, pinned: false }, actions));
  expect(['rename', 'cut', 'delete-item', 'permanent'].map((id) => root[id].disabledReason)).toEqual(Array(4).fill(ROOT_TEXT));
  expect(root.copy.disabledReason).toBeUndefined();
  const other = buildItemActions({ path: '/s/[Other]', name: 'Other', kind: 'folder', synthetic: true, isRoot: false, pinned: false }, actions);
  expect(other.filter((a) => !a.disabledReason).map((a) => a.id)).toEqual(['copy-path', 'copy-name']);
  expect(other.find((a) => a.id === 'rename')!.disabledReason).toBe(VIRTUAL_TEXT);
  const deepFile = byId(buildItemActions({ path: '/s/a/b/c.txt', name: 'c.txt', kind: 'file', synthetic: false, isRoot: false, pinned: false, deletePaths: ['/a', '/b'] }, actions));
  expect(deepFile.focus.disabledReason).toBe('Focus is available for folders only');
  expect(deepFile.pin).toBeUndefined();
  expect(deepFile['delete-item'].label).toBe('Delete 2 selected');
});

test('rename keeps the extension of files and a leading-dot name whole', () => {
  expect(splitExtension('report.final.pdf', 'file')).toEqual({ stem: 'report.final', extension: '.pdf' });
  expect(splitExtension('.gitignore', 'file')).toEqual({ stem: '.gitignore', extension: '' });
  expect(splitExtension('my.folder', 'folder')).toEqual({ stem: 'my.folder', extension: '' });
});

test('selection bytes count a folder and an item inside it; 101 items disable deletion', async () => {
  expect(selectionBytes(tree, ['/s/docs', '/s/docs/report.final.pdf'])).toBe(18000);
  const t = scanTransport({ pick_folder: () => null });
  const user = await openScan(t);
  await user.click(screen.getByRole('button', { name: 'File list' }));
  await waitFor(() => expect(screen.getByTestId('list-loaded')).toHaveTextContent('500 of 1201 items'));
  await user.click(screen.getByRole('checkbox', { name: 'Select all loaded items' }));
  const del = screen.getByRole('button', { name: /Delete selected/ });
  expect(del).toBeDisabled();
  expect(del).toHaveAttribute('title', 'Select at most 100 items at once');
  expect(screen.getByText('Max 100 per deletion')).toBeInTheDocument();
  await user.click(screen.getByRole('checkbox', { name: 'Select all loaded items' }));
  expect(screen.queryByRole('button', { name: /Delete selected/ })).not.toBeInTheDocument();
});

test('arrow keys step through arcs by ring and wrap around', () => {
  const arc = (depth: number, i: number) => ({ depth, path: `${depth}-${i}` }) as Arc;
  const arcs = [arc(1, 0), arc(1, 1), arc(1, 2), arc(2, 0), arc(2, 1)];
  expect(stepArc(arcs, 2, 'ArrowRight')).toBe(0);
  expect(stepArc(arcs, 0, 'ArrowLeft')).toBe(2);
  expect(stepArc(arcs, 1, 'ArrowDown')).toBe(3);
  expect(stepArc(arcs, 3, 'ArrowUp')).toBe(2);
  expect(stepArc(arcs, -1, 'ArrowRight')).toBe(1);
  expect(stepArc([], -1, 'ArrowRight')).toBe(-1);
});

test('treemap labels: 56 × 40 shows none, 57 × 30 only the name, 57 × 37 both', () => {
  expect(cellLabels(56, 40)).toEqual({ name: false, size: false });
  expect(cellLabels(57, 30)).toEqual({ name: true, size: false });
  expect(cellLabels(57, 37)).toEqual({ name: true, size: true });
});

test('scan failure shows the error panel with Try again', async () => {
  const t = fakeTransport({ pick_folder: () => '/nope', scan_start: () => fail('Not found: /nope') });
  const user = userEvent.setup();
  renderApp(t);
  await user.click(await screen.findByRole('button', { name: /Scan a folder/ }));
  await act(async () => {});
  expect(await screen.findByText('Could not start the scan')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Drives and folders' }));
  expect(screen.getByText('The scan could not be completed')).toBeInTheDocument();
  expect(screen.getAllByText('Not found: /nope').length).toBeGreaterThan(0);
});

test('a failed rescan shows the failure with its reason; the earlier result stays one click away', async () => {
  const t = scanTransport({ pick_folder: () => null });
  const user = await openScan(t);
  const alert = () => screen.getByText('The scan could not be completed').closest('section')!;
  // 1. The core refuses the start: the reason is its text.
  t.handlers.pick_folder = () => '/gone';
  t.handlers.scan_start = () => fail('Not found: /gone');
  await user.click(screen.getByRole('button', { name: /Scan a folder/ }));
  expect(await screen.findByText('The scan could not be completed')).toBeInTheDocument();
  expect(alert()).toHaveTextContent('Not found: /gone');
  expect(screen.queryByRole('application', { name: /Sunburst chart of s/ })).toBeNull();
  await user.click(screen.getByRole('button', { name: 'Show the earlier result' }));
  expect(await screen.findByRole('application', { name: /Sunburst chart of s/ })).toBeInTheDocument();
  expect(screen.getByTestId('focus-path')).toHaveTextContent('/s');

  // 2. The scan runs but its root fails: the answer has status "error" and no tree.
  t.handlers.scan_start = () => 'scan-2';
  t.handlers.scan_get = (a) => (a.scanId === 'scan-2'
    ? { scanId: 'scan-2', rootPath: '/locked', rootName: 'locked', startedAt: 3, finishedAt: 4, status: 'error', tree: folder('/locked', []), totalBytes: 0, diskTotalBytes: null, fileCount: 0, folderCount: 0, errors: [{ path: '/locked', kind: 'access-denied', message: 'Permission denied' }], truncated: false, prunedNodes: 0, durationMs: 1, expectedBytes: null }
    : null);
  t.handlers.pick_folder = () => '/locked';
  await user.click(screen.getByRole('button', { name: /Scan a folder/ }));
  expect(await screen.findByText('The scan could not be completed')).toBeInTheDocument();
  expect(alert()).toHaveTextContent('/locked: Permission denied');
  // "Try again" scans the folder that failed, not the drive.
  const starts = () => t.calls.filter((c) => c.command === 'scan_start').map((c) => (c.args.options as { rootPath: string }).rootPath);
  await user.click(screen.getByRole('button', { name: 'Try again' }));
  await waitFor(() => expect(starts().at(-1)).toBe('/locked'));
  await user.click(await screen.findByRole('button', { name: 'Show the earlier result' }));
  expect(await screen.findByRole('application', { name: /Sunburst chart of s/ })).toBeInTheDocument();

  // 3. A rescan that is cancelled keeps the earlier result shown, with no failure panel.
  t.handlers.scan_start = () => 'scan-3';
  t.handlers.scan_get = (a) => (a.scanId === 'scan-3'
    ? { scanId: 'scan-3', rootPath: '/s', rootName: 's', startedAt: 5, finishedAt: 6, status: 'cancelled', tree: folder('/s', []), totalBytes: 0, diskTotalBytes: null, fileCount: 0, folderCount: 0, errors: [], truncated: false, prunedNodes: 0, durationMs: 1, expectedBytes: null }
    : null);
  t.handlers.pick_folder = () => '/s';
  await user.click(screen.getByRole('button', { name: /Scan a folder/ }));
  expect(await screen.findByText('Scan cancelled')).toBeInTheDocument();
  expect(screen.getByText('Still showing the earlier scan of s.')).toBeInTheDocument();
  expect(await screen.findByRole('application', { name: /Sunburst chart of s/ })).toBeInTheDocument();
  expect(screen.queryByText('The scan could not be completed')).toBeNull();
  expect(screen.queryByText('This folder is empty')).toBeNull();
});
