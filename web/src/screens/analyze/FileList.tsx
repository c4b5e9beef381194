// File list of the folder in focus: pages of scan_children drawn through a virtual list
// (only the rows in view plus 8 above and below exist in the document).
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDown, ArrowUp, ChevronRight, CornerLeftUp } from 'lucide-react';
import { ancestorChain, baseName, formatBytes, formatCount, sizeTitle } from '../../format';
import { ModifiedCell } from '../../components/FileRowCells';
import { shownPath } from '../../format/itemKeys';
import type { Growth } from '../../format/growth';
import { FileIcon } from '../../components/FileIcon';
import { useApp } from '../../store/provider';
import { useCommand } from '../../store/useCommand';
import type { ScanNode, SortKey } from '../../transport/types';
import { useItemMenu } from './ItemMenu';

export const PAGE_SIZE = 500;
export const ROW_HEIGHT = 26;
export const OVERSCAN = 8;
const SEARCH_DEBOUNCE_MS = 160;
const NO_ROWS: ScanNode[] = [];

interface Listing {
  rows: ScanNode[];
  total: number;
}

const COLUMNS: Array<{ key: SortKey; label: string; align?: 'right' }> = [
  { key: 'name', label: 'Name' },
  { key: 'size', label: 'Size', align: 'right' },
  { key: 'count', label: 'Files', align: 'right' },
  { key: 'modified', label: 'Modified' },
];

/** The Change column's text: signed bytes, "new", or "—" when the baseline does not say. */
export function changeText(g: Growth | undefined): string {
  if (!g || g.deltaBytes === null) return '—';
  if (g.change === 'new') return `new +${formatBytes(g.deltaBytes)}`;
  if (g.deltaBytes === 0) return '0';
  return g.deltaBytes > 0 ? `+${formatBytes(g.deltaBytes)}` : `−${formatBytes(-g.deltaBytes)}`;
}

