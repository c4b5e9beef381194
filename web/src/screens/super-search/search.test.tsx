import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { callCount, finishedScan, lastArgs, renderRoute } from '../../test/screens';
import { initialScan } from '../../store/state';
import type { SearchItem } from '../../transport/types';
import { dayToEpoch, epochToDay, fromConditions, operatorsFor, placeholderFor, toConditions, withField, withOperator, type Rule } from './rules';

const withScan = { scan: { ...initialScan, result: finishedScan() } };
// The button that runs the search (the sidebar entry has the same name).
const runButton = () => within(screen.getByRole('region', { name: 'Advanced filters' })).getByRole('button', { name: /^Search$/ });
const capabilities = {
  fields: ['name', 'extension', 'size', 'modified', 'created', 'category'],
  fieldOperators: { name: ['contains', 'wildcard'], extension: ['equals', 'inGroup'] },
  operators: ['contains', 'wildcard', 'equals', 'inGroup'],
  combinators: ['and', 'or'],
  extensionGroups: [{ id: 'video', label: 'Video', extensions: ['mp4'] }, { id: 'fonts', label: 'Fonts', extensions: ['ttf'] }],
};

function items(n: number, from = 0): SearchItem[] {
  return Array.from({ length: n }, (_, i) => ({
    path: `/data/f${from + i}.mp4`, name: `f${from + i}.mp4`, sizeBytes: 1024 * (n - i), modifiedAt: null, createdAt: null, extension: 'mp4', category: 'media',
  }));
}

test('rule helpers: operators, field and operator changes, dates of local days, conditions', () => {
  expect(operatorsFor('size', null)).toEqual(['greaterThan', 'greaterOrEqual', 'lessThan', 'lessOrEqual', 'equals']);
  expect(operatorsFor('name', capabilities)).toEqual(['contains', 'wildcard']);
  const rule: Rule = { id: 'r', field: 'modified', operator: 'between', value: '1', valueTo: '2' };
  expect(withField(rule, 'size', null)).toEqual({ id: 'r', field: 'size', operator: 'greaterThan', value: '' });
  expect(withOperator(rule, 'equals')).toEqual({ id: 'r', field: 'modified', operator: 'equals', value: '1' });
  const start = Number(dayToEpoch('2024-03-05'));
  expect(start).toBe(new Date(2024, 2, 5).getTime());
  expect(Number(dayToEpoch('2024-03-05', true))).toBe(new Date(2024, 2, 6).getTime() - 1);
  expect([dayToEpoch(''), epochToDay(String(start)), epochToDay(dayToEpoch('2024-03-05', true)), epochToDay('2024-01-31'), epochToDay('12345')])
    .toEqual(['', '2024-03-05', '2024-03-05', '2024-01-31', '']);
  expect(toConditions([rule, { ...rule, valueTo: '' }])).toEqual([
    { field: 'modified', operator: 'between', value: '1', valueTo: '2' }, { field: 'modified', operator: 'between', value: '1' },
  ]);
  const loaded = fromConditions([{ field: 'name', operator: 'contains', value: 'x' }, { field: 'name', operator: 'contains', value: 'y' }]);
  expect(loaded[0].id).not.toBe(loaded[1].id);
});

test.each([
  [{ field: 'size', operator: 'equals' }, 'e.g. 100 MB'], [{ field: 'name', operator: 'wildcard' }, '*.iso or report-?.pdf'],
  [{ field: 'name', operator: 'regex' }, '^report-\\d{4}\\.pdf$'], [{ field: 'extension', operator: 'equals' }, 'e.g. mp4'],
  [{ field: 'name', operator: 'contains' }, 'Enter a value'],
])('placeholder of %j', (rule, text) => expect(placeholderFor({ id: 'r', value: '', ...rule })).toBe(text));

test('without a scan every control is disabled; a capabilities failure is shown', async () => {
  renderRoute('super-search', fakeTransport({ search_capabilities: () => fail('Internal error: boom'), search_presets_list: () => [] }));
  expect(await screen.findByText("Scan a drive or folder first; Search filters that scan's indexed results.")).toBeInTheDocument();
  expect(await screen.findByText('Could not load filter options: Internal error: boom')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: /Add filter/ })).toBeDisabled();
  expect(runButton()).toBeDisabled();
  expect(screen.getByRole('combobox', { name: 'Load a saved search' })).toBeDisabled();
});

