import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, expect, test, vi } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, lastArgs, renderRoute } from '../../test/screens';
import type { ScanHistoryRow } from '../../transport/types';
import { signed } from './Comparison';

function row(id: string, extra: Partial<ScanHistoryRow> = {}): ScanHistoryRow {
  return {
    scanId: id, rootPath: `/data/${id}`, rootName: id, startedAt: Date.now() - 3600_000, finishedAt: Date.now() - 3000_000, durationMs: 125_000,
    status: 'complete', totalBytes: 5 * 1024 ** 3, fileCount: 1500, folderCount: 20, errorCount: 0, truncated: false, driveId: null, persisted: true, ...extra,
  };
}

afterEach(() => vi.unstubAllGlobals());

test('no rows: the empty text and no comparison', async () => {
  renderRoute('history', fakeTransport());
  expect(await screen.findByText('No saved scans yet')).toBeInTheDocument();
  expect(screen.getByText('Scans you run appear here with their totals, duration and whether the result was complete.')).toBeInTheDocument();
  expect(screen.queryByRole('button', { name: /Compare Scans/ })).not.toBeInTheDocument();
});

test('rows, the details panel, rescan and CSV export of the selected scan', async () => {
  const user = userEvent.setup();
  const followed: Array<{ href: string; download: string }> = [];
  const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    followed.push({ href: this.getAttribute('href') ?? '', download: this.download });
  });
  const t = fakeTransport({
    scan_list: () => [row('partial-scan', { status: 'partial', errorCount: 3, persisted: false, durationMs: null })],
    export_scan_csv_link: () => ({ url: '/api/download/0123456789abcdef0123456789abcdef' }),
    scan_start: () => 'scan-2',
    scan_get: () => null,
  });
  renderRoute('history', t);
  const table = await screen.findByRole('table', { name: 'Scan history' });
  expect(screen.queryByRole('button', { name: /Compare Scans/ })).not.toBeInTheDocument();
  const cells = within(table).getAllByRole('row')[1].querySelectorAll('td');
  expect([...cells].map((c) => c.textContent)).toEqual(['partial-scan', '50 minutes ago', '5 GB', '1.5K', '—', '3 unreadable']);
  expect(cells[5].firstElementChild).toHaveClass('warn-text');

  within(table).getAllByRole('row')[1].focus();
  await user.keyboard('{Enter}');
  const details = screen.getByRole('complementary', { name: 'Scan details' });
  expect(within(details).getByText('in memory only')).toBeInTheDocument();
  expect(within(details).getByText('/data/partial-scan')).toBeInTheDocument();
  expect(within(details).getByText('partial')).toBeInTheDocument();

  await user.click(within(details).getByRole('button', { name: /Export CSV/ }));
  expect(await screen.findByText('Exported CSV')).toBeInTheDocument();
  expect(screen.getByText('Scan CSV exported.')).toBeInTheDocument();
  expect(lastArgs(t, 'export_scan_csv_link')).toEqual({ request: { scanId: 'partial-scan', exportType: 'all-files' } });
  expect(followed).toEqual([{ href: '/api/download/0123456789abcdef0123456789abcdef', download: 'varnolt-scan-partial-scan.csv' }]);

  t.handlers.export_scan_csv_link = () => fail('Not found: Unknown scan partial-scan.');
  await user.click(within(details).getByRole('button', { name: /Export CSV/ }));
  expect(await screen.findByText('Export failed')).toBeInTheDocument();
  expect(followed).toHaveLength(1);
  click.mockRestore();

  await user.click(within(details).getByRole('button', { name: /Rescan this path/ }));
  expect(lastArgs(t, 'scan_start')).toMatchObject({ options: { rootPath: '/data/partial-scan' } });
});

