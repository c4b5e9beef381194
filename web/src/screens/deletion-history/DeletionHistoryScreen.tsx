// Deletion history: the local audit log of cleanup attempts, filtered by result, with a
// dialog that clears every stored entry.
import { useState } from 'react';
import { Loader2, Trash } from 'lucide-react';
import { Dialog } from '../../components/Dialog';
import { formatBytes, formatDateTime } from '../../format';
import { useApp } from '../../store/provider';
import { useCommand } from '../../store/useCommand';
import '../../styles/reports.css';
import type { Words } from '../../format/words';

export const HISTORY_LIMIT = 500;

// `recoverable-in-Recycle-Bin` is the stored audit value (a file format), never shown.
export function historyFilters(words: Words): Array<[string, string]> {
  return [
    ['', 'All results'],
    ['recoverable-in-Recycle-Bin', words('Moved to Recycle Bin')],
    ['failed', 'Failed'],
  ];
}

export function resultBadge(result: string, words: Words): { text: string; tone: string } {
  if (result === 'failed') return { text: 'Failed', tone: 'tone-danger' };
  if (result === 'recoverable-in-Recycle-Bin') return { text: words('Recoverable in Recycle Bin'), tone: 'tone-ok' };
  // A permanent deletion that succeeded: nothing can bring the item back.
  return { text: 'Deleted permanently', tone: 'tone-warn' };
}

/** The stored operation (`recycle-bin`, `permanent-delete`) in the user's words; never the raw value. */
export function operationText(operation: string, words: Words): string {
  if (operation === 'recycle-bin') return words('Move to the Recycle Bin');
  if (operation === 'permanent-delete') return 'Permanent deletion';
  return 'Deletion';
}

export function DeletionHistoryScreen() {
  const { transport, words } = useApp();
  const [filter, setFilter] = useState('');
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);
  const history = useCommand((t) => t.deletionHistoryList(filter || null, HISTORY_LIMIT), [filter]);
  const { loading, error } = history;
  const entries = history.data ?? [];

  const clear = async () => {
    if (!transport) return;
    setClearing(true);
    try {
      await transport.deletionHistoryClear();
      history.set([]);
    } catch (e) {
      history.fail(e);
    } finally {
      setClearing(false);
      setConfirming(false);
    }
  };

  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Deletion History</h1>
          <p className="subtitle">A local per-item record of cleanup attempts.</p>
        </div>
        <div className="filters">
          <label className="field">
            <span>Filter cleanup history</span>
            <select className="input" value={filter} onChange={(e) => setFilter(e.target.value)}>
              {historyFilters(words).map(([value, label]) => <option key={value} value={value}>{label}</option>)}
            </select>
          </label>
          <button type="button" className="button danger" disabled={loading || !entries.length} onClick={() => setConfirming(true)}>
            <Trash size={14} aria-hidden /> Clear history
          </button>
        </div>
      </header>
      {loading ? (
        <section className="card empty-state"><span className="spinner-row"><span className="spinner" aria-hidden /> Loading deletion history…</span></section>
      ) : error ? (
        <section className="card error-panel" role="alert">
          <h2>Could not load deletion history</h2>
          <p>{error}</p>
          <button type="button" className="button" onClick={() => void history.reload()}>Try again</button>
        </section>
      ) : !entries.length ? (
        <section className="card empty-state">
          <strong>No cleanup history</strong>
          <span>Completed cleanup attempts will appear here. Failed items are recorded too.</span>
        </section>
      ) : (
        <>
          <p className="muted small">Showing up to 500 newest per-item results. Stored locally in Varnolt's database.</p>
          <ul className="delete-list" aria-label="Deletion history entries">
            {entries.map((entry) => {
              const badge = resultBadge(entry.result, words);
              return (
                <li key={entry.id} className="card entry-card">
                  <div>
                    <div className="mono wrap">{entry.path}</div>
                    <div className="small muted">{formatDateTime(entry.timestamp)} · {operationText(entry.operationType, words)}</div>
                    {entry.errorMessage && <div className="small danger-text">{entry.errorMessage}</div>}
                  </div>
                  <span className="num">{formatBytes(entry.sizeBytes)}</span>
                  <span className={`badge ${badge.tone}`}>{badge.text}</span>
                </li>
              );
            })}
          </ul>
        </>
      )}
      {confirming && (
        <Dialog
          title="Clear deletion history?"
          description="This permanently removes the local audit entries. It does not restore or delete any files."
          danger
          onClose={() => !clearing && setConfirming(false)}
          footer={
            <>
              <button type="button" className="button" disabled={clearing} onClick={() => setConfirming(false)}>Cancel</button>
              <button type="button" className="button danger-fill" disabled={clearing} onClick={() => void clear()}>
                {clearing && <Loader2 size={14} className="spin" aria-hidden />} Clear history
              </button>
            </>
          }
        >
          <p>{entries.length} visible entries. Clearing applies to all stored cleanup history, regardless of the selected filter.</p>
        </Dialog>
      )}
    </div>
  );
}
