// The analyze workspace: scanning state, header with breadcrumbs, toolbar, chart or file list,
// and the legend footer.
import { AlertTriangle, Download, RotateCcw, Trash2, Users, ZoomOut } from 'lucide-react';
import { useMemo, useState } from 'react';
import {
  ancestorChain, categoryColor, categoryLabel, categoryShares, displayPathOf, findNode, formatBytes, formatCount,
  formatDateTime, formatDuration, isPathInside, pathBreadcrumbs, plural, relationText, rootRelation, sizeTitle,
} from '../../format';
import { ProgressBar } from '../../components/ProgressBar';
import { ScanEstimate } from '../../components/ScanEstimate';
import { useApp } from '../../store/provider';
import type { ScanNode, ScanResult } from '../../transport/types';
import { Sunburst } from '../../viz/Sunburst';
import { Treemap } from '../../viz/Treemap';
import { growthColor, growthMap } from '../../format/growth';
import { FileList } from './FileList';
import { useItemMenu } from './ItemMenu';
import { UserStorageView } from './UserStorageView';

export const MAX_DELETE = 100;

/** Summed size of the selected nodes found in the tree (a folder and an item inside both count). */
export function selectionBytes(tree: ScanNode, paths: string[]): number {
  const wanted = new Set(paths);
  let found = 0;
  let bytes = 0;
  const stack = [tree];
  while (stack.length && found < wanted.size) {
    const n = stack.pop()!;
    if (wanted.has(n.path)) {
      found += 1;
      bytes += Math.max(0, n.sizeBytes);
    }
    for (const c of n.children) stack.push(c);
  }
  return bytes;
}

function ScanningPanel() {
  const { state, actions } = useApp();
  const { progress, cancelling } = state.scan;
  const current = progress ? progress.currentPathDisplay || progress.currentPath || 'Preparing' : 'Preparing';
  return (
    <div className="workspace">
      <header className="workspace-header">
        <div>
          <h1>Scanning…</h1>
          <div className="mono muted truncate">{current}</div>
        </div>
        <button type="button" className="button" disabled={cancelling} onClick={() => void actions.cancelScan()}>Cancel</button>
      </header>
      <section className="card scanning-panel">
        <div className="spinner-row"><span className="spinner" aria-hidden /> {cancelling ? 'Cancelling…' : 'Scanning…'}</div>
        <p className="muted">
          Varnolt walks the volume with bounded concurrency and never blocks the interface. You can keep using the app — or cancel at any time.
        </p>
        <ProgressBar percent={progress?.percent ?? null} label="Scan progress" />
        {progress && <ScanEstimate progress={progress} explain />}
        <dl className="facts grid">
          <dt>Entries</dt><dd>{formatCount(progress?.entriesScanned)}</dd>
          <dt>Files</dt><dd>{formatCount(progress?.filesScanned)}</dd>
          <dt>Folders</dt><dd>{formatCount(progress?.foldersScanned)}</dd>
          <dt>Analyzed</dt><dd>{formatBytes(progress?.bytesAnalyzed)}</dd>
          <dt>Elapsed</dt><dd>{formatDuration(progress?.elapsedMs)}</dd>
        </dl>
        <div className="mono small truncate">{current}</div>
      </section>
    </div>
  );
}

function Header({ result, focus }: { result: ScanResult; focus: ScanNode }) {
  const { actions } = useApp();
  // Crumbs are made from the shown text; a crumb whose folder is keyed by reference targets
  // that key, found along the tree from the root to the focus.
  const crumbs = pathBreadcrumbs(displayPathOf(focus));
  const keyOf = new Map(ancestorChain(result.tree, focus.path).map((n) => [displayPathOf(n), n.path]));
  return (
    <header className="workspace-header">
      <div className="header-left">
        <nav className="crumbs" aria-label="Breadcrumbs">
          {crumbs.map((c, i) => {
            const last = i === crumbs.length - 1;
            const live = !last && isPathInside(c.path, result.rootPath);
            return (
              <span key={c.path} className="crumb">
                {live ? (
                  <button type="button" className="link" onClick={() => actions.focusPath(keyOf.get(c.path) ?? c.path)}>{c.label}</button>
                ) : (
                  <span className={last ? 'current' : 'inert'}>{c.label}</span>
                )}
                {!last && <span className="crumb-sep">›</span>}
              </span>
            );
          })}
        </nav>
        <div className="mono muted truncate" data-testid="focus-path">{displayPathOf(focus)}</div>
      </div>
      <dl className="header-facts">
        <div><dt>Analyzed</dt><dd title={sizeTitle(result.totalBytes, result.tree?.diskSizeBytes)}>{formatBytes(result.totalBytes)}</dd></div>
        <div><dt>Files</dt><dd>{formatCount(result.fileCount)}</dd></div>
        <div><dt>Folders</dt><dd>{formatCount(result.folderCount)}</dd></div>
        <div><dt>Last scan</dt><dd>{formatDateTime(result.finishedAt ?? result.startedAt)}</dd></div>
      </dl>
    </header>
  );
}