test('the comparison asks for the first pair, offers only related scans as baselines, shows added and removed apart and reports a missing scan', async () => {
  const user = userEvent.setup();
  const comparison = {
    bytesDelta: 3 * 1024 ** 2, filesDelta: -4, foldersDelta: -2, filesAdded: 2, filesRemoved: 6, filesChanged: 1, foldersAdded: 1, foldersRemoved: 3,
    comparedPath: '/data', baselineRoot: '/data', currentRoot: '/data',
    categoryDeltas: { media: 2 * 1024 ** 2, cache: -(1024 ** 2), other: 0 },
    growingFolders: [{ path: '/data/new/videos', name: 'videos', deltaBytes: 2 * 1024 ** 2, change: 'new' }],
    reclaimedFolders: [{ path: '/data/old', name: 'old', deltaBytes: -(12 * 1024 ** 2), change: 'removed' }],
  };
  const t = fakeTransport({
    scan_list: () => [
      row('newest', { rootPath: '/data' }), row('older', { rootPath: '/data' }), row('other', { rootPath: '/elsewhere' }),
      row('inside', { rootPath: '/data/photos' }),
    ],
    compare_scans: (a) => (a.baselineScanId === 'inside' ? fail('Not found: Baseline scan inside not found.') : comparison),
  });
  renderRoute('history', t);
  await user.click(await screen.findByRole('button', { name: /Compare Scans/ }));
  expect(screen.getByRole('heading', { name: 'Storage Growth & Scan Comparison' })).toBeInTheDocument();
  await waitFor(() => expect(lastArgs(t, 'compare_scans')).toEqual({ baselineScanId: 'older', currentScanId: 'newest' }));
  expect(await screen.findByTestId('net-delta')).toHaveTextContent('+3 MB');
  expect(screen.getByTestId('net-delta')).toHaveClass('warn-text');
  // "−4 files" was 2 added and 6 removed.
  expect(screen.getByTestId('files-delta')).toHaveTextContent('2 added · 6 removed');
  expect(screen.getByText('1 file changed in size or date')).toBeInTheDocument();
  expect(screen.getByTestId('folders-delta')).toHaveTextContent('1 added · 3 removed');
  expect(screen.queryByTestId('compared-path')).toBeNull();
  const tiles = [...document.querySelectorAll('.category-tile')].map((el) => el.textContent);
  expect(tiles).toEqual(['Media+2 MB', 'Caches-1 MB', 'Other0 B']);
  expect(within(screen.getByRole('region', { name: 'Top Growing Folders' })).getByText('+2 MB')).toBeInTheDocument();
  expect(within(screen.getByRole('region', { name: 'Top Growing Folders' })).getByText('new')).toBeInTheDocument();
  const freed = screen.getByRole('region', { name: 'Top Freed / Reclaimed Folders' });
  expect(within(freed).getByText('removed')).toBeInTheDocument();
  expect(within(freed).getByText('-12 MB')).toBeInTheDocument();

  // Baselines: the other scan of /data and a scan inside it, labelled; never /elsewhere.
  const baseline = screen.getByRole('combobox', { name: 'Baseline scan (Older)' });
  const options = () => within(baseline).getAllByRole('option').map((o) => o.textContent);
  expect(options()).toHaveLength(2);
  expect(options()[0]).toMatch(/^older — \d{2} \w{3} \d{4} \d{2}:\d{2} \(5 GB\)$/);
  expect(options()[1]).toMatch(/^inside — .* · a folder inside this one$/);

  await user.selectOptions(baseline, 'inside');
  expect(await screen.findByText('Could not compare scans:')).toBeInTheDocument();
  expect(screen.getByText('Not found: Baseline scan inside not found.')).toBeInTheDocument();
  // Seen from the scan inside, both scans of /data lie above it.
  await user.selectOptions(screen.getByRole('combobox', { name: 'Current scan (Newer)' }), 'inside');
  await waitFor(() => expect(options()).toHaveLength(2));
  expect(options().every((o) => o?.endsWith(' · a folder above this one'))).toBe(true);
  await waitFor(() => expect(lastArgs(t, 'compare_scans')).toEqual({ baselineScanId: 'newest', currentScanId: 'inside' }));
  // A current scan no other scan relates to has nothing to compare with.
  await user.selectOptions(screen.getByRole('combobox', { name: 'Current scan (Newer)' }), 'other');
  expect(await screen.findByText('Nothing to compare this scan with')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: /Back to history/ }));
  expect(await screen.findByRole('heading', { name: 'Scan history' })).toBeInTheDocument();
});

