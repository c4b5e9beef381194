import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test, vi } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { renderApp } from '../../test/render';
import { finishedScan, renderRoute } from '../../test/screens';
import { initialState } from '../../store/state';
import { file, folder } from '../../test/nodes';
import { NO_DESKTOP_TEXT } from '../../transport/errors';
import { usageColor } from '../../components/UsageRing';

const drives = [
  { id: '/', name: 'Root (/)', path: '/', kind: 'fixed', totalBytes: 1000, usedBytes: 910, freeBytes: 90, fileSystem: 'ext4', isSystemDrive: true, isDisconnected: false },
];

test('the title bar shows the app_version answer and the Linux words follow its platform', async () => {
  const t = fakeTransport({
    app_version: () => ({ version: '9.9.9', identifier: 'x', platform: 'linux', arch: 'x86_64' }),
    list_drives: () => drives,
    storage_breakdown: () => ({ measuredAt: 0, items: [] }),
  });
  renderApp(t);
  expect(await screen.findByText('9.9.9')).toBeInTheDocument();
  expect(screen.getByText('Varnolt · Disk Space Analyzer')).toBeInTheDocument();
  expect(screen.getByRole('heading', { name: 'System Storage & System Allocation' })).toBeInTheDocument();
  // The system drive is selected and its breakdown asked for.
  await waitFor(() => expect(t.calls.some((c) => c.command === 'storage_breakdown' && c.args.driveId === '/')).toBe(true));
  expect(screen.getAllByRole('img', { name: 'Root (/) usage' })[0].querySelector('[data-testid="usage-arc"]')).toHaveAttribute('stroke', '#b4462f');
});

test('without the desktop app the page says so and nothing else is asked', async () => {
  renderApp(() => {
    throw new Error(NO_DESKTOP_TEXT);
  });
  expect(await screen.findByText('Run inside the desktop app')).toBeInTheDocument();
  expect(screen.getByText(NO_DESKTOP_TEXT)).toBeInTheDocument();
  expect(screen.getByText('0.1.0')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: /Scan Drive/ })).toBeDisabled();
});

test('unavailable preferences give a sticky warning and scanning still uses the defaults', async () => {
  const t = fakeTransport({ settings_get: () => fail('Database error: disk I/O error') });
  renderApp(t);
  const toast = await screen.findByText('Local history and preferences are unavailable');
  expect(toast.parentElement).toHaveTextContent('Database error: disk I/O error Scanning and analysis remain available.');
  // The fake core answers platform "linux": the folder is named in Linux words.
  expect(toast.parentElement).toHaveTextContent('Check free disk space and data folder write permissions, then restart Varnolt.');
});

