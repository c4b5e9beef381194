import { act, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, finishedScan, lastArgs, renderRoute } from '../../test/screens';
import { initialScan } from '../../store/state';
import type { DuplicateGroup, DuplicateReport } from '../../transport/types';
import { emptyReportText, emptyReportTitle, progressFraction, verifyGroup, VERIFIED_TEXT } from './DuplicatesScreen';

const withScan = { scan: { ...initialScan, result: finishedScan() } };

function group(id: string, paths: string[], size = 2048): DuplicateGroup {
  return {
    groupId: id, sizeBytes: size, reclaimableBytes: size * (paths.length - 1),
    copies: paths.map((path, i) => ({ path, name: path.split('/').pop()!, modifiedAt: Date.now() - 7200_000, isSuggestedOriginal: i === 0 })),
  };
}

function report(extra: Partial<DuplicateReport> = {}): DuplicateReport {
  return {
    reportId: 'dup-1', scanId: 'scan-1', startedAt: 0, finishedAt: 1, status: 'complete', algorithm: 'sha256', groups: [], candidateGroups: 3, totalGroups: 0, totalCopies: 0,
    totalReclaimableBytes: 0, hashedBytes: 4096, filesHashed: 4, skippedLargeFiles: 0, skippedLargeBytes: 0, errors: [], ...extra,
  };
}

test.each([
  [null, 0], [{ elapsedMs: 500, etaMs: null }, 0], [{ elapsedMs: 0, etaMs: 100 }, 0],
  [{ elapsedMs: 300, etaMs: 100 }, 0.75], [{ elapsedMs: 300, etaMs: -200 }, 1],
])('progress fraction of %j is %s', (progress, fraction) => expect(progressFraction(progress)).toBe(fraction));

test.each([
  [report({ status: 'cancelled' }), 'Duplicate scan cancelled', '4 files were hashed (4 KB read). Status: cancelled.'],
  [report({ status: 'partial', skippedLargeFiles: 2, skippedLargeBytes: 12 * 1024 ** 3, errors: [{ path: '/x', kind: 'io', message: 'm' }] }),
    'Duplicate scan incomplete',
    '4 files were hashed (4 KB read). Status: partial. 2 files larger than 5 GB were skipped (12 GB). 1 file read error was recorded.'],
  [report({ status: 'error' }), 'Duplicate scan incomplete', '4 files were hashed (4 KB read). Status: error.'],
  [report(), 'No duplicates found', '4 files were hashed (4 KB read). No two readable files matched.'],
])('an empty %# report: title and explanation', (r, title, text) => {
  expect(emptyReportTitle(r.status)).toBe(title);
  expect(emptyReportText(r)).toBe(text);
});

test.each([
  ['one copy does nothing', ['/a'], [], null, 0],
  ['all equal', ['/a', '/b', '/c'], [{ equal: true, bytesCompared: 9, firstDifferenceOffset: null }], { status: 'verified', message: VERIFIED_TEXT }, 2],
  ['a copy changed', ['/a', '/b', '/c'], [{ equal: false, bytesCompared: 70, firstDifferenceOffset: 70 }],
    { status: 'mismatch', message: 'Files changed since the report; the first mismatch is at byte 70. Rerun detection.' }, 1],
  ['no offset falls back to the bytes compared', ['/a', '/b'], [{ equal: false, bytesCompared: 12, firstDifferenceOffset: null }],
    { status: 'mismatch', message: 'Files changed since the report; the first mismatch is at byte 12. Rerun detection.' }, 1],
  ['a failure gives its text', ['/a', '/b'], [new Error('Invalid argument: Only two files in the same completed duplicate group can be byte-verified.')],
    { status: 'error', message: 'Invalid argument: Only two files in the same completed duplicate group can be byte-verified.' }, 1],
])('verifying a group: %s', async (_name, paths, answers, outcome, calls) => {
  const asked: Array<[string, string]> = [];
  const verify = async (a: string, b: string) => {
    asked.push([a, b]);
    const answer = answers[Math.min(asked.length - 1, answers.length - 1)];
    if (answer instanceof Error) throw answer;
    return answer;
  };
  expect(await verifyGroup(group('g', paths), verify)).toEqual(outcome);
  expect(asked).toEqual(paths.slice(1, 1 + calls).map((p) => [paths[0], p]));
});