test('rules are built, sent with the combinator and sort, and paged; a change discards the results', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({
    search_capabilities: () => capabilities,
    search_presets_list: () => [],
    super_search: (a) => {
      const q = a.query as { offset: number };
      return { total: 300, totalBytes: 5 * 1024 ** 2, offset: q.offset, limit: 250, items: q.offset === 0 ? items(250) : items(50, 250) };
    },
    file_details: () => fail('Not found: x'),
  });
  renderRoute('super-search', t, withScan);
  expect(await screen.findByText('Build a search to get started')).toBeInTheDocument();
  expect(screen.getByText('Add a rule to narrow the scan, or search without filters to list every indexed file.')).toBeInTheDocument();

  await user.click(screen.getByRole('button', { name: /Add filter/ }));
  await user.click(screen.getByRole('button', { name: /Add filter/ }));
  await user.click(screen.getByRole('button', { name: /Add filter/ }));
  const rows = () => screen.getAllByTestId('rule-row');
  expect(rows().map((r) => r.firstElementChild!.textContent)).toEqual(['If', 'And', 'And']);
  await user.selectOptions(screen.getByRole('combobox', { name: 'Combine filters' }), 'Match any (OR)');
  expect(rows().map((r) => r.firstElementChild!.textContent)).toEqual(['If', 'Or', 'Or']);

  // Rule 1: name wildcard (operators from the capabilities answer).
  const [r1, r2, r3] = rows();
  expect(within(r1).getAllByRole('option').map((o) => o.textContent).slice(-2)).toEqual(['contains', 'matches wildcard']);
  await user.selectOptions(within(r1).getByRole('combobox', { name: 'Match' }), 'matches wildcard');
  await user.type(within(r1).getByPlaceholderText('*.iso or report-?.pdf'), '*.mp4');
  // Rule 2: extension in a group.
  await user.selectOptions(within(r2).getByRole('combobox', { name: 'Field' }), 'Extension');
  await user.selectOptions(within(r2).getByRole('combobox', { name: 'Match' }), 'is in group');
  await user.selectOptions(within(r2).getByRole('combobox', { name: 'Extension group' }), 'Video');
  // Rule 3: a modified-date range (built-in operators, between first).
  await user.selectOptions(within(r3).getByRole('combobox', { name: 'Field' }), 'Modified date');
  await user.type(within(r3).getByLabelText('From (inclusive)'), '2024-01-31');
  await user.type(within(r3).getByLabelText('Through (inclusive)'), '2024-02-01');
  await user.selectOptions(screen.getByRole('combobox', { name: 'Sort results' }), 'Oldest modified');
  expect(screen.getByText('A date range is one rule (inclusive start and end). AND requires every rule; OR accepts any rule.')).toBeInTheDocument();

  await user.click(runButton());
  expect(await screen.findByTestId('search-summary')).toHaveTextContent('300 matches · 5 MB total');
  expect(lastArgs(t, 'super_search')).toEqual({
    query: {
      scanId: 'scan-1', combinator: 'or', sort: 'modified-asc', offset: 0, limit: 250,
      conditions: [
        { field: 'name', operator: 'wildcard', value: '*.mp4' },
        { field: 'extension', operator: 'inGroup', value: 'video' },
        { field: 'modified', operator: 'between', value: String(new Date(2024, 0, 31).getTime()), valueTo: String(new Date(2024, 1, 2).getTime() - 1) },
      ],
    },
  });
  expect(screen.getByText('Page 1')).toBeInTheDocument();
  expect(screen.getByText('Showing 250 of 300')).toBeInTheDocument();
  // Only the rows in view exist.
  expect(document.querySelectorAll('.search-row').length).toBeLessThan(40);
  await user.click(screen.getByText('f0.mp4'));
  expect(document.querySelector('.search-row.selected')).toHaveAttribute('data-path', '/data/f0.mp4');

  await user.click(screen.getByRole('button', { name: 'Load next page' }));
  expect(await screen.findByText('f250.mp4')).toBeInTheDocument();
  expect((lastArgs(t, 'super_search')!.query as { offset: number }).offset).toBe(250);
  expect(screen.getByText('Page 2')).toBeInTheDocument();
  expect(screen.queryByRole('button', { name: 'Load next page' })).not.toBeInTheDocument();

  // Changing the field of rule 3 resets its operator and values and discards the results.
  await user.selectOptions(within(rows()[2]).getByRole('combobox', { name: 'Field' }), 'Size');
  expect(within(rows()[2]).getByRole('combobox', { name: 'Match' })).toHaveValue('greaterThan');
  expect(within(rows()[2]).getByPlaceholderText('e.g. 100 MB')).toHaveValue('');
  expect(screen.getByText('Build a search to get started')).toBeInTheDocument();
  await user.click(within(rows()[0]).getByRole('button', { name: 'Remove filter' }));
  expect(rows()).toHaveLength(2);
  expect(rows()[0].firstElementChild).toHaveTextContent('If');
});