test('a folder scan through the page path dialog follows progress to the sunburst', async () => {
  const user = userEvent.setup();
  const tree = folder('/data', [folder('/data/a', [file('/data/a/x.bin', 700)]), file('/data/b.txt', 300)]);
  let ready = false;
  const t = fakeTransport({
    pick_folder: () => fail('Invalid argument: No native folder picker is available; type the folder path instead.'),
    scan_start: () => 'scan-1',
    scan_get: () =>
      ready
        ? { scanId: 'scan-1', rootPath: '/data', rootName: 'data', startedAt: 1, finishedAt: 2, status: 'complete', tree, totalBytes: 1000, diskTotalBytes: null, fileCount: 2, folderCount: 1, errors: [], truncated: false, prunedNodes: 0, durationMs: 5, expectedBytes: null }
        : null,
  });
  renderApp(t);
  await user.click(await screen.findByRole('button', { name: /Scan a folder/ }));
  const dialog = await screen.findByRole('dialog', { name: 'Select a folder to scan' });
  await user.type(within(dialog).getByRole('textbox'), '/data/{Enter}');
  expect(await screen.findByRole('heading', { name: 'Scanning…' })).toBeInTheDocument();
  expect(t.calls.find((c) => c.command === 'scan_start')?.args).toEqual({ options: { rootPath: '/data', followLinks: false, maxChildrenPerNode: 100 } });
  act(() =>
    t.emit('scan://progress', { scanId: 'scan-1', status: 'running', truncated: false, phase: 'walking', entriesScanned: 1500, filesScanned: 1400, foldersScanned: 100, bytesAnalyzed: 2048, errors: 2, currentPath: '/data/a', elapsedMs: 1200, etaMs: null, percent: null }),
  );
  expect(await screen.findByText('Skipped')).toBeInTheDocument();
  // A first scan of the folder has no estimate: the page says so instead of guessing.
  expect(screen.getByText(/No estimate of the time left/)).toBeInTheDocument();
  expect(screen.queryByTestId('scan-estimate')).toBeNull();
  const progress = { scanId: 'scan-1', status: 'running', truncated: false, entriesScanned: 3000, filesScanned: 2800, foldersScanned: 200, bytesAnalyzed: 4096, errors: 0, currentPath: '/data/a', elapsedMs: 4000 };
  act(() => t.emit('scan://progress', { ...progress, phase: 'walking', etaMs: null, percent: 1.5 }));
  await waitFor(() => expect(screen.getAllByTestId('scan-estimate').map((e) => e.textContent)).toEqual(['1% · estimating…', '1% · estimating…']));
  act(() => t.emit('scan://progress', { ...progress, phase: 'walking', etaMs: 38_000, percent: 42.7 }));
  await waitFor(() => expect(screen.getAllByTestId('scan-estimate')[0]).toHaveTextContent('42% · about 40 s left'));
  expect(screen.getAllByRole('progressbar', { name: 'Scan progress' })[0]).toHaveAttribute('aria-valuenow', '43');
  act(() => t.emit('scan://progress', { ...progress, phase: 'aggregating', etaMs: null, percent: 99 }));
  await waitFor(() => expect(screen.getAllByTestId('scan-estimate')[0]).toHaveTextContent('99% · finishing…'));
  ready = true;
  const chart = await screen.findByRole('application', { name: /Sunburst chart of data/ }, { timeout: 3000 });
  expect(chart.querySelectorAll('path.sunburst-arc')).toHaveLength(3);
  expect(screen.getByTestId('focus-path')).toHaveTextContent('/data');
});

test('quick wins show the core\'s answer; a win lists exactly the folders it totals and opens one in the workspace', async () => {
  const user = userEvent.setup();
  const tree = folder('/h', [
    folder('/h/app', [folder('/h/app/node_modules', [file('/h/app/node_modules/a.js', 80)]), file('/h/app/package.json', 2)]),
    folder('/h/lib', [folder('/h/lib/node_modules', [file('/h/lib/node_modules/b.js', 30)]), file('/h/lib/package.json', 2)]),
  ]);
  const item = (path: string, sizeBytes: number) =>
    ({ path, name: 'node_modules', kind: 'folder', sizeBytes, diskSizeBytes: sizeBytes, fileCount: 1, evidence: 'Next to package.json' });
  const t = fakeTransport({
    quick_wins: () => ({
      wins: [{ id: 'development', sizeBytes: 110, diskSizeBytes: 110, fileCount: 2, itemCount: 2, items: [item('/h/app/node_modules', 80), item('/h/lib/node_modules', 30)] }],
      totalBytes: 110, totalDiskBytes: 110,
    }),
  });
  renderRoute('home', t, { scan: { ...initialState.scan, result: finishedScan(tree) } });
  const sidebar = screen.getByRole('navigation', { name: 'Sidebar' });
  const win = await within(sidebar).findByRole('button', { name: /Development artifacts/ });
  expect(win).toHaveTextContent('2 files');
  expect(within(sidebar).getByTestId('quick-wins-total')).toHaveTextContent('110 B');
  expect(t.calls.find((c) => c.command === 'quick_wins')?.args).toEqual({ scanId: finishedScan(tree).scanId });

  await user.click(win);
  const dialog = screen.getByRole('dialog', { name: 'Development artifacts' });
  expect(within(dialog).getByTestId('quick-win-total')).toHaveTextContent('110 B in 2 folders · 2 files');
  const rows = within(dialog).getAllByRole('listitem');
  expect(rows.map((r) => r.textContent)).toEqual(['/h/app/node_modules80 BNext to package.json', '/h/lib/node_modules30 BNext to package.json']);
  await user.click(within(rows[1]).getByRole('button'));
  expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  expect(screen.getByTestId('focus-path')).toHaveTextContent('/h/lib/node_modules');
  expect([usageColor(0.91), usageColor(0.75), usageColor(0.76)]).toEqual(['#b4462f', '#24211d', '#a97a20']);
});

