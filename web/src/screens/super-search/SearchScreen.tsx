// The condition search over the finished scan: rule rows combined with AND or OR, sorted,
// sent to super_search and shown page by page through a virtual list.
import { useMemo, useState } from 'react';
import { Plus, Search, X } from 'lucide-react';
import { FileIcon } from '../../components/FileIcon';
import { ModifiedCell, PathCell, RevealButton } from '../../components/FileRowCells';
import { useRowList } from '../../components/useRowList';
import {
  CATEGORIES, categoryLabel, displayPathOf, formatBytes, formatCount, plural,
} from '../../format';
import { useLoad, useRequest, type Request } from '../../hooks/useLoad';
import { useApp } from '../../store/provider';
import { errorToText } from '../../transport/errors';
import type { SearchItem, SearchPreset, SearchResult } from '../../transport/types';
import { useItemMenu } from '../analyze/ItemMenu';
import { PresetsPanel } from './PresetsPanel';
import {
  dayToEpoch, epochToDay, FIELD_LABELS, fromConditions, isDateField, MAX_RULES, newRule, OPERATOR_LABELS, operatorsFor,
  placeholderFor, SEARCH_CATEGORIES, SEARCH_ERROR_FALLBACK, SEARCH_PAGE_SIZE, SEARCH_SORTS, toConditions, withField,
  withOperator, type Rule,
} from './rules';
import '../../styles/reports.css';

export const SEARCH_ROW_HEIGHT = 36;

