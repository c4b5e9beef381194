// "Compare with…" in the analyze workspace: the charts coloured by growth since a past scan
// and a Change column in the file list.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { expect, test } from 'vitest';
import { fakeTransport } from '../../test/fakeTransport';
import { file, folder } from '../../test/nodes';
import { initialState } from '../../store/state';
import { finishedScan, renderRoute } from '../../test/screens';
import type { ScanHistoryRow } from '../../transport/types';

const current = folder('/s', [folder('/s/grew', [file('/s/grew/a', 500), file('/s/grew/b', 10)]), file('/s/same', 40), file('/s/fresh', 7)]);
const baseline = folder('/s', [folder('/s/grew', [file('/s/grew/a', 100)]), file('/s/same', 40)]);
const past: ScanHistoryRow = {
  scanId: 'past', rootPath: '/s', rootName: 's', startedAt: 1_700_000_000_000, finishedAt: 1_700_000_001_000, durationMs: 1000, status: 'complete',
  totalBytes: baseline.sizeBytes, fileCount: 2, folderCount: 1, errorCount: 0, truncated: false, driveId: null, persisted: true, hasSnapshot: true,
};

test('choosing a past scan colours the sunburst by growth and adds the Change column; clearing it restores both', async () => {
  const t = fakeTransport({
    // A scan of an unrelated folder is never offered; one of a folder above is, labelled.
    scan_list: () => [past, { ...past, scanId: 'elsewhere', rootPath: '/t' }, { ...past, scanId: 'above', rootPath: '/', rootName: '/' }],
    scan_get: () => finishedScan(baseline, { scanId: 'past', fromSnapshot: true }),
    scan_children: (a) => {
      const q = a.query as { path: string; offset: number; limit: number };
      const items = q.path === '/s' ? current.children : [];
      return { path: q.path, offset: q.offset, limit: q.limit, total: items.length, items };
    },
  });
  const { container } = renderRoute('analyze', t, { scan: { ...initialState.scan, result: finishedScan(current) } });
  const select = await screen.findByRole('combobox', { name: 'Compare with…' });
  await waitFor(() => expect(within(select).getAllByRole('option')).toHaveLength(3));
  expect(within(select).getAllByRole('option').map((o) => o.getAttribute('value'))).toEqual(['', 'past', 'above']);
  expect(within(select).getAllByRole('option')[2]).toHaveTextContent(/ · a folder above this one$/);
  fireEvent.change(select, { target: { value: 'past' } });
  await screen.findByTestId('growth-legend');

  const fill = (path: string) => container.querySelector(`.sunburst-arc[data-path="${path}"]`)?.getAttribute('fill');
  await waitFor(() => expect(fill('/s/grew')).toBe('var(--warn)'));
  expect(fill('/s/fresh')).toBe('var(--danger)');
  expect(fill('/s/same')).toBe('var(--line-strong)');

  fireEvent.click(screen.getByRole('button', { name: 'File list' }));
  const cells = await screen.findAllByTestId('change-cell');
  expect(cells.map((c) => c.textContent)).toEqual(['+410 B', '0', 'new +7 B']);

  fireEvent.change(screen.getByRole('combobox', { name: 'Compare with…' }), { target: { value: '' } });
  await waitFor(() => expect(screen.queryAllByTestId('change-cell')).toHaveLength(0));
});
