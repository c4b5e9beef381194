import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, lastArgs, renderRoute } from '../../test/screens';
import type { DeletionHistoryEntry } from '../../transport/types';

const entries: DeletionHistoryEntry[] = [
  { id: 3, timestamp: Date.UTC(2026, 0, 5, 10, 0), operationType: 'recycle-bin', path: '/data/a.iso', sizeBytes: 2048, result: 'recoverable-in-Recycle-Bin', errorMessage: null },
  { id: 2, timestamp: Date.UTC(2026, 0, 4, 10, 0), operationType: 'permanent-delete', path: '/data/b.bin', sizeBytes: 1024, result: 'failed', errorMessage: 'This item is a link or a mount point. Varnolt never deletes through links.' },
  { id: 1, timestamp: Date.UTC(2026, 0, 3, 10, 0), operationType: 'permanent-delete', path: '/data/c.bin', sizeBytes: 10, result: 'success', errorMessage: null },
];

test('each filter asks its result with the 500 limit; entries show path, time, type, error, size and badge', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({ deletion_history_list: (a) => (a.result ? entries.filter((e) => e.result === a.result) : entries) });
  renderRoute('deletion-history', t);
  const list = await screen.findByRole('list', { name: 'Deletion history entries' });
  expect(lastArgs(t, 'deletion_history_list')).toEqual({ result: null, limit: 500 });
  expect(screen.getByText('Showing up to 500 newest per-item results. Stored locally in Varnolt\'s database.')).toBeInTheDocument();
  const cards = within(list).getAllByRole('listitem');
  expect(cards[0]).toHaveTextContent(/^\/data\/a\.iso\d{2} Jan 2026 \d{2}:\d{2} · Move to the Trash2 KBRecoverable in Trash$/);
  expect(cards[1]).toHaveTextContent(/ · Permanent deletionThis item is a link/);
  expect(cards[1]).toHaveTextContent('This item is a link or a mount point. Varnolt never deletes through links.');
  expect(within(cards[1]).getByText('Failed')).toHaveClass('tone-danger');
  expect(within(cards[2]).getByText('Deleted permanently')).toBeInTheDocument();

  const filter = screen.getByRole('combobox', { name: 'Filter cleanup history' });
  for (const [label, result, count] of [['Moved to Trash', 'recoverable-in-Recycle-Bin', 1], ['Failed', 'failed', 1], ['All results', null, 3]] as const) {
    await user.selectOptions(filter, label);
    await waitFor(() => expect(lastArgs(t, 'deletion_history_list')).toEqual({ result, limit: 500 }));
    await waitFor(() => expect(within(screen.getByRole('list', { name: 'Deletion history entries' })).getAllByRole('listitem')).toHaveLength(count));
  }
});

test('states: failure with "Try again", and no entries', async () => {
  const user = userEvent.setup();
  let answer: () => unknown = () => fail('Internal error: Deletion history storage is unavailable.');
  const t = fakeTransport({ deletion_history_list: () => answer() });
  renderRoute('deletion-history', t);
  expect(await screen.findByText('Could not load deletion history')).toBeInTheDocument();
  expect(screen.getByText('Internal error: Deletion history storage is unavailable.')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: /Clear history/ })).toBeDisabled();
  answer = () => [];
  await user.click(screen.getByRole('button', { name: 'Try again' }));
  expect(await screen.findByText('No cleanup history')).toBeInTheDocument();
  expect(screen.getByText('Completed cleanup attempts will appear here. Failed items are recorded too.')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: /Clear history/ })).toBeDisabled();
});

test('clearing under the "Failed" filter clears everything; a failed clear shows its error', async () => {
  const user = userEvent.setup();
  let release: () => void = () => undefined;
  const t = fakeTransport({
    deletion_history_list: (a) => (a.result ? entries.filter((e) => e.result === a.result) : entries),
    deletion_history_clear: () => new Promise<null>((ok) => (release = () => ok(null))),
  });
  renderRoute('deletion-history', t);
  await screen.findByRole('list', { name: 'Deletion history entries' });
  await user.selectOptions(screen.getByRole('combobox', { name: 'Filter cleanup history' }), 'Failed');
  await waitFor(() => expect(within(screen.getByRole('list', { name: 'Deletion history entries' })).getAllByRole('listitem')).toHaveLength(1));

  await user.click(screen.getByRole('button', { name: /Clear history/ }));
  const dialog = screen.getByRole('dialog', { name: 'Clear deletion history?' });
  expect(within(dialog).getByText('This permanently removes the local audit entries. It does not restore or delete any files.')).toBeInTheDocument();
  expect(within(dialog).getByText('1 visible entries. Clearing applies to all stored cleanup history, regardless of the selected filter.')).toBeInTheDocument();
  await user.click(within(dialog).getByRole('button', { name: 'Clear history' }));
  // While it runs nothing closes the dialog.
  expect(within(dialog).getByRole('button', { name: 'Cancel' })).toBeDisabled();
  await user.keyboard('{Escape}');
  expect(screen.getByRole('dialog', { name: 'Clear deletion history?' })).toBeInTheDocument();
  release();
  await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  expect(screen.getByText('No cleanup history')).toBeInTheDocument();
  expect(lastArgs(t, 'deletion_history_clear')).toEqual({});

  t.handlers.deletion_history_list = () => entries;
  t.handlers.deletion_history_clear = () => fail('Internal error: Deletion history storage is unavailable.');
  await user.selectOptions(screen.getByRole('combobox', { name: 'Filter cleanup history' }), 'All results');
  const headerClear = screen.getByRole('button', { name: /Clear history/ });
  await waitFor(() => expect(headerClear).toBeEnabled());
  await user.click(headerClear);
  await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Clear history' }));
  expect(await screen.findByText('Could not load deletion history')).toBeInTheDocument();
  expect(callCount(t, 'deletion_history_clear')).toBe(2);
});