export function FileList({ growth = null }: { growth?: Map<string, Growth> | null }) {
  const { state, actions, transport } = useApp();
  const menu = useItemMenu();
  const result = state.scan.result!;
  const folderPath = state.viz.focusPath ?? result.rootPath;
  const { sort, sortDir, selectedPath, selectedPaths } = state.viz;
  const search = state.viz.search.trim();

  // A new listing for every change of scan, folder, sort or trimmed search, and for every
  // refreshed result of the same scan (after a rename or a deletion the rows are stale).
  const listing = useCommand(
    async (t): Promise<Listing> => {
      const page = await t.scanChildren({ scanId: result.scanId, path: folderPath, sort, sortDir, search, offset: 0, limit: PAGE_SIZE });
      return { rows: page.items, total: page.total };
    },
    [result, folderPath, sort, sortDir, search],
    { delayMs: search ? SEARCH_DEBOUNCE_MS : 0 },
  );
  const { loading, error, run } = listing;
  const rows = listing.data?.rows ?? NO_ROWS;
  const total = listing.data?.total ?? null;
  // The clock is read again for each answer, so the ages shown stay current without a timer.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const now = useMemo(() => Date.now(), [listing.data]);
  const anchor = useRef<string | null>(null);

  // Changing the scan, the folder or the search clears the multi-selection and the anchor.
  const clearKey = `${result.scanId}\u0000${folderPath}\u0000${search}`;
  const lastClearKey = useRef(clearKey);
  useEffect(() => {
    if (lastClearKey.current === clearKey) return;
    lastClearKey.current = clearKey;
    anchor.current = null;
    if (state.viz.selectedPaths.length) actions.clearSelection();
    // Only the listing identity matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clearKey]);

  const canLoadMore = !loading && total !== null && rows.length < total;
  // The next page is appended to the rows already listed; it is dropped if the listing changed.
  const loadNext = useCallback(() => {
    if (!canLoadMore || !transport) return;
    const query = { scanId: result.scanId, path: folderPath, sort, sortDir, search, offset: rows.length, limit: PAGE_SIZE };
    void run(async () => {
      const page = await transport.scanChildren(query);
      return { rows: [...rows, ...page.items], total: page.total };
    }, { keep: true });
  }, [canLoadMore, transport, result.scanId, folderPath, sort, sortDir, search, rows, run]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    initialRect: { width: 800, height: 520 },
  });
  const items = virtualizer.getVirtualItems();
  // The last row in view (overscan rows excluded): within two rows of the end loads the next page.
  const lastInView = Math.ceil(((virtualizer.scrollOffset ?? 0) + (virtualizer.scrollRect?.height ?? 0)) / ROW_HEIGHT) - 1;
  useEffect(() => {
    if (rows.length > 0 && lastInView >= rows.length - 2) loadNext();
  }, [lastInView, rows.length, loadNext]);

  const selectedSet = new Set(selectedPaths);
  const allSelected = rows.length > 0 && rows.every((r) => selectedSet.has(r.path));
  const loadedBytes = rows.reduce((s, r) => s + Math.max(0, r.sizeBytes), 0);

  const rangeTo = (path: string): string[] | null => {
    const from = anchor.current ? rows.findIndex((r) => r.path === anchor.current) : -1;
    const to = rows.findIndex((r) => r.path === path);
    if (from < 0 || to < 0) return null;
    const [a, b] = from < to ? [from, to] : [to, from];
    return rows.slice(a, b + 1).map((r) => r.path);
  };

  const toggle = (path: string, shift: boolean) => {
    const range = shift ? rangeTo(path) : null;
    if (range) {
      actions.setSelectedPaths([...selectedPaths, ...range]);
      return;
    }
    anchor.current = path;
    if (shift) actions.setSelectedPaths([...selectedPaths, path]);
    else actions.setSelectedPaths(selectedSet.has(path) ? selectedPaths.filter((p) => p !== path) : [...selectedPaths, path]);
  };

  const toggleAll = () => {
    const loaded = new Set(rows.map((r) => r.path));
    if (allSelected) actions.setSelectedPaths(selectedPaths.filter((p) => !loaded.has(p)));
    else actions.setSelectedPaths([...selectedPaths, ...rows.map((r) => r.path)]);
  };

  const chain = ancestorChain(result.tree, folderPath);
  const parent = chain.length >= 2 ? chain[chain.length - 2] : null;
  const isRoot = folderPath.toLowerCase() === result.rootPath.toLowerCase();
  const folderName = chain.at(-1)?.name ?? baseName(shownPath(folderPath));

  return (
    <div className={`file-list${growth ? ' comparing' : ''}`}>
      <div className="file-list-bar">
        {!isRoot && parent && (
          <button type="button" className="button small" aria-label="Open parent folder" onClick={() => actions.focusPath(parent.path)}>
            <CornerLeftUp size={14} /> Up
          </button>
        )}
        <input
          type="search"
          className="input"
          placeholder={`Search in ${folderName}`}
          value={state.viz.search}
          onChange={(e) => actions.setSearch(e.target.value)}
        />
        <span className="file-list-counts">
          {selectedPaths.length > 0 && <span>{selectedPaths.length} selected · </span>}
          <span data-testid="list-loaded">
            {rows.length} of {total === null ? '…' : total} {total === 1 ? 'item' : 'items'}
          </span>
          <span> · {formatBytes(loadedBytes)} loaded</span>
        </span>
      </div>
      {error && <div className="file-list-error" role="alert">Could not load this page: {error}</div>}
      <div className="file-list-head" role="row">
        <span className="col-check">
          <input type="checkbox" aria-label="Select all loaded items" checked={allSelected} onChange={toggleAll} />
        </span>
        {COLUMNS.map((c) => {
          const active = sort === c.key;
          return (
            <button
              key={c.key}
              type="button"
              className={`col-${c.key} col-head${c.align ? ' right' : ''}${active ? ' active' : ''}`}
              aria-sort={active ? (sortDir === 'asc' ? 'ascending' : 'descending') : undefined}
              onClick={() => actions.setSort(c.key)}
            >
              {c.label}
              {active && (sortDir === 'asc' ? <ArrowUp size={12} /> : <ArrowDown size={12} />)}
            </button>
          );
        })}
        {growth && <span className="col-change col-head right">Change</span>}
        <span className="col-open" />
      </div>
      <div className="file-list-scroll" ref={scrollRef} data-testid="file-list-scroll">
        {rows.length === 0 ? (
          <div className="file-list-empty">
            {loading || total === null ? (
              'Loading entries…'
            ) : search ? (
              <>
                <strong>No matches</strong>
                <span>Nothing in {folderName} matches “{search}”.</span>
              </>
            ) : (
              'This folder is empty'
            )}
          </div>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {items.map((v) => {
              const row = rows[v.index];
              const folder = row.kind === 'folder';
              const openable = folder && !row.synthetic && !row.isSymlink && !row.isJunction;
              const classes = ['file-row'];
              if (row.path === selectedPath) classes.push('selected');
              if (selectedSet.has(row.path)) classes.push('multi');
              return (
                <div
                  key={row.path}
                  className={classes.join(' ')}
                  role="row"
                  data-path={row.path}
                  style={{ position: 'absolute', top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${v.start}px)` }}
                  onClick={(e) => {
                    actions.selectNode(row.path);
                    if (e.shiftKey) toggle(row.path, true);
                  }}
                  onDoubleClick={() => openable && actions.focusPath(row.path)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    menu.open(row.path, e.clientX, e.clientY, row.kind);
                  }}
                >
                  <span className="col-check" onClick={(e) => e.stopPropagation()}>
                    <input
                      type="checkbox"
                      aria-label={`Select ${row.name}`}
                      checked={selectedSet.has(row.path)}
                      onChange={(e) => toggle(row.path, (e.nativeEvent as MouseEvent).shiftKey === true)}
                    />
                  </span>
                  <span className="col-name">
                    <FileIcon name={row.name} extension={row.extension} kind={row.kind} category={row.category} />
                    <span className="truncate">{row.name}</span>
                  </span>
                  <span className="col-size right num" title={sizeTitle(row.sizeBytes, row.diskSizeBytes)}>{formatBytes(row.sizeBytes)}</span>
                  <span className="col-count right num">{folder ? formatCount(row.fileCount) : '—'}</span>
                  <ModifiedCell at={row.modifiedAt} now={now} className="col-modified num muted" />
                  {growth && (
                    <span className={`col-change right num change-${growth.get(row.path)?.change ?? 'unknown'}`} data-testid="change-cell">
                      {changeText(growth.get(row.path))}
                    </span>
                  )}
                  <span className="col-open">{openable && <ChevronRight size={14} aria-hidden />}</span>
                </div>
              );
            })}
          </div>
        )}
        {rows.length > 0 && loading && <div className="file-list-more">Loading more entries…</div>}
        {canLoadMore && !loading && (
          <button type="button" className="button small file-list-next" onClick={loadNext}>
            Load next page
          </button>
        )}
      </div>
    </div>
  );
}