export function SearchScreen() {
  const { state, actions, transport } = useApp();
  const result = state.scan.result;
  const scanId = result?.scanId ?? null;
  const disabled = !scanId;
  const [rules, setRules] = useState<Rule[]>([]);
  const [combinator, setCombinator] = useState<'and' | 'or'>('and');
  const [sort, setSort] = useState('size-desc');
  const searchError = (e: unknown) => errorToText(e, SEARCH_ERROR_FALLBACK);
  const capabilitiesLoad = useLoad(() => actions.getSearchCapabilities(), [actions], { ready: transport !== null, errorText: searchError });
  const capabilities = capabilitiesLoad.data ?? null;
  const capabilitiesError = capabilitiesLoad.error;
  // Any change of the query or of the scan makes the shown results stale.
  const results = useRequest<SearchResult>([rules, combinator, sort, scanId], { errorText: searchError });

  const run = async (offset: number) => {
    if (!scanId) return;
    await results.run(
      () => actions.runSuperSearch({ scanId, combinator, conditions: toConditions(rules), sort, offset, limit: SEARCH_PAGE_SIZE }),
      { keep: offset > 0 },
    );
  };

  const update = (id: string, change: (r: Rule) => Rule) => setRules((rs) => rs.map((r) => (r.id === id ? change(r) : r)));
  const loadPreset = (preset: SearchPreset) => {
    setCombinator(preset.combinator === 'or' ? 'or' : 'and');
    setRules(fromConditions(preset.conditions ?? []));
    setSort('size-desc');
  };
  const groups = capabilities?.extensionGroups ?? [];

  return (
    <div className="workspace report">
      <header className="workspace-header"><h1>Search</h1></header>
      {disabled && <div className="alert" role="note">Scan a drive or folder first; Search filters that scan's indexed results.</div>}
      {capabilitiesError && <div className="report-error" role="alert">Could not load filter options: {capabilitiesError}</div>}
      <div className="search-layout">
          <PresetsPanel disabled={disabled} combinator={combinator} conditions={() => toConditions(rules)} onLoad={loadPreset} />
          <section className="card report-card" aria-label="Advanced filters">
            <h2>Advanced filters</h2>
            <p className="muted small">Up to {MAX_RULES} rules. Filtering runs on this computer over the indexed scan results.</p>
            <fieldset className="plain" disabled={disabled}>
              <div className="filters">
                <label className="field">
                  <span>Combine filters</span>
                  <select className="input" value={combinator} onChange={(e) => setCombinator(e.target.value as 'and' | 'or')}>
                    <option value="and">Match all (AND)</option>
                    <option value="or">Match any (OR)</option>
                  </select>
                </label>
                <label className="field">
                  <span>Sort results</span>
                  <select className="input" value={sort} onChange={(e) => setSort(e.target.value)}>
                    {SEARCH_SORTS.map(([key, label]) => <option key={key} value={key}>{label}</option>)}
                  </select>
                </label>
                <button type="button" className="button" disabled={rules.length >= MAX_RULES} onClick={() => setRules((rs) => [...rs, newRule(capabilities)])}>
                  <Plus size={14} aria-hidden /> Add filter
                </button>
                <button type="button" className="button primary" onClick={() => void run(0)}>
                  <Search size={14} aria-hidden /> Search
                </button>
              </div>
              {rules.map((rule, i) => (
                <div key={rule.id} className="rule-row" data-testid="rule-row">
                  <span className="rule-join">{i === 0 ? 'If' : combinator === 'or' ? 'Or' : 'And'}</span>
                  <label className="field">
                    <span>Field</span>
                    <select className="input" value={rule.field} onChange={(e) => update(rule.id, (r) => withField(r, e.target.value, capabilities))}>
                      {FIELD_LABELS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}
                    </select>
                  </label>
                  <label className="field">
                    <span>Match</span>
                    <select className="input" value={rule.operator} onChange={(e) => update(rule.id, (r) => withOperator(r, e.target.value))}>
                      {operatorsFor(rule.field, capabilities).map((op) => <option key={op} value={op}>{OPERATOR_LABELS[op] ?? op}</option>)}
                    </select>
                  </label>
                  <RuleValue rule={rule} groups={groups} onChange={(patch) => update(rule.id, (r) => ({ ...r, ...patch }))} />
                  <button type="button" className="icon-button" aria-label="Remove filter" title="Remove filter" onClick={() => setRules((rs) => rs.filter((r) => r.id !== rule.id))}>
                    <X size={14} />
                  </button>
                </div>
              ))}
              <p className="muted small">
                {rules.length
                  ? 'A date range is one rule (inclusive start and end). AND requires every rule; OR accepts any rule.'
                  : 'Add a rule to narrow the scan, or search without filters to list every indexed file.'}
              </p>
            </fieldset>
          </section>
        <ResultsView results={results} onRetry={() => void run(0)} onNext={() => results.data && void run(results.data.offset + results.data.items.length)} />
      </div>
    </div>
  );
}

function RuleValue({ rule, groups, onChange }: { rule: Rule; groups: Array<{ id: string; label: string }>; onChange: (patch: Partial<Rule>) => void }) {
  if (isDateField(rule.field)) {
    if (rule.operator === 'between') {
      return (
        <div className="filters">
          <label className="field">
            <span>From (inclusive)</span>
            <input type="date" className="input" value={epochToDay(rule.value)} onChange={(e) => onChange({ value: dayToEpoch(e.target.value) })} />
          </label>
          <label className="field">
            <span>Through (inclusive)</span>
            <input type="date" className="input" value={epochToDay(rule.valueTo)} onChange={(e) => onChange({ valueTo: dayToEpoch(e.target.value, true) })} />
          </label>
        </div>
      );
    }
    return (
      <label className="field">
        <span>Date</span>
        <input type="date" className="input" value={epochToDay(rule.value)} onChange={(e) => onChange({ value: dayToEpoch(e.target.value) })} />
      </label>
    );
  }
  if (rule.field === 'extension' && rule.operator === 'inGroup') {
    return (
      <label className="field">
        <span>Extension group</span>
        <select className="input" value={rule.value} onChange={(e) => onChange({ value: e.target.value })}>
          <option value="">Choose a group…</option>
          {groups.map((g) => <option key={g.id} value={g.id}>{g.label}</option>)}
        </select>
      </label>
    );
  }
  if (rule.field === 'category') {
    return (
      <label className="field">
        <span>Category</span>
        <select className="input" value={rule.value} onChange={(e) => onChange({ value: e.target.value })}>
          <option value="">Choose a category…</option>
          {SEARCH_CATEGORIES.map((id) => <option key={id} value={id}>{CATEGORIES[id].label}</option>)}
        </select>
      </label>
    );
  }
  return (
    <label className="field">
      <span>Value</span>
      <input className="input" placeholder={placeholderFor(rule)} value={rule.value} onChange={(e) => onChange({ value: e.target.value })} />
    </label>
  );
}

function ResultsView({ results, onRetry, onNext }: { results: Request<SearchResult>; onRetry: () => void; onNext: () => void }) {
  const { data: page, error } = results;
  // A next page keeps the page shown while it is asked; a new search clears it.
  const loading = results.loading && !page;
  const loadingNext = results.loading && !!page;
  if (loading) return <section className="card empty-state" role="status"><span className="spinner-row"><span className="spinner" aria-hidden /> Searching the indexed files…</span></section>;
  if (error) {
    return (
      <section className="card error-panel" role="alert">
        <h2>Search could not run</h2>
        <p>{error}</p>
        <button type="button" className="button" onClick={onRetry}>Try again</button>
      </section>
    );
  }
  if (!page) {
    return (
      <section className="card empty-state">
        <strong>Build a search to get started</strong>
        <span>Add one or more filters, choose AND or OR, then search the indexed files.</span>
      </section>
    );
  }
  const shown = page.offset + page.items.length;
  return (
    <section className="card report-card" aria-label="Search results">
      <div className="summary-line">
        <span data-testid="search-summary">{plural(page.total, 'match', 'matches')} · {formatBytes(page.totalBytes)} total</span>
        <span className="muted">Page {Math.floor(page.offset / SEARCH_PAGE_SIZE) + 1}</span>
      </div>
      {!page.items.length ? (
        <div className="empty-state">
          <strong>No files match these filters</strong>
          <span>Try broadening the rules or switching AND to OR.</span>
        </div>
      ) : (
        <SearchRows items={page.items} />
      )}
      {shown < page.total && (
        <div className="summary-line">
          <span className="muted">Showing {formatCount(shown)} of {formatCount(page.total)}</span>
          <button type="button" className="button small" disabled={loadingNext} onClick={onNext}>Load next page</button>
          {loadingNext && <span className="muted">Loading next page…</span>}
        </div>
      )}
    </section>
  );
}

function SearchRows({ items }: { items: SearchItem[] }) {
  const { state, actions, words } = useApp();
  const menu = useItemMenu();
  const { scrollRef, virtualizer } = useRowList(items.length, SEARCH_ROW_HEIGHT, items);
  // The clock is read again for each new answer, so the ages shown stay current without a timer.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const now = useMemo(() => Date.now(), [items]);
  return (
    <div className="report-list">
      <div className="file-list-scroll" ref={scrollRef} data-testid="search-scroll">
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((v) => {
            const item = items[v.index];
            return (
              <div
                key={item.path}
                role="row"
                tabIndex={0}
                data-path={item.path}
                className={`report-row search-row${state.viz.selectedPath === item.path ? ' selected' : ''}`}
                style={{ position: 'absolute', top: 0, left: 0, right: 0, height: SEARCH_ROW_HEIGHT, transform: `translateY(${v.start}px)` }}
                onClick={() => actions.selectNode(item.path)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && !e.altKey) actions.selectNode(item.path);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  menu.open(item.path, e.clientX, e.clientY, 'file');
                }}
              >
                <FileIcon name={item.name} extension={item.extension} />
                <span className="name-cell">
                  <span className="truncate">{item.name}</span>
                  <PathCell path={displayPathOf(item)} className="mono muted small truncate" />
                </span>
                <span className="truncate">{categoryLabel(item.category)}</span>
                <ModifiedCell at={item.modifiedAt} now={now} />
                <span className="right num">{formatBytes(item.sizeBytes)}</span>
                <RevealButton title={words('Show this file in File Explorer')} onReveal={() => void actions.reveal(item.path)} />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