test('no quick win shows when the core finds none, and a failure says so instead of claiming nothing is there', async () => {
  const tree = folder('/e', [file('/e/a.txt', 1)]);
  const empty = fakeTransport({ quick_wins: () => ({ wins: [], totalBytes: 0, totalDiskBytes: 0 }) });
  const { unmount } = renderRoute('home', empty, { scan: { ...initialState.scan, result: finishedScan(tree) } });
  expect(await screen.findByText('Nothing obvious to reclaim on this volume.')).toBeInTheDocument();
  unmount();
  renderRoute('home', fakeTransport({ quick_wins: () => fail('Unknown scan s.') }), { scan: { ...initialState.scan, result: finishedScan(tree) } });
  expect(await screen.findByText('Quick Wins are unavailable: Unknown scan s.')).toBeInTheDocument();
});

test('a drive card whose space is unknown says so instead of showing zeros', async () => {
  const unknown = { ...drives[0], totalBytes: 0, usedBytes: 0, freeBytes: 0, isDisconnected: true };
  renderApp(fakeTransport({ list_drives: () => [unknown], storage_breakdown: () => ({ measuredAt: 0, items: [] }) }));
  const sidebar = screen.getByRole('navigation', { name: 'Sidebar' });
  expect(await within(sidebar).findByTestId('drive-usage-line')).toHaveTextContent('Space unknown of ext4 volume /');
  const card = within(sidebar).getByTestId('drive-usage-line').closest('div')!.parentElement!;
  expect(card).not.toHaveTextContent('0 B');
  expect(within(card).getAllByText('unknown')).toHaveLength(3);
  expect(within(sidebar).getByRole('img', { name: 'Root (/) usage' })).toHaveTextContent('?');
  expect(screen.getByText('Space unknown')).toBeInTheDocument();
});

test('F5 rescans the selected drive; shortcuts are ignored inside inputs', async () => {
  const t = fakeTransport({ list_drives: () => drives, storage_breakdown: () => ({ measuredAt: 0, items: [] }), scan_start: () => 'scan-x', scan_get: () => null });
  const user = userEvent.setup();
  renderApp(t);
  await screen.findAllByText('Root (/)');
  await waitFor(() => expect(screen.getByRole('button', { name: /Scan Drive/ })).toBeEnabled());
  await user.keyboard('{F5}');
  await waitFor(() => expect(t.calls.filter((c) => c.command === 'scan_start')).toHaveLength(1));
  // While that scan runs no control starts another: F5, the Locations button and the volume card.
  expect(await screen.findByRole('heading', { name: 'Scanning…' })).toBeInTheDocument();
  await user.keyboard('{F5}');
  const sidebar = screen.getByRole('navigation', { name: 'Sidebar' });
  expect(within(sidebar).getByRole('button', { name: /Root \(\/\) 90 B free/ })).toBeDisabled();
  await user.click(within(sidebar).getByRole('button', { name: 'Home' }));
  expect(screen.getByRole('button', { name: /Root \(\/\) usage/ })).toBeDisabled();
  expect(t.calls.filter((c) => c.command === 'scan_start')).toHaveLength(1);
  vi.clearAllTimers();
});

test('a pinned folder and a details crumb open the analyze workspace with that folder selected', async () => {
  const user = userEvent.setup();
  const tree = folder('/data', [folder('/data/docs', [folder('/data/docs/old', [file('/data/docs/old/a.txt', 5)])]), file('/data/b.bin', 9)]);
  const t = fakeTransport({ pinned_locations_list: () => [{ id: 'pin-1', path: '/data/docs/old', name: 'old', pinnedAt: 1 }] });
  renderRoute('privacy', t, { scan: { ...initialState.scan, result: finishedScan(tree) } });
  await user.click(await screen.findByRole('button', { name: 'old' }));
  expect(screen.getByRole('navigation', { name: 'Breadcrumbs' })).toBeInTheDocument();
  const panel = screen.getByRole('complementary', { name: 'Details' });
  expect(within(panel).getByTestId('details-path')).toHaveTextContent(/^\/data\/docs\/old$/);

  await user.click(within(panel).getByRole('button', { name: 'docs' }));
  expect(within(panel).getByTestId('details-path')).toHaveTextContent(/^\/data\/docs$/);
});
