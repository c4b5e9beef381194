import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, finishedScan, lastArgs, renderRoute } from '../../test/screens';
import { initialScan } from '../../store/state';

const withScan = { scan: { ...initialScan, result: finishedScan() } };

test('file types: before, empty, truncated and rows with a bar filled to the percentage', async () => {
  const user = userEvent.setup();
  let groups = [] as unknown[];
  let truncated = false;
  const t = fakeTransport({ file_type_breakdown: () => ({ groups, truncated }) });
  renderRoute('file-types', t, withScan);
  expect(await screen.findByText('Run a scan, then analyse the file types.')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Analyse' }));
  expect(await screen.findByText('No files found')).toBeInTheDocument();
  expect(screen.getByText('This scan contains no files to group.')).toBeInTheDocument();
  expect(lastArgs(t, 'file_type_breakdown')).toEqual({ query: { scanId: 'scan-1' } });

  groups = [
    { extension: 'mp4', category: 'media', fileCount: 3, sizeBytes: 4250, percentage: 42.5 },
    { extension: '', category: 'other', fileCount: 1500, sizeBytes: 5750, percentage: 57.5 },
  ];
  truncated = true;
  await user.click(screen.getByRole('button', { name: 'Refresh' }));
  const rows = await within(screen.getByRole('region', { name: 'Size by file type' })).findAllByRole('listitem');
  expect(rows[0]).toHaveTextContent('.mp4Media4.15 KB42.5%3 files');
  expect(rows[1]).toHaveTextContent('(none)Other5.62 KB57.5%1.5K files');
  expect(within(rows[0]).getByTestId('type-bar')).toHaveStyle({ width: '42.5%' });
  expect(screen.getByText('This scan hit a safety cap, so these totals are a lower bound.')).toBeInTheDocument();
});

test('old and unused: the window is sent, a change hides the report until "Find" again', async () => {
  const user = userEvent.setup();
  let files = [] as unknown[];
  const t = fakeTransport({
    old_unused_find: () => ({ files, totalBytes: 3 * 1024 ** 2, consideredFileCount: 40, truncated: false, cutoffAt: 0 }),
  });
  renderRoute('old-unused', t, withScan);
  expect(await screen.findByRole('tab', { name: 'Old and unused' })).toHaveAttribute('aria-selected', 'true');
  expect(screen.getByText('Choose a window, then find untouched files.')).toBeInTheDocument();
  await user.selectOptions(screen.getByRole('combobox', { name: 'Older than' }), '24 months');
  await user.selectOptions(screen.getByRole('combobox', { name: 'Minimum size' }), '≥ 10 MB');
  await user.click(screen.getByRole('button', { name: 'Find' }));
  expect(await screen.findByText('Nothing that old')).toBeInTheDocument();
  expect(screen.getByText('No file in this scan is older than 24 months at the chosen size.')).toBeInTheDocument();
  expect(lastArgs(t, 'old_unused_find')).toEqual({ query: { scanId: 'scan-1', months: 24, minSizeBytes: 10485760 } });

  files = [{ id: '1', name: 'old.iso', path: '/data/old.iso', sizeBytes: 3 * 1024 ** 2, modifiedAt: Date.now() - 45 * 86_400_000, monthsOld: 1.5, category: 'archives' }];
  await user.click(screen.getByRole('button', { name: 'Refresh' }));
  expect(await screen.findByTestId('old-summary')).toHaveTextContent('1 file · 3 MB · considered 40');
  expect(within(screen.getByRole('region', { name: 'Not modified in a long time' })).getByRole('listitem')).toHaveTextContent('old.iso/data/old.iso3 MBlast month');

  await user.selectOptions(screen.getByRole('combobox', { name: 'Older than' }), '6 months');
  expect(screen.queryByText('old.iso')).not.toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Find' })).toBeEnabled();
});

test('a failed report shows its text above the card; the tabs switch routes by click and arrow keys', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({ file_type_breakdown: () => fail('Not found: Unknown scan scan-1.') });
  renderRoute('file-types', t, withScan);
  await user.click(await screen.findByRole('button', { name: 'Analyse' }));
  expect(await screen.findByRole('alert')).toHaveTextContent('Not found: Unknown scan scan-1.');
  await user.click(screen.getByRole('tab', { name: 'Old and unused' }));
  expect(await screen.findByRole('heading', { name: 'Not modified in a long time' })).toBeInTheDocument();
  screen.getByRole('tab', { name: 'Old and unused' }).focus();
  await user.keyboard('{ArrowLeft}');
  expect(await screen.findByRole('heading', { name: 'Size by file type' })).toBeInTheDocument();
  expect(screen.getByRole('button', { name: /Large Files/ })).toBeInTheDocument();
});

test('without a scan both reports stay unavailable', async () => {
  const t = fakeTransport();
  renderRoute('file-types', t);
  await waitFor(() => expect(screen.getByRole('button', { name: 'Analyse' })).toBeDisabled());
  expect(callCount(t, 'file_type_breakdown')).toBe(0);
});
