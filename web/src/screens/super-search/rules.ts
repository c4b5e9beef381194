// Rule rows of the search screen and their conversion to the native query: fields, operators
// and their labels, date values as epoch milliseconds of local days.
import { makeId } from '../../format';
import type { FilterCondition, SearchCapabilities } from '../../transport/types';

export const MAX_RULES = 24;
export const SEARCH_PAGE_SIZE = 250;

export interface Rule extends FilterCondition {
  id: string;
}

export const FIELD_LABELS: Array<[string, string]> = [
  ['name', 'Name'], ['extension', 'Extension'], ['size', 'Size'], ['modified', 'Modified date'],
  ['created', 'Created date'], ['category', 'Storage category'],
];

/** Operators offered when the capabilities answer has none for a field. */
export const BUILT_IN_OPERATORS: Record<string, string[]> = {
  name: ['contains', 'equals', 'notEquals', 'regex', 'wildcard'],
  extension: ['equals', 'notEquals', 'contains', 'inGroup'],
  size: ['greaterThan', 'greaterOrEqual', 'lessThan', 'lessOrEqual', 'equals'],
  modified: ['between', 'greaterThan', 'greaterOrEqual', 'lessThan', 'lessOrEqual', 'equals'],
  created: ['between', 'greaterThan', 'greaterOrEqual', 'lessThan', 'lessOrEqual', 'equals'],
  category: ['equals', 'notEquals', 'contains'],
};

export const OPERATOR_LABELS: Record<string, string> = {
  contains: 'contains', equals: 'is', notEquals: 'is not', greaterThan: 'is after / greater than',
  greaterOrEqual: 'is on or after / at least', lessThan: 'is before / less than', lessOrEqual: 'is on or before / at most',
  regex: 'matches regex', wildcard: 'matches wildcard', inGroup: 'is in group', between: 'is between',
};

export const SEARCH_SORTS: Array<[string, string]> = [
  ['size-desc', 'Largest first'], ['size-asc', 'Smallest first'], ['modified-desc', 'Recently modified'],
  ['modified-asc', 'Oldest modified'], ['name-asc', 'Name (A–Z)'], ['name-desc', 'Name (Z–A)'],
];

export const SEARCH_CATEGORIES = ['system', 'applications', 'games', 'documents', 'media', 'development', 'downloads', 'cache', 'archives', 'other'];

export function operatorsFor(field: string, capabilities: SearchCapabilities | null): string[] {
  const offered = capabilities?.fieldOperators?.[field];
  return offered && offered.length ? offered : BUILT_IN_OPERATORS[field] ?? [];
}

export function newRule(capabilities: SearchCapabilities | null): Rule {
  return { id: makeId('rule'), field: 'name', operator: operatorsFor('name', capabilities)[0], value: '' };
}

/** A rule whose field changed: the field's first operator and no values. */
export function withField(rule: Rule, field: string, capabilities: SearchCapabilities | null): Rule {
  return { id: rule.id, field, operator: operatorsFor(field, capabilities)[0], value: '' };
}

/** A rule whose operator changed: the second value goes. */
export function withOperator(rule: Rule, operator: string): Rule {
  const { valueTo: _dropped, ...rest } = rule;
  return { ...rest, operator };
}

export function isDateField(field: string): boolean {
  return field === 'modified' || field === 'created';
}

/** Epoch ms of local midnight at the start of a picked day ("2024-03-05"); the end variant is the day's last millisecond. */
export function dayToEpoch(day: string, end = false): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return '';
  const start = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + (end ? 1 : 0)).getTime();
  return String(end ? start - 1 : start);
}

/** The date picker's value for a stored rule value: 12 or more digits are epoch ms, shown as their local day. */
export function epochToDay(value: string | undefined): string {
  if (!value) return '';
  if (/^-?\d{12,}$/.test(value)) {
    const d = new Date(Number(value));
    const pad = (n: number) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  }
  return /^\d{4}-\d{2}-\d{2}$/.test(value) ? value : '';
}

/** The conditions as sent to the core: valueTo only when set. */
export function toConditions(rules: FilterCondition[]): FilterCondition[] {
  return rules.map(({ field, operator, value, valueTo }) => (valueTo ? { field, operator, value, valueTo } : { field, operator, value }));
}

export function fromConditions(conditions: FilterCondition[]): Rule[] {
  return conditions.map((c) => ({ ...toConditions([c])[0], id: makeId('rule') }));
}

export function placeholderFor(rule: Rule): string {
  if (rule.field === 'size') return 'e.g. 100 MB';
  if (rule.field === 'name' && rule.operator === 'wildcard') return '*.iso or report-?.pdf';
  if (rule.field === 'name' && rule.operator === 'regex') return '^report-\\d{4}\\.pdf$';
  if (rule.field === 'extension') return 'e.g. mp4';
  return 'Enter a value';
}

export const SEARCH_ERROR_FALLBACK = 'The operation could not be completed.';