test.each([
  ['a refused query', () => fail('Invalid argument: That regular expression is not valid: missing )'), ['Search could not run', 'Invalid argument: That regular expression is not valid: missing )']],
  ['a non-text failure', () => Promise.reject({ code: 7 }), ['The operation could not be completed.']],
  ['no matches', () => ({ total: 0, totalBytes: 0, offset: 0, limit: 250, items: [] }), ['No files match these filters', 'Try broadening the rules or switching AND to OR.']],
])('%s', async (_name, answer, texts) => {
  const user = userEvent.setup();
  renderRoute('super-search', fakeTransport({ search_capabilities: () => capabilities, search_presets_list: () => [], super_search: answer }), withScan);
  await user.click(await waitFor(runButton));
  for (const text of texts) expect(await screen.findByText(text)).toBeInTheDocument();
});

test('presets: a blank name is refused locally, saving sends the rules, loading restores them, deleting clears the choice', async () => {
  const user = userEvent.setup();
  const stored = [{ id: 'preset-old', name: 'Old videos', combinator: 'or', createdAt: 5, conditions: [{ field: 'size', operator: 'greaterThan', value: '1 GB' }, { field: 'modified', operator: 'lessThan', value: '1700000000000' }] }];
  const t = fakeTransport({
    search_capabilities: () => capabilities,
    search_presets_list: () => [],
    search_presets_save: (a) => [a.preset, ...stored],
    search_presets_delete: () => stored,
    super_search: () => ({ total: 0, totalBytes: 0, offset: 0, limit: 250, items: [] }),
  });
  renderRoute('super-search', t, withScan);
  expect(await screen.findByText('No presets saved yet.')).toBeInTheDocument();
  const name = screen.getByPlaceholderText('e.g. Old large videos');
  expect(name).toHaveAttribute('maxLength', '64');
  await user.type(name, '   {Enter}');
  expect(screen.getByText('Enter a name for this preset.')).toBeInTheDocument();
  expect(callCount(t, 'search_presets_save')).toBe(0);
  expect(screen.getByRole('button', { name: 'Save preset' })).toBeDisabled();

  await user.click(screen.getByRole('button', { name: /Add filter/ }));
  await user.type(screen.getByPlaceholderText('Enter a value'), 'report');
  await user.clear(name);
  await user.type(name, '  Reports  {Enter}');
  await waitFor(() => expect(callCount(t, 'search_presets_save')).toBe(1));
  const preset = lastArgs(t, 'search_presets_save')!.preset as Record<string, unknown>;
  expect(preset).toMatchObject({ name: 'Reports', combinator: 'and', conditions: [{ field: 'name', operator: 'contains', value: 'report' }] });
  expect(preset.id).toMatch(/^preset-[0-9a-z]+-[0-9a-z]+$/);
  expect(Math.abs((preset.createdAt as number) - Date.now())).toBeLessThan(60_000);
  const chooser = screen.getByRole('combobox', { name: 'Load a saved search' });
  await waitFor(() => expect(chooser).toHaveValue(preset.id as string));
  expect(name).toHaveValue('');

  // A search result is cleared when a preset is loaded.
  await user.click(runButton());
  await screen.findByText('No files match these filters');
  await user.selectOptions(screen.getByRole('combobox', { name: 'Sort results' }), 'Name (A–Z)');
  await user.selectOptions(chooser, 'Old videos');
  expect(screen.getByText('Build a search to get started')).toBeInTheDocument();
  expect(screen.getByRole('combobox', { name: 'Combine filters' })).toHaveValue('or');
  expect(screen.getByRole('combobox', { name: 'Sort results' })).toHaveValue('size-desc');
  const rows = screen.getAllByTestId('rule-row');
  expect(rows).toHaveLength(2);
  expect(within(rows[0]).getByPlaceholderText('e.g. 100 MB')).toHaveValue('1 GB');
  expect(within(rows[1]).getByLabelText('Date')).toHaveValue(epochToDay('1700000000000'));

  await user.click(screen.getByRole('button', { name: /Delete/ }));
  expect(lastArgs(t, 'search_presets_delete')).toEqual({ id: 'preset-old' });
  await waitFor(() => expect(chooser).toHaveValue(''));
  expect(screen.getByRole('button', { name: /Delete/ })).toBeDisabled();

  t.handlers.search_presets_save = () => fail('Invalid argument: A preset name cannot contain control characters.');
  await user.type(name, 'x{Enter}');
  expect(await screen.findByText('Invalid argument: A preset name cannot contain control characters.')).toBeInTheDocument();
});
