// Cleanup: empty folders of the finished scan, chosen with check boxes and sent to the
// deletion dialog. The list is asked again when the scan is refreshed after a deletion.
import { useEffect, useRef } from 'react';
import { Trash2 } from 'lucide-react';
import { displayPathOf, formatCount, plural } from '../../format';
import { useApp } from '../../store/provider';
import '../../styles/reports.css';

export function CleanupScreen() {
  const { state, actions, words } = useApp();
  const { loading, error, selected } = state.cleanup;
  const items = state.cleanup.empty;
  const result = state.scan.result;

  // A refreshed scan (after a deletion) makes the shown list stale: ask again.
  const lastResult = useRef(result);
  useEffect(() => {
    if (lastResult.current === result) return;
    const sameScan = lastResult.current?.scanId === result?.scanId;
    lastResult.current = result;
    if (sameScan && result && items !== null && !loading) void actions.scanEmptyFolders();
    // Only a new result object matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [result]);

  const selectedSet = new Set(selected);
  const all = !!items?.length && items.every((i) => selectedSet.has(i.path));
  const toggle = (path: string) =>
    actions.setEmptyFolderSelection(selectedSet.has(path) ? selected.filter((p) => p !== path) : [...selected, path]);

  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Cleanup</h1>
          <p className="subtitle">
            {words('Finds candidates from your scan results. Nothing is removed until you confirm, and everything goes to the Recycle Bin unless you choose permanent deletion.')}
          </p>
        </div>
      </header>
      {error && <div className="report-error" role="alert">{error}</div>}
      <section className="card report-card" aria-label="Empty folders">
        <div className="report-card-head">
          <h2>Empty folders</h2>
          <button type="button" className="button" disabled={loading || !result} onClick={() => void actions.scanEmptyFolders()}>
            {items !== null ? 'Refresh' : 'Find empty folders'}
          </button>
        </div>
        <p className="muted small">
          Folders that hold no files at all, including folders whose only contents are other empty folders. Read-only detection: Varnolt does not create or remove anything here.
        </p>
        {items === null ? (
          <p className="muted">Run a scan, then look for empty folders.</p>
        ) : !items.length ? (
          <div className="empty-state">
            <strong>No empty folders</strong>
            <span>Nothing in this scan is empty.</span>
          </div>
        ) : (
          <>
            <div className="summary-line">
              <button type="button" className="button small" onClick={() => actions.setEmptyFolderSelection(all ? [] : items.map((i) => i.path))}>
                Select all
              </button>
              <span data-testid="cleanup-summary">{plural(items.length, 'folder')} · {formatCount(selected.length)} selected</span>
              <button type="button" className="button small danger" disabled={!selected.length} onClick={() => actions.requestDeletion(selected, 'recycle')}>
                <Trash2 size={14} aria-hidden /> Delete selected
              </button>
            </div>
            <div role="list">
              {items.map((item) => (
                <label key={item.path} className="empty-row" role="listitem">
                  <input type="checkbox" aria-label={`Select ${item.name}`} checked={selectedSet.has(item.path)} onChange={() => toggle(item.path)} />
                  <span className="truncate">{item.name}</span>
                  <span className="mono muted truncate" title={displayPathOf(item)}>{displayPathOf(item)}</span>
                  <span className="muted small">{item.nestedFolderCount > 0 ? `+${item.nestedFolderCount} nested` : ''}</span>
                </label>
              ))}
            </div>
            <p className="note">
              A folder is listed once at the top of its empty chain; the nested count is what disappears with it. Deleting a folder removes everything inside it.
            </p>
          </>
        )}
      </section>
    </div>
  );
}
