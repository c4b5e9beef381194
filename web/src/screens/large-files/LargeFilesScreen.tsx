// Large-file finder: filters become one list_large_files query (180 ms after the last change),
// the page is drawn through a virtual list, and selected rows can go to the Recycle Bin.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { FileIcon } from '../../components/FileIcon';
import { ModifiedCell, PathCell, RevealButton } from '../../components/FileRowCells';
import { useRowList } from '../../components/useRowList';
import { ScanFirst } from '../../components/ScanFirst';
import {
  categoryLabel, displayPathOf, formatBytes, parseSizeText, plural, sizeTitle,
} from '../../format';
import { useApp } from '../../store/provider';
import type { LargeFileItem, LargeFilePage } from '../../transport/types';
import { useItemMenu } from '../analyze/ItemMenu';
import '../../styles/reports.css';

export const LARGE_ROW_HEIGHT = 34;
export const LARGE_PAGE_SIZE = 250;
export const FILTER_DELAY_MS = 180;
const DAY_MS = 86_400_000;
const MIB = 1024 * 1024;

// The list opens on the largest files whatever their size; the thresholds narrow it.
export const MIN_SIZES: Array<[string, number]> = [
  ['Any size', 0], ['> 100 MB', 100 * MIB], ['> 500 MB', 500 * MIB], ['> 1 GB', 1024 * MIB], ['> 5 GB', 5120 * MIB],
];
export const AGES: Array<[string, number | null]> = [['Any age', null], ['1+ year', 365], ['2+ years', 730], ['3+ years', 1095]];
export const LARGE_SORTS: Array<[string, string]> = [
  ['size-desc', 'Largest first'], ['size-asc', 'Smallest first'], ['modified-desc', 'Recently modified'],
  ['modified-asc', 'Oldest first'], ['name-asc', 'Name (A–Z)'], ['name-desc', 'Name (Z–A)'],
];

/** The normalised extension filter: trimmed, leading dots removed, lower case; empty when blank. */
export function extensionFilter(text: string): string[] {
  const ext = text.trim().replace(/^\.+/, '').toLowerCase();
  return ext ? [ext] : [];
}

/** The twelve most frequent extensions of the loaded rows, most frequent first. */
export function extensionChips(items: LargeFileItem[]): Array<[string, number]> {
  const counts = new Map<string, number>();
  for (const item of items) {
    const ext = (item.extension ?? '').toLowerCase();
    if (ext) counts.set(ext, (counts.get(ext) ?? 0) + 1);
  }
  if (counts.size < 2) return [];
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 12);
}

/** "3 files totalling 2 GB", or with a threshold "3 files at least 100 MB totalling 2 GB". */
export function largeSummary(total: number, minBytes: number, totalBytes: number): string {
  const atLeast = minBytes > 0 ? ` at least ${formatBytes(minBytes)}` : '';
  return `${plural(total, 'file')}${atLeast} totalling ${formatBytes(totalBytes)}`;
}

function cloudBadge(status?: string): string | null {
  if (status === 'online-only') return 'Cloud: Online';
  if (status === 'pinned') return 'Cloud: Pinned';
  return null;
}