export function AnalyzeScreen() {
  const { state, actions, words } = useApp();
  const menu = useItemMenu();
  const [usersView, setUsersView] = useState(false);
  const [exporting, setExporting] = useState(false);
  const { scan, viz } = state;
  const currentTree = scan.result?.tree;
  const baselineTree = viz.compare?.tree;
  const growth = useMemo(
    () => (currentTree && baselineTree ? growthMap(currentTree, baselineTree) : null),
    [currentTree, baselineTree],
  );

  if (scan.scanning) return <ScanningPanel />;
  if (scan.error) {
    return (
      <div className="workspace">
        <header className="workspace-header"><h1>Disk analysis</h1></header>
        <section className="card error-panel" role="alert">
          <h2>The scan could not be completed</h2>
          <p>{scan.error}</p>
          <button type="button" className="button" onClick={() => void actions.rescan(scan.rootPath)}>Try again</button>
          {scan.result && (
            <button type="button" className="button" onClick={actions.dismissScanError}>Show the earlier result</button>
          )}
        </section>
      </div>
    );
  }
  const result = scan.result;
  if (!result) {
    return (
      <div className="workspace">
        <header className="workspace-header"><h1>Disk analysis</h1></header>
        <section className="empty-state big">
          <strong>No scan yet</strong>
          <span>Pick a drive in the sidebar and press Scan Drive, or scan a single folder. Everything you see afterwards is measured from your own filesystem.</span>
          <button type="button" className="button primary" disabled={!state.drives.length} onClick={() => void actions.scanDrive()}>
            Scan the selected drive
          </button>
        </section>
      </div>
    );
  }

  const focus = findNode(result.tree, viz.focusPath) ?? ancestorChain(result.tree, viz.focusPath).at(-1) ?? result.tree;
  const isRoot = focus.path === result.tree.path;
  const goUp = () => {
    const chain = ancestorChain(result.tree, focus.path);
    actions.focusPath(chain.length >= 2 ? chain[chain.length - 2].path : result.tree.path);
  };
  const selectedCount = viz.selectedPaths.length;
  const tooMany = selectedCount > MAX_DELETE;
  const shares = categoryShares(focus).slice(0, 6);
  const colorOf = growth ? (path: string) => growthColor(growth.get(path)) : undefined;
  // Only scans of this folder, a folder above it or one inside it say anything about its growth.
  const baselines = scan.history.flatMap((h) => {
    const relation = rootRelation(h.rootPath, result.rootPath);
    return h.hasSnapshot && h.scanId !== result.scanId && relation ? [{ ...h, relation }] : [];
  });
  const chartProps = {
    colorOf,
    node: focus,
    isRoot,
    selectedPath: viz.selectedPath,
    onSelect: actions.selectNode,
    onOpen: (path: string) => actions.focusPath(path),
    onUp: goUp,
    onContextMenu: menu.open,
  };

  const exportCsv = async () => {
    setExporting(true);
    await actions.exportScanCsv('all-files', `varnolt-scan-${result.scanId}.csv`, {
      kind: 'success', title: 'Exported CSV', detail: 'Complete scan results exported to CSV.',
    });
    setExporting(false);
  };

  return (
    <div className="workspace analyze">
      <Header result={result} focus={focus} />
      {result.fromSnapshot && (
        <p className="note" role="status" data-testid="snapshot-notice">
          A past scan reopened from its snapshot of {formatDateTime(result.startedAt)}. Rescan the folder before deleting or renaming anything.
        </p>
      )}
      {result.snapshotError && <p className="note warning" role="status">{result.snapshotError}</p>}
      <div className="toolbar" role="toolbar" aria-label="Analyze tools">
        <div className="segmented" role="group" aria-label="Visualization">
          {(['sunburst', 'treemap', 'list'] as const).map((m) => (
            <button key={m} type="button" aria-pressed={viz.mode === m} className={viz.mode === m ? 'active' : ''} onClick={() => actions.setViewMode(m)}>
              {m === 'sunburst' ? 'Sunburst' : m === 'treemap' ? 'Treemap' : 'File list'}
            </button>
          ))}
        </div>
        {viz.mode !== 'list' && (
          <input type="search" className="input" placeholder="Search within results" aria-label="Search within results" value={viz.search} onChange={(e) => actions.setSearch(e.target.value)} />
        )}
        {selectedCount > 0 && (
          <div className="selection-bar">
            <span>{selectedCount} selected · {formatBytes(selectionBytes(result.tree, viz.selectedPaths))}</span>
            {tooMany && <span className="danger-text">Max {MAX_DELETE} per deletion</span>}
            <button type="button" className="button small" onClick={actions.clearSelection}>Clear</button>
            <button
              type="button"
              className="button small danger"
              disabled={tooMany}
              title={tooMany ? 'Select at most 100 items at once' : words('Move the selected items to the Windows Recycle Bin')}
              onClick={() => actions.requestDeletion(viz.selectedPaths, 'recycle')}
            >
              <Trash2 size={14} /> Delete selected
            </button>
          </div>
        )}
        {(baselines.length > 0 || viz.compare) && (
          <select
            className="input small"
            aria-label="Compare with…"
            value={viz.compare?.scanId ?? ''}
            onChange={(e) => void actions.compareWith(e.target.value || null)}
          >
            <option value="">Compare with…</option>
            {baselines.map((h) => (
              <option key={h.scanId} value={h.scanId}>
                {h.rootName} — {formatDateTime(h.startedAt)} ({formatBytes(h.totalBytes)}){relationText(h.relation)}
              </option>
            ))}
          </select>
        )}
        {viz.compare && (
          <span className="growth-legend small" data-testid="growth-legend">
            <i style={{ background: growthColor({ change: 'grown', deltaBytes: 1 }) }} /> grown
            <i style={{ background: growthColor({ change: 'new', deltaBytes: 1 }) }} /> new
            <i style={{ background: growthColor({ change: 'shrunk', deltaBytes: -1 }) }} /> shrunk
            <i style={{ background: growthColor({ change: 'unchanged', deltaBytes: 0 }) }} /> unchanged
          </span>
        )}
        <button type="button" className={`button small${usersView ? ' active' : ''}`} title="View storage attribution per user profile" onClick={() => setUsersView((v) => !v)}>
          <Users size={14} /> User Profiles
        </button>
        <button type="button" className="button small" title="Export scan results to CSV" disabled={exporting} onClick={() => void exportCsv()}>
          <Download size={14} /> {exporting ? 'Exporting…' : 'Export CSV'}
        </button>
        {result.prunedNodes > 0 && <span className="badge tone-warn"><AlertTriangle size={12} /> {plural(result.prunedNodes, 'tree item', 'tree items')} folded into “Other”</span>}
        {result.truncated && <span className="badge tone-warn">Entry safety limit reached</span>}
        {result.status === 'partial' && <span className="badge tone-warn">Partial results</span>}
        <span className="toolbar-spacer" />
        <button type="button" className="button small" title="Reset the view to the scan root" disabled={isRoot} onClick={() => actions.focusPath(result.tree.path)}>
          <RotateCcw size={14} /> Reset
        </button>
        <button type="button" className="button small" title="Zoom out to the scan root" onClick={() => actions.focusPath(result.tree.path)}>
          <ZoomOut size={14} /> Zoom out
        </button>
      </div>
      <div className="workspace-main">
        {usersView ? (
          <UserStorageView result={result} onBack={() => setUsersView(false)} />
        ) : viz.mode === 'sunburst' ? (
          <Sunburst key={result.scanId} {...chartProps} />
        ) : viz.mode === 'treemap' ? (
          <Treemap {...chartProps} />
        ) : (
          <FileList growth={growth} />
        )}
      </div>
      <footer className="workspace-footer">
        <ul className="legend">
          {shares.map((s) => (
            <li key={s.category}>
              <i className="swatch" style={{ background: categoryColor(s.category) }} />
              {categoryLabel(s.category)} <span className="num">{(s.fraction * 100).toFixed(1)}%</span>
            </li>
          ))}
        </ul>
        {result.errors.length > 0 && <span className="warn-text">{plural(result.errors.length, 'unreadable location')}</span>}
        {result.durationMs != null && <span className="muted">{formatDuration(result.durationMs)}</span>}
        <span className="muted">{viz.selectedPath ? 'Item selected' : 'Click a segment for details'}</span>
      </footer>
    </div>
  );
}
