import { fireEvent, screen, waitFor } from '@testing-library/react';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { renderRoute } from '../../test/screens';
import { NEVER_DOES } from './PrivacyScreen';

test.each([
  ['the report', () => ({ localStorage: ['Preferences and scan-summary metadata, stored locally.'], networkActivity: [], dataDir: '/home/u/.local/share/com.quorvale.app', databasePath: '/home/u/.local/share/com.quorvale.app/quorvale.sqlite3' }),
    ['/home/u/.local/share/com.quorvale.app', '/home/u/.local/share/com.quorvale.app/quorvale.sqlite3', 'Preferences and scan-summary metadata, stored locally.', 'Nothing. Varnolt has no telemetry or network service.']],
  ['network lines', () => ({ localStorage: [], networkActivity: ['Update check'], dataDir: '/d', databasePath: '/d/q' }), ['Update check']],
  ['no report', () => fail('Internal error: The local database is unavailable.'),
    ['The native backend is not running', 'In the desktop app this page lists the real database and data directories for your installation. In a browser preview there is no filesystem access at all.']],
])('privacy page with %s', async (_name, answer, texts) => {
  renderRoute('privacy', fakeTransport({ privacy_report: answer }));
  expect(await screen.findByText('Local-first disk analysis. Below is exactly what Varnolt keeps and what it sends.')).toBeInTheDocument();
  for (const text of texts) expect(await screen.findByText(text)).toBeInTheDocument();
  for (const text of NEVER_DOES) expect(screen.getByText(text)).toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Open settings' })).toBeInTheDocument();
});

test('privacy page shows the scan snapshots and deletes them all', async () => {
  let count = 3;
  const transport = fakeTransport({
    privacy_report: () => ({
      localStorage: [], networkActivity: [], dataDir: '/d', databasePath: '/d/q',
      snapshotsDir: '/d/snapshots', snapshotCount: count, snapshotBytes: count * 1048576,
    }),
    snapshots_delete_all: () => {
      const removed = count;
      count = 0;
      return { removed };
    },
  });
  renderRoute('privacy', transport);
  expect(await screen.findByTestId('snapshots-dir')).toHaveTextContent('/d/snapshots');
  expect(screen.getByTestId('snapshots-usage')).toHaveTextContent('3 snapshots, 3');
  fireEvent.click(screen.getByRole('button', { name: 'Delete all snapshots' }));
  await waitFor(() => expect(screen.getByTestId('snapshots-usage')).toHaveTextContent('0 snapshots'));
  expect(transport.calls.filter((c) => c.command === 'snapshots_delete_all')).toHaveLength(1);
  expect(screen.getByRole('button', { name: 'Delete all snapshots' })).toBeDisabled();
  expect(await screen.findByText('3 snapshot files removed.')).toBeInTheDocument();
});
