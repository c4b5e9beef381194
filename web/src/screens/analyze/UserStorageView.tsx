// Per-user storage attribution, shown in place of the chart.
import { categoryColor, categoryLabel, displayPathOf, formatBytes, plural } from '../../format';
import { useApp } from '../../store/provider';
import { useCommand } from '../../store/useCommand';
import type { ScanResult } from '../../transport/types';

export function UserStorageView({ result, onBack }: { result: ScanResult; onBack: () => void }) {
  const { actions, words } = useApp();
  const { data: report, loading, error, reload } = useCommand((t) => t.userStorageReport(result.scanId), [result.scanId]);

  const users = report?.users ?? [];
  return (
    <section className="users-view">
      <header className="users-head">
        <div>
          <h2>Per-User Storage Attribution</h2>
          <p className="muted">Space allocated across user profiles and account directories on {result.rootName}.</p>
        </div>
        <button
          type="button"
          className="button small"
          disabled={!report}
          onClick={() =>
            void actions.exportScanCsv('user-attribution', `varnolt-user-attribution-${result.scanId}.csv`, {
              kind: 'success', title: 'Exported CSV', detail: 'User attribution report saved.',
            })
          }
        >
          Export CSV
        </button>
        <button type="button" className="button small" onClick={() => void reload()}>Refresh</button>
        <button type="button" className="button small" onClick={onBack}>Back to scan</button>
      </header>
      {loading ? (
        <p className="muted">Attributing storage across user profiles…</p>
      ) : error ? (
        <div role="alert"><p>Failed to analyze user storage:</p><pre className="mono">{error}</pre></div>
      ) : report && users.length === 0 ? (
        <div className="empty-state">
          <strong>No separate user profiles found</strong>
          <span>{words('The scanned root does not contain standard User Profile directories (e.g. C:\\Users\\<Username>).')}</span>
        </div>
      ) : (
        <div className="user-cards">
          {users.map((u) => (
            <article key={u.userPath} className="card user-card">
              <h3>{u.username}</h3>
              <div className="mono small">{displayPathOf({ path: u.userPath, displayPath: u.userPathDisplay })}</div>
              <div className="big">{formatBytes(u.totalBytes)}</div>
              <div className="muted">{plural(u.fileCount, 'file')}</div>
              <h4>Categories</h4>
              <ul>
                {Object.entries(u.categories ?? {}).sort((a, b) => b[1] - a[1]).slice(0, 5).map(([id, bytes]) => (
                  <li key={id}><i className="swatch" style={{ background: categoryColor(id) }} /> {categoryLabel(id)} <span className="num">{formatBytes(bytes)}</span></li>
                ))}
              </ul>
              <h4>Top folders</h4>
              <ul>
                {(u.topFolders ?? []).slice(0, 5).map((f) => (
                  <li key={f.path}>
                    <button type="button" className="link" onClick={() => { onBack(); actions.focusPath(f.path); }}>{f.name}</button>{' '}
                    <span className="num">{formatBytes(f.sizeBytes)}</span>
                  </li>
                ))}
              </ul>
            </article>
          ))}
        </div>
      )}
    </section>
  );
}
