// "Size by file type": the file_type_breakdown report as rows with a share bar.
import { categoryColor, categoryLabel, formatBytes, plural } from '../../format';
import { useApp } from '../../store/provider';

export function FileTypesCard() {
  const { state, actions } = useApp();
  const { loading } = state.analysis;
  const report = state.analysis.fileTypes;
  return (
    <section className="card report-card" aria-label="Size by file type">
      <div className="report-card-head">
        <h2>Size by file type</h2>
        <button type="button" className="button" disabled={loading || !state.scan.result} onClick={() => void actions.loadFileTypes()}>
          {report ? 'Refresh' : 'Analyse'}
        </button>
      </div>
      {report?.truncated && <p className="warn-text small">This scan hit a safety cap, so these totals are a lower bound.</p>}
      {!report ? (
        <p className="muted">Run a scan, then analyse the file types.</p>
      ) : !report.groups.length ? (
        <div className="empty-state">
          <strong>No files found</strong>
          <span>This scan contains no files to group.</span>
        </div>
      ) : (
        <div role="list">
          {report.groups.map((g) => (
            <div key={g.extension ?? ''} className="type-row" role="listitem">
              <i className="swatch" style={{ background: categoryColor(g.category) }} aria-hidden />
              <span className="mono truncate">{g.extension ? `.${g.extension}` : '(none)'}</span>
              <span className="muted truncate">{categoryLabel(g.category)}</span>
              <span className="num right">{formatBytes(g.sizeBytes)}</span>
              <span className="num right">{g.percentage.toFixed(1)}%</span>
              <div className="bar" aria-hidden><div data-testid="type-bar" style={{ width: `${Math.min(100, Math.max(0, g.percentage))}%` }} /></div>
              <span className="num muted right">{plural(g.fileCount, 'file')}</span>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
