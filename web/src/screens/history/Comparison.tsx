// Scan comparison: two pickers over the history rows; whenever both are chosen and differ,
// compare_scans is asked and its deltas are shown (an answer for an older pair is dropped).
import { useState } from 'react';
import { ArrowLeft, TrendingDown, TrendingUp } from 'lucide-react';
import {
  categoryColor, categoryLabel, displayPathOf, formatBytes, formatDateTime, plural, relationText, rootRelation, type RootRelation,
} from '../../format';
import { useCommand } from '../../store/useCommand';
import type { FolderDelta, ScanComparison, ScanHistoryRow } from '../../transport/types';

/** "+" before a positive value; negative values carry their own minus. */
export function signed(value: number, format: (v: number) => string): string {
  return value > 0 ? `+${format(value)}` : format(value);
}

function tone(value: number): string {
  return value > 0 ? 'warn-text' : value < 0 ? 'ok-text' : 'muted';
}

function optionText(row: ScanHistoryRow, relation: RootRelation = 'same'): string {
  return `${row.rootName} — ${formatDateTime(row.startedAt)} (${formatBytes(row.totalBytes)})${relationText(relation)}`;
}

/** The rows that can be compared with `current`: scans of its folder, a folder above it or one inside it. */
export function comparableRows(rows: ScanHistoryRow[], current: ScanHistoryRow | undefined) {
  if (!current) return [];
  return rows.flatMap((r) => {
    const relation = rootRelation(r.rootPath, current.rootPath);
    return r.scanId !== current.scanId && relation ? [{ row: r, relation }] : [];
  });
}

export function Comparison({ rows, onBack }: { rows: ScanHistoryRow[]; onBack: () => void }) {
  const [current, setCurrent] = useState(rows[0]?.scanId ?? '');
  const currentRow = rows.find((r) => r.scanId === current);
  const candidates = comparableRows(rows, currentRow);
  const [picked, setBaseline] = useState<string | null>(null);
  // The baseline must stay comparable with the current scan: a pick that no longer is falls
  // back to the newest comparable scan.
  const baseline = candidates.find((c) => c.row.scanId === picked)?.row.scanId ?? candidates[0]?.row.scanId ?? '';
  const { data: result, loading, error } = useCommand(
    (t) => (baseline && current && baseline !== current ? t.compareScans(baseline, current) : null),
    [baseline, current],
  );

  if (rows.length < 2) {
    return (
      <div className="workspace report">
        <section className="card empty-state big">
          <strong>Need at least two scans to compare</strong>
          <span>Run additional scans on this volume over time to track disk space growth and changes.</span>
          <button type="button" className="button" onClick={onBack}><ArrowLeft size={14} aria-hidden /> Back to history</button>
        </section>
      </div>
    );
  }

  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Storage Growth &amp; Scan Comparison</h1>
          <p className="subtitle">Compare two scans to see what consumed or freed storage over time.</p>
        </div>
        <button type="button" className="button" onClick={onBack}><ArrowLeft size={14} aria-hidden /> Back to history</button>
      </header>
      <section className="card filters">
        <label className="field">
          <span>Baseline scan (Older)</span>
          <select className="input" value={baseline} disabled={!candidates.length} onChange={(e) => setBaseline(e.target.value)}>
            {candidates.map(({ row, relation }) => <option key={row.scanId} value={row.scanId}>{optionText(row, relation)}</option>)}
          </select>
        </label>
        <label className="field">
          <span>Current scan (Newer)</span>
          <select className="input" value={current} onChange={(e) => setCurrent(e.target.value)}>
            {rows.map((r) => <option key={r.scanId} value={r.scanId}>{optionText(r)}</option>)}
          </select>
        </label>
      </section>
      {!candidates.length ? (
        <section className="card empty-state">
          <strong>Nothing to compare this scan with</strong>
          <span>No other scan covers {currentRow ? displayPathOf({ path: currentRow.rootPath, displayPath: currentRow.rootPathDisplay }) : 'this folder'}, a folder above it or one inside it. Scan it again later to see what changed.</span>
        </section>
      ) : loading ? (
        <section className="card empty-state"><span className="spinner-row"><span className="spinner" aria-hidden /> Calculating storage delta between scans…</span></section>
      ) : error ? (
        <section className="card error-panel" role="alert">
          <strong>Could not compare scans:</strong> <span>{error}</span>
        </section>
      ) : result ? (
        <ComparisonResult result={result} />
      ) : null}
    </div>
  );
}

