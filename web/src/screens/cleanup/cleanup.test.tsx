import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, finishedScan, lastArgs, renderRoute } from '../../test/screens';
import { file, folder } from '../../test/nodes';
import { initialScan } from '../../store/state';

const tree = folder('/data', [folder('/data/e1', []), folder('/data/e2', [folder('/data/e2/n', [])]), file('/data/f', 5)]);
const withScan = { scan: { ...initialScan, result: finishedScan(tree) } };
const items = [
  { path: '/data/e1', name: 'e1', nestedFolderCount: 0, modifiedAt: null },
  { path: '/data/e2', name: 'e2', nestedFolderCount: 1, modifiedAt: null },
];

test.each([
  ['an empty list', () => [], ['No empty folders', 'Nothing in this scan is empty.']],
  ['a failure', () => fail('Invalid argument: This scan was cut short by a safety cap, so Varnolt cannot tell whether a folder is really empty. Rescan a smaller folder before cleaning up.'),
    ['Invalid argument: This scan was cut short by a safety cap, so Varnolt cannot tell whether a folder is really empty. Rescan a smaller folder before cleaning up.']],
  ['a list', () => items, ['2 folders · 0 selected', '+1 nested', 'A folder is listed once at the top of its empty chain; the nested count is what disappears with it. Deleting a folder removes everything inside it.']],
])('%s', async (_name, answer, texts) => {
  const user = userEvent.setup();
  const t = fakeTransport({ empty_folders_find: answer });
  renderRoute('cleanup', t, withScan);
  expect(await screen.findByText('Run a scan, then look for empty folders.')).toBeInTheDocument();
  expect(await screen.findByText(/everything goes to the Trash unless you choose permanent deletion/)).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Find empty folders' }));
  for (const text of texts) expect(await screen.findByText(text)).toBeInTheDocument();
  expect(lastArgs(t, 'empty_folders_find')).toEqual({ query: { scanId: 'scan-1' } });
});

test('selected folders go to the deletion dialog; after the deletion the list is asked again', async () => {
  const user = userEvent.setup();
  let answer = items;
  const t = fakeTransport({
    empty_folders_find: () => answer,
    delete_items: () => ({ deleted: [{ path: '/data/e2', sizeBytes: 0 }], failed: [] }),
    scan_get: () => finishedScan(folder('/data', [folder('/data/e1', []), file('/data/f', 5)])),
  });
  renderRoute('cleanup', t, withScan);
  await user.click(await screen.findByRole('button', { name: 'Find empty folders' }));
  const remove = await screen.findByRole('button', { name: 'Delete selected' });
  expect(remove).toBeDisabled();
  await user.click(screen.getByRole('button', { name: 'Select all' }));
  expect(screen.getByTestId('cleanup-summary')).toHaveTextContent('2 folders · 2 selected');
  await user.click(screen.getByRole('checkbox', { name: 'Select e1' }));
  expect(screen.getByTestId('cleanup-summary')).toHaveTextContent('2 folders · 1 selected');
  await user.click(remove);
  const dialog = await screen.findByRole('dialog', { name: 'Move to the Trash?' });
  expect(within(dialog).getByText('/data/e2')).toBeInTheDocument();
  answer = [items[0]];
  await user.click(within(dialog).getByRole('button', { name: 'Move to Trash' }));
  expect(lastArgs(t, 'delete_items')).toEqual({ request: { scanId: 'scan-1', paths: ['/data/e2'] } });
  await waitFor(() => expect(callCount(t, 'empty_folders_find')).toBe(2));
  await waitFor(() => expect(screen.getByTestId('cleanup-summary')).toHaveTextContent('1 folder · 0 selected'));
});