test('signed values carry "+" only when positive', () => {
  expect([signed(5, String), signed(0, String), signed(-5, String)]).toEqual(['+5', '0', '-5']);
});

test('a row with a snapshot opens its past scan in the analyze workspace; others offer no opening', async () => {
  const user = userEvent.setup();
  const past = {
    scanId: 'old', rootPath: '/data/old', rootName: 'old', startedAt: 1_700_000_000_000, finishedAt: 1_700_000_001_000, status: 'complete',
    tree: { id: '1', path: '/data/old', name: 'old', kind: 'folder', sizeBytes: 7, diskSizeBytes: null, fileCount: 1, folderCount: 0,
      modifiedAt: null, createdAt: null, extension: null, category: 'other', accessDenied: false, children: [], synthetic: false },
    totalBytes: 7, diskTotalBytes: null, fileCount: 1, folderCount: 0, errors: [], truncated: false, prunedNodes: 0,
    durationMs: 1000, expectedBytes: null, fromSnapshot: true, snapshotError: null,
  };
  const t = fakeTransport({
    scan_list: () => [row('old', { hasSnapshot: true }), row('gone', { hasSnapshot: false })],
    scan_get: (args) => ((args as { scanId: string }).scanId === 'old' ? past : null),
  });
  renderRoute('history', t);
  const table = await screen.findByRole('table', { name: 'Scan history' });
  await user.click(within(table).getAllByRole('row')[2]);
  expect(screen.queryByRole('button', { name: /Open this scan/ })).not.toBeInTheDocument();
  await user.click(within(table).getAllByRole('row')[1]);
  await user.click(screen.getByRole('button', { name: /Open this scan/ }));
  expect(await screen.findByTestId('snapshot-notice')).toHaveTextContent('A past scan reopened from its snapshot of');
  expect(lastArgs(t, 'scan_get')).toEqual({ scanId: 'old' });
});

test('open a saved scan: a refused file says why and keeps the field; an accepted one opens and joins the history', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({
    scan_list: () => [row('old-scan')],
    scan_import: () => fail('Input/output error: The file /srv/x.json cannot be imported: it is truncated.'),
    scan_get: () => null,
  });
  renderRoute('history', t);
  await screen.findByRole('table', { name: 'Scan history' });
  await user.click(screen.getByRole('button', { name: /Open a saved scan/ }));
  const field = screen.getByRole('textbox', { name: /Export file/ });
  expect(screen.getByRole('button', { name: 'Open' })).toBeDisabled();
  await user.type(field, '/srv/x.json');
  await user.click(screen.getByRole('button', { name: 'Open' }));
  expect(await screen.findByText('Could not open the saved scan')).toBeInTheDocument();
  expect(screen.getByText(/cannot be imported: it is truncated/)).toBeInTheDocument();
  expect(lastArgs(t, 'scan_import')).toEqual({ path: '/srv/x.json' });
  expect(screen.getByRole('textbox', { name: /Export file/ })).toHaveValue('/srv/x.json');

  const listsBefore = callCount(t, 'scan_list');
  t.handlers.scan_import = () => 'scan-9-1';
  t.handlers.scan_list = () => [row('scan-9-1'), row('old-scan')];
  await user.click(screen.getByRole('button', { name: 'Open' }));
  await waitFor(() => expect(lastArgs(t, 'scan_get')).toEqual({ scanId: 'scan-9-1' }));
  expect(callCount(t, 'scan_list')).toBeGreaterThan(listsBefore);
  expect(screen.queryByRole('textbox', { name: /Export file/ })).not.toBeInTheDocument();
});