test('without a scan the screen asks for one', async () => {
  renderRoute('duplicates', fakeTransport());
  expect(await screen.findByRole('heading', { name: 'Duplicate finder' })).toBeInTheDocument();
  expect(screen.getByText('Size and SHA-256 content matching. No files are deleted.')).toBeInTheDocument();
  expect(screen.getByText(/Duplicate detection runs on scan results: files are grouped by size/)).toBeInTheDocument();
});

test('a run shows progress and cancel, then the groups; verify, reveal and exclude work per copy', async () => {
  const user = userEvent.setup();
  let finished = false;
  const final = report({
    groups: [group('grp-a', ['/data/a/x.bin', '/data/b/x.bin', '/data/c/x.bin'], 4096), group('grp-b', ['/data/y.bin', '/data/z.bin'])],
    totalGroups: 2, totalCopies: 5, totalReclaimableBytes: 10240, status: 'partial', skippedLargeFiles: 1, skippedLargeBytes: 6 * 1024 ** 3,
  });
  const t = fakeTransport({
    find_duplicates: () => 'dup-1',
    duplicates_get: () => (finished ? final : report({ status: 'running' })),
    duplicates_cancel: () => null,
    verify_duplicates: () => ({ equal: true, bytesCompared: 4096, firstDifferenceOffset: null }),
    reveal_in_explorer: () => null,
  });
  renderRoute('duplicates', t, withScan);
  expect(await screen.findByText('No duplicate scan yet')).toBeInTheDocument();
  await user.selectOptions(screen.getByRole('combobox', { name: 'Ignore files smaller than' }), '10 MB');
  await user.click(screen.getByRole('button', { name: 'Find duplicates' }));
  expect(lastArgs(t, 'find_duplicates')).toEqual({ options: { scanId: 'scan-1', minBytes: 10485760, maxBytes: 5368709120, algorithm: 'sha256', excludePaths: [] } });
  expect(await screen.findByTestId('duplicate-progress')).toHaveTextContent('Starting · 0 files hashed · 0 B read · 0 candidate groups');
  act(() => t.emit('duplicates://progress', { reportId: 'dup-1', phase: 'hashing', filesHashed: 1500, bytesHashed: 3 * 1024 ** 2, candidateGroups: 12, groupsFound: 0, elapsedMs: 100, etaMs: null }));
  expect(screen.getByTestId('duplicate-progress')).toHaveTextContent('hashing · 1.5K files hashed · 3 MB read · 12 candidate groups');
  await user.click(await screen.findByRole('button', { name: 'Cancel' }));
  expect(await screen.findByRole('button', { name: 'Cancelling…' })).toBeDisabled();
  expect(lastArgs(t, 'duplicates_cancel')).toEqual({ reportId: 'dup-1' });
  finished = true;

  // The summary: only the rows that apply.
  expect(await screen.findByText('Duplicate copies', {}, { timeout: 3000 })).toBeInTheDocument();
  const facts = Object.fromEntries([...document.querySelectorAll('.stat-grid > div')].map((d) => [d.querySelector('dt')!.textContent, d.querySelector('dd')!.textContent]));
  expect(facts).toEqual({
    Groups: '2', 'Duplicate copies': '5', Reclaimable: '10 KB', Algorithm: 'SHA256', 'Candidate groups': '3', Hashed: '4 files · 4 KB',
    Status: 'partial', 'Skipped over 5 GB': '1 file · 6 GB',
  });

  // Header: badge, copies and size; expanding one group collapses the other.
  const heads = screen.getAllByRole('button', { expanded: false });
  expect(heads[0]).toHaveTextContent('hash match3 copies · 4 KB each8 KB reclaimableDetails');
  await user.click(heads[0]);
  await user.click(screen.getAllByRole('button', { name: /copies ·/ })[1]);
  expect(screen.getAllByRole('button', { expanded: true })).toHaveLength(1);
  expect(screen.getByText('/data/z.bin')).toBeInTheDocument();
  expect(screen.queryByText('/data/b/x.bin')).not.toBeInTheDocument();
  await user.click(screen.getAllByRole('button', { name: /copies ·/ })[0]);

  const card = screen.getByRole('region', { name: 'Duplicate group grp-a' });
  expect(within(card).getByText('x.bin · suggested original')).toBeInTheDocument();
  expect(within(card).getAllByText('2 hours ago')[0]).toHaveAttribute('title', expect.stringMatching(/\d{4} \d{2}:\d{2}$/));
  await user.click(within(card).getByRole('button', { name: 'Verify bytes' }));
  expect(await within(card).findByText(VERIFIED_TEXT)).toHaveClass('ok-text');
  expect(within(card).getByText('byte-verified')).toBeInTheDocument();
  expect(within(card).getByText('x.bin · suggested original · verified identical')).toBeInTheDocument();
  expect(within(card).getByRole('button', { name: 'Verify again' })).toBeEnabled();
  expect(t.calls.filter((c) => c.command === 'verify_duplicates').map((c) => c.args)).toEqual([
    { pathA: '/data/a/x.bin', pathB: '/data/b/x.bin' }, { pathA: '/data/a/x.bin', pathB: '/data/c/x.bin' },
  ]);

  const rows = within(card).getAllByRole('row');
  await user.click(within(rows[2]).getByRole('button', { name: 'Reveal in file manager' }));
  expect(lastArgs(t, 'reveal_in_explorer')).toEqual({ path: '/data/b/x.bin' });
  await user.click(within(rows[2]).getByRole('button', { name: 'Exclude this file' }));
  const chips = screen.getByRole('region', { name: 'Excluded paths' });
  expect(within(chips).getByText('/data/b/x.bin').closest('.chip')).toHaveAttribute('title', '/data/b/x.bin');

  // The item menu of a copy ends with the exclusion entry.
  await user.pointer({ keys: '[MouseRight]', target: within(rows[3]).getByText('/data/c/x.bin') });
  const menu = await screen.findByRole('menu', { name: 'Item actions' });
  const items = within(menu).getAllByRole('menuitem');
  expect(items.at(-1)).toHaveTextContent('Exclude this file from duplicate scans');
  await user.click(items.at(-1)!);

  finished = false;
  await user.click(screen.getByRole('button', { name: 'Scan again' }));
  expect((lastArgs(t, 'find_duplicates')!.options as Record<string, unknown>).excludePaths).toEqual(['/data/b/x.bin', '/data/c/x.bin']);
  expect((lastArgs(t, 'find_duplicates')!.options as Record<string, unknown>).minBytes).toBe(10485760);
  finished = true;
  await screen.findByText('Duplicate copies', {}, { timeout: 3000 });
  await user.click(within(screen.getByRole('region', { name: 'Excluded paths' })).getByRole('button', { name: 'remove /data/b/x.bin' }));
  expect(screen.queryByText('/data/b/x.bin', { selector: '.chip *' })).not.toBeInTheDocument();
});

test('a failed run offers "Try again" with the same minimum size; a cancelled empty report says so', async () => {
  const user = userEvent.setup();
  let fails = true;
  const t = fakeTransport({
    find_duplicates: () => (fails ? fail('Invalid argument: Duplicate detection is already running.') : 'dup-2'),
    duplicates_get: () => report({ status: 'cancelled', reportId: 'dup-2' }),
  });
  renderRoute('duplicates', t, withScan);
  await user.selectOptions(await screen.findByRole('combobox', { name: 'Ignore files smaller than' }), '1 GB');
  await user.click(screen.getByRole('button', { name: 'Find duplicates' }));
  expect(await screen.findByText('Duplicate detection failed')).toBeInTheDocument();
  expect(screen.getByText('Invalid argument: Duplicate detection is already running.')).toBeInTheDocument();
  fails = false;
  await user.click(screen.getByRole('button', { name: 'Try again' }));
  expect(await screen.findByText('Duplicate scan cancelled')).toBeInTheDocument();
  expect(callCount(t, 'find_duplicates')).toBe(2);
  expect((lastArgs(t, 'find_duplicates')!.options as Record<string, unknown>).minBytes).toBe(1073741824);
});
