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
  expect(followed).toEqual([{ href: '/api/download/0123456789abcdef0123456789abcdef', download: 'tarnuvo-scan-partial-scan.csv' }]);

  t.handlers.export_scan_csv_link = () => fail('Not found: Unknown scan partial-scan.');
  await user.click(within(details).getByRole('button', { name: /Export CSV/ }));
  expect(await screen.findByText('Export failed')).toBeInTheDocument();
  expect(followed).toHaveLength(1);
  click.mockRestore();

  await user.click(within(details).getByRole('button', { name: /Rescan this path/ }));
  expect(lastArgs(t, 'scan_start')).toMatchObject({ options: { rootPath: '/data/partial-scan' } });
});

test('the comparison asks for the first pair, keeps the result for an equal pair and reports a missing scan', async () => {
  const user = userEvent.setup();
  const comparison = {
    bytesDelta: 3 * 1024 ** 2, filesDelta: 12, foldersDelta: -2, categoryDeltas: { media: 2 * 1024 ** 2, cache: -(1024 ** 2), other: 0 },
    growingFolders: [{ path: '/data/new/videos', name: 'videos', deltaBytes: 2 * 1024 ** 2 }], reclaimedFolders: [],
  };
  const t = fakeTransport({
    scan_list: () => [row('newest'), row('older'), row('oldest')],
    compare_scans: (a) => (a.baselineScanId === 'oldest' ? fail('Not found: Baseline scan oldest not found.') : comparison),
  });
  renderRoute('history', t);
  await user.click(await screen.findByRole('button', { name: /Compare Scans/ }));
  expect(screen.getByRole('heading', { name: 'Storage Growth & Scan Comparison' })).toBeInTheDocument();
  await waitFor(() => expect(lastArgs(t, 'compare_scans')).toEqual({ baselineScanId: 'older', currentScanId: 'newest' }));
  expect(await screen.findByTestId('net-delta')).toHaveTextContent('+3 MB');
  expect(screen.getByTestId('net-delta')).toHaveClass('warn-text');
  expect(screen.getByText('+12')).toBeInTheDocument();
  expect(screen.getByText('-2')).toBeInTheDocument();
  const tiles = [...document.querySelectorAll('.category-tile')].map((el) => el.textContent);
  expect(tiles).toEqual(['Media+2 MB', 'Caches-1 MB', 'Other0 B']);
  expect(within(screen.getByRole('region', { name: 'Top Growing Folders' })).getByText('+2 MB')).toBeInTheDocument();
  expect(screen.getByText('No folders with significant space freed.')).toBeInTheDocument();

  const baseline = screen.getByRole('combobox', { name: 'Baseline scan (Older)' });
  expect(within(baseline).getAllByRole('option')[0].textContent).toMatch(/^newest — \d{2} \w{3} \d{4} \d{2}:\d{2} \(5 GB\)$/);
  const asked = callCount(t, 'compare_scans');
  await user.selectOptions(baseline, 'newest');
  expect(callCount(t, 'compare_scans')).toBe(asked);
  expect(screen.getByTestId('net-delta')).toHaveTextContent('+3 MB');

  await user.selectOptions(baseline, 'oldest');
  expect(await screen.findByText('Could not compare scans:')).toBeInTheDocument();
  expect(screen.getByText('Not found: Baseline scan oldest not found.')).toBeInTheDocument();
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