function ComparisonResult({ result }: { result: ScanComparison }) {
  const Trend = result.bytesDelta > 0 ? TrendingUp : result.bytesDelta < 0 ? TrendingDown : null;
  const categories = Object.entries(result.categoryDeltas ?? {});
  const within = result.comparedPath && (result.comparedPath !== result.baselineRoot || result.comparedPath !== result.currentRoot);
  return (
    <>
      {within && (
        <p className="note" role="status" data-testid="compared-path">
          Compared within {displayPathOf({ path: result.comparedPath! })}, the folder both scans cover.
        </p>
      )}
      <section className="delta-grid">
        <div className="card delta-tile">
          <span className="muted small">Net Storage Delta</span>
          <span className={`big ${tone(result.bytesDelta)}`} data-testid="net-delta">
            {Trend && <Trend size={18} aria-hidden />}
            {signed(result.bytesDelta, (v) => formatBytes(v))}
          </span>
        </div>
        <div className="card delta-tile">
          <span className="muted small">Files</span>
          <span className="big" data-testid="files-delta">
            {plural(result.filesAdded ?? 0, 'added', 'added')} · {plural(result.filesRemoved ?? 0, 'removed', 'removed')}
          </span>
          <span className="muted small">{plural(result.filesChanged ?? 0, 'file')} changed in size or date</span>
        </div>
        <div className="card delta-tile">
          <span className="muted small">Folders</span>
          <span className="big" data-testid="folders-delta">
            {plural(result.foldersAdded ?? 0, 'added', 'added')} · {plural(result.foldersRemoved ?? 0, 'removed', 'removed')}
          </span>
        </div>
      </section>
      <section className="card report-card">
        <h2>Category Growth Deltas</h2>
        <div className="category-tiles">
          {categories.map(([id, bytes]) => (
            <div key={id} className="category-tile" data-category={id}>
              <i className="swatch" style={{ background: categoryColor(id) }} aria-hidden />
              <span>{categoryLabel(id)}</span>
              <span className={`num ${tone(bytes)}`}>{signed(bytes, (v) => formatBytes(v))}</span>
            </div>
          ))}
        </div>
      </section>
      <div className="two-columns">
        <FolderList title="Top Growing Folders" empty="No folders with significant growth." folders={result.growingFolders} plus />
        <FolderList title="Top Freed / Reclaimed Folders" empty="No folders with significant space freed." folders={result.reclaimedFolders} />
      </div>
    </>
  );
}

function FolderList({ title, empty, folders, plus }: { title: string; empty: string; folders: FolderDelta[]; plus?: boolean }) {
  return (
    <section className="card report-card" aria-label={title}>
      <h2>{title}</h2>
      {!folders?.length ? (
        <p className="muted">{empty}</p>
      ) : (
        <ul className="folder-deltas">
          {folders.map((f) => (
            <li key={f.path}>
              <div className="name-cell">
                <strong className="truncate">
                  {f.name}
                  {f.change === 'new' && <span className="badge tone-warn">new</span>}
                  {f.change === 'removed' && <span className="badge tone-ok">removed</span>}
                </strong>
                <span className="mono muted small truncate" title={displayPathOf(f)}>{displayPathOf(f)}</span>
              </div>
              <span className={`num ${plus ? 'warn-text' : 'ok-text'}`}>{plus ? `+${formatBytes(f.deltaBytes)}` : formatBytes(f.deltaBytes)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