export function LargeFilesScreen() {
  const { state, actions, words } = useApp();
  const menu = useItemMenu();
  const result = state.scan.result;
  const [minBytes, setMinBytes] = useState(MIN_SIZES[0][1]);
  const [customMin, setCustomMin] = useState('');
  const [ageDays, setAgeDays] = useState<number | null>(null);
  const [customAge, setCustomAge] = useState('');
  const [extension, setExtension] = useState('');
  const [sort, setSort] = useState('size-desc');
  const [selected, setSelected] = useState<string[]>([]);

  const effectiveAge = customAge !== '' ? Number(customAge) : ageDays;
  const extensions = extensionFilter(extension);
  const extKey = extensions.join(',');

  // Every filter change, and every new or refreshed scan, asks the first page after a pause.
  useEffect(() => {
    if (!result) return;
    const timer = setTimeout(() => {
      setSelected([]);
      void actions.runLargeFileQuery({
        scanId: result.scanId,
        minBytes,
        extensions: extKey ? extKey.split(',') : [],
        modifiedBefore: effectiveAge === null ? null : Date.now() - effectiveAge * DAY_MS,
        modifiedAfter: null,
        sort,
        offset: 0,
        limit: LARGE_PAGE_SIZE,
      });
    }, FILTER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [result, minBytes, extKey, effectiveAge, sort, actions]);

  if (!result) {
    return (
      <div className="workspace report">
        <Header />
        <ScanFirst
          text="The large file finder works on scan results, so it can filter by exact size and modification date without walking the disk twice."
          canScan={state.drives.length > 0 && !state.scan.scanning}
          onScan={() => void actions.scanDrive()}
        />
      </div>
    );
  }

  const { loading, error } = state.largeFiles;
  const page = state.largeFiles.page;
  const items = page?.items ?? [];
  const selectedSet = new Set(selected);
  const allSelected = items.length > 0 && items.every((i) => selectedSet.has(i.path));
  const selectedBytes = items.filter((i) => selectedSet.has(i.path)).reduce((s, i) => s + i.sizeBytes, 0);
  const chips = extensionChips(items);

  return (
    <div className="workspace report">
      <Header />
      <section className="card filters" aria-label="Large file filters">
        <PresetChoices
          label="Minimum size"
          choices={MIN_SIZES}
          active={(bytes) => customMin === '' && minBytes === bytes}
          onPick={(bytes) => {
            setCustomMin('');
            setMinBytes(bytes);
          }}
        />
        <PresetChoices
          label="Age filter"
          choices={AGES}
          active={(days) => customAge === '' && ageDays === days}
          onPick={(days) => {
            setCustomAge('');
            setAgeDays(days);
          }}
        />
        <label className="field">
          <span>Custom minimum</span>
          <input className="input" placeholder="e.g. 750 MB" value={customMin}
            onChange={(e) => {
              setCustomMin(e.target.value);
              const bytes = parseSizeText(e.target.value);
              if (bytes !== undefined && bytes > 0) setMinBytes(bytes);
            }} />
        </label>
        <label className="field">
          <span>Extension</span>
          <input className="input" placeholder="mp4" value={extension} onChange={(e) => setExtension(e.target.value)} />
        </label>
        <label className="field">
          <span>Custom age (days)</span>
          <input className="input" placeholder="180" inputMode="numeric" value={customAge}
            onChange={(e) => setCustomAge(e.target.value.replace(/\D+/g, ''))} />
        </label>
        <label className="field">
          <span>Sort</span>
          <select className="input" value={sort} onChange={(e) => setSort(e.target.value)}>
            {LARGE_SORTS.map(([key, label]) => <option key={key} value={key}>{label}</option>)}
          </select>
        </label>
      </section>

      {page && (
        <div className="summary-line">
          <button type="button" className="button small" disabled={!items.length}
            onClick={() => setSelected(allSelected ? [] : items.map((i) => i.path))}>
            Select all
          </button>
          <span data-testid="large-summary">
            {largeSummary(page.total, minBytes, page.totalBytes)}
          </span>
          {chips.length > 0 && (
            <span className="chips" aria-label="Extensions">
              {chips.map(([ext, count]) => (
                <button key={ext} type="button" className={`chip${extensions[0] === ext ? ' active' : ''}`}
                  onClick={() => setExtension(extensions[0] === ext ? '' : ext)}>
                  {ext} · {count}
                </button>
              ))}
            </span>
          )}
          {selected.length > 0 && (
            <span className="selection-bar">
              <span>{selected.length} selected ({formatBytes(selectedBytes)})</span>
              <button type="button" className="button small danger" onClick={() => actions.requestDeletion(selected, 'recycle')}>
                <Trash2 size={14} /> {words('Move to Recycle Bin')}
              </button>
            </span>
          )}
        </div>
      )}

      {error ? (
        <section className="card error-panel" role="alert">
          <h2>Could not read the large file list</h2>
          <p>{error}</p>
          <button type="button" className="button" onClick={() => void actions.runLargeFileQuery({ scanId: result.scanId })}>Try again</button>
        </section>
      ) : loading && !items.length ? (
        <section className="card empty-state"><span className="spinner-row"><span className="spinner" aria-hidden /> Filtering scan results…</span></section>
      ) : page && !items.length ? (
        <section className="card empty-state">
          <strong>No files match these filters</strong>
          <span>{minBytes > 0 ? 'Try a smaller minimum size, or clear the extension and age filters.' : 'Clear the extension and age filters to see every file.'}</span>
        </section>
      ) : page ? (
        <LargeFileRows
          page={page}
          loading={loading}
          selected={selectedSet}
          onToggle={(path) => setSelected((s) => (s.includes(path) ? s.filter((p) => p !== path) : [...s, path]))}
          onSelect={actions.selectNode}
          selectedPath={state.viz.selectedPath}
          onReveal={(path) => void actions.reveal(path)}
          revealTitle={words('Show this file in File Explorer')}
          onMenu={(path, x, y) => menu.open(path, x, y, 'file')}
          onNextPage={() => void actions.runLargeFileQuery({ scanId: result.scanId, offset: page.offset + LARGE_PAGE_SIZE })}
        />
      ) : (
        <section className="card empty-state"><span className="spinner-row"><span className="spinner" aria-hidden /> Filtering scan results…</span></section>
      )}
    </div>
  );
}

/** A row of preset buttons, the active one pressed; a custom value typed elsewhere presses none. */
function PresetChoices<T>({ label, choices, active, onPick }: {
  label: string;
  choices: Array<[string, T]>;
  active: (value: T) => boolean;
  onPick: (value: T) => void;
}) {
  return (
    <div className="field" role="group" aria-label={label}>
      <span className="field-label">{label}</span>
      <div className="segmented">
        {choices.map(([text, value]) => {
          const pressed = active(value);
          return (
            <button key={text} type="button" aria-pressed={pressed} className={pressed ? 'active' : ''} onClick={() => onPick(value)}>
              {text}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function Header() {
  return (
    <header className="workspace-header">
      <div>
        <h1>Large files</h1>
        <p className="subtitle">Biggest files on the scanned volume, with exact size, type, age, and masked location.</p>
      </div>
    </header>
  );
}

function LargeFileRows({
  page, loading, selected, onToggle, onSelect, selectedPath, onReveal, revealTitle, onMenu, onNextPage,
}: {
  page: LargeFilePage;
  loading: boolean;
  selected: Set<string>;
  onToggle: (path: string) => void;
  onSelect: (path: string) => void;
  selectedPath: string | null;
  onReveal: (path: string) => void;
  revealTitle: string;
  onMenu: (path: string, x: number, y: number) => void;
  onNextPage: () => void;
}) {
  const { words } = useApp();
  const rows = page.items;
  // A new page replaces the rows and starts at the top.
  const { scrollRef, virtualizer } = useRowList(rows.length, LARGE_ROW_HEIGHT, page);
  const virtualRows = virtualizer.getVirtualItems();
  const last = virtualRows.length ? virtualRows[virtualRows.length - 1].index : -1;
  const hasMore = page.offset + LARGE_PAGE_SIZE < page.total;
  const asked = useRef<LargeFilePage | null>(null);
  useEffect(() => {
    if (last >= 0 && last >= rows.length - 2 && hasMore && !loading && asked.current !== page) {
      asked.current = page;
      onNextPage();
    }
  }, [last, rows.length, hasMore, loading, page, onNextPage]);
  // The clock is read again for each new page, so the ages shown stay current without a timer.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const now = useMemo(() => Date.now(), [page]);

  return (
    <div className="report-list">
      <div className="file-list-scroll" ref={scrollRef} data-testid="large-file-scroll">
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualRows.map((v) => {
            const item = rows[v.index];
            const cloud = cloudBadge(item.cloudStatus);
            return (
              <div
                key={item.path}
                role="row"
                data-path={item.path}
                className={`report-row large-row${item.path === selectedPath ? ' selected' : ''}`}
                style={{ position: 'absolute', top: 0, left: 0, right: 0, height: LARGE_ROW_HEIGHT, transform: `translateY(${v.start}px)` }}
                tabIndex={0}
                onClick={() => onSelect(item.path)}
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget) return;
                  if (e.key === 'Enter' && !e.altKey) onSelect(item.path);
                  else if (e.key === ' ') {
                    e.preventDefault();
                    onToggle(item.path);
                  }
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  onMenu(item.path, e.clientX, e.clientY);
                }}
              >
                <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected.has(item.path)}
                  onClick={(e) => e.stopPropagation()} onChange={() => onToggle(item.path)} />
                <FileIcon name={item.name} extension={item.extension} />
                <span className="name-line">
                  <span className="truncate">{item.name}</span>
                  {item.isJunction ? <span className="badge">{words('Junction')}</span> : item.isSymlink ? <span className="badge">Symlink</span> : null}
                  {cloud && <span className="badge tone-warn">{cloud}</span>}
                </span>
                <PathCell path={displayPathOf(item)} />
                <span className="truncate">{categoryLabel(item.category)}</span>
                <ModifiedCell at={item.modifiedAt} now={now} />
                <span className="right num" title={sizeTitle(item.sizeBytes, item.diskSizeBytes)}>{formatBytes(item.sizeBytes)}</span>
                <RevealButton title={revealTitle} onReveal={() => onReveal(item.path)} />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
