// Scan history: the stored scan summaries as a table with a details panel (rescan, CSV export),
// and the comparison of two scans.
import { useState } from 'react';
import { Download, FolderOpen, GitCompare, RefreshCw } from 'lucide-react';
import { formatBytes, formatCount, formatDateTime, formatDuration, formatRelativeTime } from '../../format';
import { useApp } from '../../store/provider';
import type { ScanHistoryRow } from '../../transport/types';
import { Comparison } from './Comparison';
import { OpenSavedScan } from './OpenSavedScan';
import '../../styles/reports.css';

function Status({ row }: { row: ScanHistoryRow }) {
  return row.status === 'complete'
    ? <span className="ok-text">complete</span>
    : <span className="warn-text">{row.errorCount} unreadable</span>;
}

export function HistoryScreen() {
  const { state } = useApp();
  const rows = state.scan.history;
  const [comparing, setComparing] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  if (comparing) return <Comparison rows={rows} onBack={() => setComparing(false)} />;
  const selected = rows.find((r) => r.scanId === selectedId) ?? null;
  const now = Date.now();
  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Scan history</h1>
          <p className="subtitle">Stored locally in Varnolt's database on this computer. Varnolt never uploads scan data.</p>
        </div>
        <div className="hero-buttons">
          <OpenSavedScan />
          {rows.length >= 2 && (
            <button type="button" className="button" onClick={() => setComparing(true)}>
              <GitCompare size={14} aria-hidden /> Compare Scans
            </button>
          )}
        </div>
      </header>
      {!rows.length ? (
        <section className="card empty-state">
          <strong>No saved scans yet</strong>
          <span>Scans you run appear here with their totals, duration and whether the result was complete.</span>
        </section>
      ) : (
        <div className="history-layout">
          <section className="card">
            <table className="data-table" aria-label="Scan history">
              <thead>
                <tr><th>Volume</th><th>Finished</th><th className="right">Size</th><th className="right">Files</th><th className="right">Duration</th><th>Status</th></tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <tr
                    key={row.scanId}
                    className="clickable"
                    tabIndex={0}
                    aria-selected={row.scanId === selectedId}
                    onClick={() => setSelectedId(row.scanId)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter' || e.key === ' ') {
                        e.preventDefault();
                        setSelectedId(row.scanId);
                      }
                    }}
                  >
                    <td>{row.rootName}</td>
                    <td title={formatDateTime(row.finishedAt)}>{formatRelativeTime(row.finishedAt, now)}</td>
                    <td className="right num">{formatBytes(row.totalBytes)}</td>
                    <td className="right num">{formatCount(row.fileCount)}</td>
                    <td className="right num">{formatDuration(row.durationMs)}</td>
                    <td><Status row={row} /></td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
          {selected && <ScanDetails row={selected} />}
        </div>
      )}
    </div>
  );
}

function ScanDetails({ row }: { row: ScanHistoryRow }) {
  const { state, actions } = useApp();
  const [exporting, setExporting] = useState(false);
  const exportCsv = async () => {
    setExporting(true);
    await actions.exportScanCsv('all-files', `varnolt-scan-${row.scanId}.csv`, { kind: 'success', title: 'Exported CSV', detail: 'Scan CSV exported.' }, row.scanId);
    setExporting(false);
  };
  return (
    <aside className="card report-card" aria-label="Scan details">
      <h2>Scan details</h2>
      <dl className="facts">
        <dt>Volume</dt><dd>{row.rootName}</dd>
        <dt>Path</dt><dd className="mono wrap">{row.rootPathDisplay || row.rootPath}</dd>
        <dt>Started</dt><dd>{formatDateTime(row.startedAt)}</dd>
        <dt>Finished</dt><dd>{formatDateTime(row.finishedAt)}</dd>
        <dt>Duration</dt><dd>{formatDuration(row.durationMs)}</dd>
        <dt>Analyzed</dt><dd>{formatBytes(row.totalBytes)}</dd>
        <dt>Files</dt><dd>{formatCount(row.fileCount)}</dd>
        <dt>Folders</dt><dd>{formatCount(row.folderCount)}</dd>
        <dt>Unreadable</dt><dd>{formatCount(row.errorCount)}</dd>
        <dt>Status</dt><dd>{row.status}</dd>
        <dt>Persisted</dt><dd>{row.persisted ? 'yes' : 'in memory only'}</dd>
      </dl>
      <div className="summary-line">
        <button type="button" className="button small" disabled={state.scan.scanning} onClick={() => void actions.scanPath(row.rootPath)}>
          <RefreshCw size={14} aria-hidden /> Rescan this path
        </button>
        <button type="button" className="button small" disabled={exporting} onClick={() => void exportCsv()}>
          <Download size={14} aria-hidden /> Export CSV
        </button>
        {row.hasSnapshot && (
          <button type="button" className="button small" disabled={state.scan.scanning} onClick={() => void actions.openPastScan(row.scanId)}>
            <FolderOpen size={14} aria-hidden /> Open this scan
          </button>
        )}
      </div>
      <p className="note">Historical comparison shows how a volume changed between scans.</p>
    </aside>
  );
}
