import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, finishedScan, lastArgs, renderRoute } from '../../test/screens';
import { initialScan, initialState } from '../../store/state';
import { createActions } from '../../store/actions';
import type { LargeFileItem } from '../../transport/types';
import { extensionChips, extensionFilter } from './LargeFilesScreen';

const withScan = { scan: { ...initialScan, result: finishedScan() } };
const GIB = 1024 ** 3;

function item(name: string, size: number, extra: Partial<LargeFileItem> = {}): LargeFileItem {
  const ext = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1) : null;
  return { path: `/data/${name}`, name, sizeBytes: size, modifiedAt: Date.now() - 3 * 86_400_000, extension: ext, category: 'media', ...extra };
}

function pageOf(items: LargeFileItem[], total = items.length) {
  return { items, total, totalBytes: items.reduce((s, i) => s + i.sizeBytes, 0), offset: 0, limit: 250 };
}

const lastQuery = (t: ReturnType<typeof fakeTransport>) => lastArgs(t, 'list_large_files')?.query as Record<string, unknown>;

test('without a finished scan the screen asks for one; the scan button needs a drive', async () => {
  renderRoute('large-files', fakeTransport());
  expect(await screen.findByText('Scan a drive first')).toBeInTheDocument();
  expect(screen.getByText(/The large file finder works on scan results/)).toBeInTheDocument();
  await waitFor(() => expect(screen.getByRole('button', { name: 'Scan the selected drive' })).toBeDisabled());
});

test('filters become the query: it opens on every file, largest first; presets, custom minimum, extension, custom age and sort narrow it', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({ list_large_files: () => pageOf([]) });
  renderRoute('large-files', t, withScan);
  await waitFor(() => expect(lastQuery(t)).toEqual({
    scanId: 'scan-1', minBytes: 0, extensions: [], modifiedBefore: null, modifiedAfter: null, sort: 'size-desc', offset: 0, limit: 250,
  }));
  expect(screen.getByRole('button', { name: 'Any size' })).toHaveAttribute('aria-pressed', 'true');

  const steps: Array<[string, () => Promise<void>, Record<string, unknown>]> = [
    ['> 1 GB', () => user.click(screen.getByRole('button', { name: '> 1 GB' })), { minBytes: GIB }],
    ['custom 750 MB', () => user.type(screen.getByPlaceholderText('e.g. 750 MB'), '750 MB'), { minBytes: 786432000 }],
    ['unparsable text keeps the minimum', () => user.type(screen.getByPlaceholderText('e.g. 750 MB'), 'x'), { minBytes: 786432000 }],
    ['extension', () => user.type(screen.getByPlaceholderText('mp4'), ' .MP4 '), { extensions: ['mp4'] }],
    ['sort', () => user.selectOptions(screen.getByRole('combobox', { name: 'Sort' }), 'Name (Z–A)'), { sort: 'name-desc' }],
  ];
  for (const [name, act, expected] of steps) {
    await act();
    await waitFor(() => expect(lastQuery(t), name).toMatchObject(expected));
  }

  // Only digits are accepted as a custom age; 0 days means "modified before now".
  const age = screen.getByPlaceholderText('180');
  await user.type(age, '1a2');
  expect(age).toHaveValue('12');
  await user.clear(age);
  const before = Date.now();
  await user.type(age, '0');
  await waitFor(() => expect(lastQuery(t).modifiedBefore).toBeGreaterThanOrEqual(before));
  expect(lastQuery(t).modifiedBefore as number).toBeLessThanOrEqual(Date.now());
  await user.click(screen.getByRole('button', { name: '2+ years' }));
  await waitFor(() => expect(Date.now() - (lastQuery(t).modifiedBefore as number)).toBeGreaterThanOrEqual(730 * 86_400_000));
});

test.each([
  ['a failure', () => fail('Not found: Unknown scan scan-1'), ['Could not read the large file list', 'Not found: Unknown scan scan-1']],
  ['an empty page', () => pageOf([]), ['No files match these filters', 'Clear the extension and age filters to see every file.']],
  ['a page', () => pageOf([item('movie.mp4', 2 * GIB)], 7), ['7 files totalling 2 GB', 'movie.mp4', '2 GB']],
  ['one file', () => pageOf([item('a.txt', 1536)], 1), ['1 file totalling 1.5 KB', '1.5 KB']],
])('%s shows its state', async (_name, answer, texts) => {
  renderRoute('large-files', fakeTransport({ list_large_files: answer }), withScan);
  for (const text of texts) expect(await screen.findByText(text)).toBeInTheDocument();
});

test('a failed query is asked again by "Try again"', async () => {
  const user = userEvent.setup();
  let failing = true;
  const t = fakeTransport({ list_large_files: () => (failing ? fail('Internal error: boom') : pageOf([item('a.iso', GIB)])) });
  renderRoute('large-files', t, withScan);
  await screen.findByText('Internal error: boom');
  failing = false;
  await user.click(screen.getByRole('button', { name: 'Try again' }));
  expect(await screen.findByText('a.iso')).toBeInTheDocument();
});

