// "Not modified in a long time": the old_unused_find report for a chosen age and size window.
import { useMemo } from 'react';
import { categoryColor, displayPathOf, formatBytes, formatCount, plural } from '../../format';
import { ModifiedCell } from '../../components/FileRowCells';
import { useApp } from '../../store/provider';

export const MONTH_CHOICES = [6, 12, 24, 36];
export const MIN_SIZE_CHOICES: Array<[string, number]> = [
  ['Any size', 0], ['≥ 1 MB', 1048576], ['≥ 10 MB', 10485760], ['≥ 100 MB', 104857600],
];

export function OldUnusedCard() {
  const { state, actions } = useApp();
  const { loading, months, minSizeBytes } = state.analysis;
  const report = state.analysis.oldUnused;
  // Ages are read against the clock of the report they belong to.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const now = useMemo(() => Date.now(), [report]);
  return (
    <section className="card report-card" aria-label="Not modified in a long time">
      <div className="report-card-head">
        <h2>Not modified in a long time</h2>
        <label className="field">
          <span>Older than</span>
          <select className="input" value={months} onChange={(e) => actions.setOldUnusedWindow({ months: Number(e.target.value) })}>
            {MONTH_CHOICES.map((m) => <option key={m} value={m}>{m} months</option>)}
          </select>
        </label>
        <label className="field">
          <span>Minimum size</span>
          <select className="input" value={minSizeBytes} onChange={(e) => actions.setOldUnusedWindow({ minSizeBytes: Number(e.target.value) })}>
            {MIN_SIZE_CHOICES.map(([label, bytes]) => <option key={bytes} value={bytes}>{label}</option>)}
          </select>
        </label>
        <button type="button" className="button" disabled={loading || !state.scan.result} onClick={() => void actions.loadOldUnused()}>
          {report ? 'Refresh' : 'Find'}
        </button>
      </div>
      {report?.truncated && <p className="warn-text small">This scan hit a safety cap, so this list is incomplete.</p>}
      {!report ? (
        <p className="muted">Choose a window, then find untouched files.</p>
      ) : !report.files.length ? (
        <div className="empty-state">
          <strong>Nothing that old</strong>
          <span>No file in this scan is older than {months} months at the chosen size.</span>
        </div>
      ) : (
        <>
          <p className="small" data-testid="old-summary">
            {plural(report.files.length, 'file')} · {formatBytes(report.totalBytes)} · considered {formatCount(report.consideredFileCount)}
          </p>
          <div role="list">
            {report.files.map((f) => (
              <div key={f.path} className="old-row" role="listitem">
                <i className="swatch" style={{ background: categoryColor(f.category) }} aria-hidden />
                <span className="truncate">{f.name}</span>
                <span className="mono muted truncate" title={displayPathOf(f)}>{displayPathOf(f)}</span>
                <span className="num right">{formatBytes(f.sizeBytes)}</span>
                <ModifiedCell at={f.modifiedAt} now={now} />
              </div>
            ))}
          </div>
        </>
      )}
    </section>
  );
}