test('rows show badges and the path; chips set the extension; the selection goes to the deletion dialog', async () => {
  const user = userEvent.setup();
  const items = [
    item('a.mp4', 3 * GIB, { isJunction: true }), item('b.mp4', 2 * GIB, { isSymlink: true, cloudStatus: 'online-only' }),
    item('c.iso', GIB, { cloudStatus: 'pinned' }),
  ];
  const t = fakeTransport({ list_large_files: () => pageOf(items), file_details: () => fail('Not found: x') });
  renderRoute('large-files', t, withScan);
  const row = (await screen.findByText('b.mp4')).closest('[role="row"]') as HTMLElement;
  expect(within(row).getByText('Symlink')).toBeInTheDocument();
  expect(within(row).getByText('Cloud: Online')).toBeInTheDocument();
  expect(within(row).getByText('/data/b.mp4')).toBeInTheDocument();
  expect(within(row).getByText('2 GB')).toBeInTheDocument();
  expect(within(row).getByText('3 days ago')).toHaveAttribute('title', expect.stringMatching(/\d{2} \w{3} \d{4} \d{2}:\d{2}/));
  expect(within(row).getByRole('button', { name: /Reveal/ })).toHaveAttribute('title', 'Show this file in file manager');
  expect(screen.getByText('Mount point')).toBeInTheDocument();  // isJunction, in Linux words
  expect(screen.getByText('Cloud: Pinned')).toBeInTheDocument();

  await user.click(screen.getByRole('button', { name: 'mp4 · 2' }));
  await waitFor(() => expect(lastQuery(t).extensions).toEqual(['mp4']));
  await user.click(await screen.findByRole('button', { name: 'mp4 · 2' }));
  await waitFor(() => expect(lastQuery(t).extensions).toEqual([]));

  await user.click(await screen.findByRole('checkbox', { name: 'Select a.mp4' }));
  await user.click(screen.getByRole('checkbox', { name: 'Select c.iso' }));
  expect(screen.getByText('2 selected (4 GB)')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Move to Trash' }));
  const dialog = await screen.findByRole('dialog', { name: 'Move to the Trash?' });
  expect(within(dialog).getByText('/data/a.mp4')).toBeInTheDocument();
  expect(within(dialog).getByText('/data/c.iso')).toBeInTheDocument();

  // "Select all" toggles every row of the page.
  await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
  await user.click(screen.getByRole('button', { name: 'Select all' }));
  expect(screen.getByText('3 selected (6 GB)')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Select all' }));
  expect(screen.queryByText(/selected \(/)).not.toBeInTheDocument();
  expect(callCount(t, 'delete_items')).toBe(0);
});

test('extension filter and chips are pure functions of the text and the loaded rows', () => {
  expect([extensionFilter('  ..MKV '), extensionFilter('   ')]).toEqual([['mkv'], []]);
  expect(extensionChips([item('a.mp4', 1)])).toEqual([]);
  const many = Array.from({ length: 14 }, (_, i) => item(`f${i}.e${i}`, 1)).concat([item('x.e3', 1)]);
  const chips = extensionChips(many);
  expect(chips).toHaveLength(12);
  expect(chips[0]).toEqual(['e3', 2]);
});

test('keyboard: Enter selects the focused row, Space ticks it, Delete asks to move the selected file', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({ list_large_files: () => pageOf([item('a.mp4', GIB), item('b.mp4', GIB)]), file_details: () => fail('Not found: x') });
  renderRoute('large-files', t, withScan);
  const row = (await screen.findByText('b.mp4')).closest('[role="row"]') as HTMLElement;
  row.focus();
  await user.keyboard('{Enter}');
  expect(row).toHaveClass('selected');
  await user.keyboard(' ');
  expect(screen.getByRole('checkbox', { name: 'Select b.mp4' })).toBeChecked();
  await user.keyboard('{Delete}');
  const dialog = await screen.findByRole('dialog', { name: 'Move to the Trash?' });
  expect(within(dialog).getByText('/data/b.mp4')).toBeInTheDocument();
});

test('a query kept from an earlier scan is asked of the current scan', async () => {
  const t = fakeTransport({ list_large_files: () => pageOf([]) });
  const state = { ...initialState, scan: { ...initialScan, result: finishedScan(undefined, { scanId: 'scan-new' }) }, largeFiles: { ...initialState.largeFiles, query: { scanId: 'scan-old', minBytes: 5, offset: 250 } } };
  const actions = createActions({ getState: () => state, dispatch: () => undefined, getTransport: () => t });
  await actions.runLargeFileQuery({ offset: 0 });
  expect(lastArgs(t, 'list_large_files')).toEqual({ query: { scanId: 'scan-new', minBytes: 5, sort: 'size-desc', limit: 250, offset: 0 } });
});
