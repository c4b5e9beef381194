// Privacy: what Varnolt keeps and where, from the core's own privacy report.
import { useState } from 'react';
import { formatBytes, formatCount } from '../../format';
import { useApp } from '../../store/provider';
import '../../styles/reports.css';

export const NEVER_DOES = [
  'No account is required and none is created.',
  'No files, file names, paths, or scan results leave this computer.',
  'No background scanning: a scan only runs after you start it and stops when you cancel.',
  'Varnolt never elevates privileges or asks for administrator rights to scan a folder you can already read.',
];

export function PrivacyScreen() {
  const { state, actions } = useApp();
  const report = state.privacy;
  const [deleting, setDeleting] = useState(false);
  const snapshots = report?.snapshotCount ?? 0;
  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Privacy</h1>
          <p className="subtitle">Local-first disk analysis. Below is exactly what Varnolt keeps and what it sends.</p>
        </div>
      </header>
      {report ? (
        <>
          <section className="card report-card" aria-label="Where Varnolt keeps its data">
            <h2>Where Varnolt keeps its data</h2>
            <dl className="facts">
              <dt>Application data</dt><dd className="mono wrap" data-testid="data-dir">{report.dataDir}</dd>
              <dt>Local database</dt><dd className="mono wrap" data-testid="database-path">{report.databasePath}</dd>
            </dl>
            <p className="muted small">
              The database holds preferences and cached scan history. Delete it and Varnolt starts from a clean slate; scanning works exactly the same.
            </p>
          </section>
          {report.snapshotsDir ? (
            <section className="card report-card" aria-label="Scan snapshots">
              <h2>Scan snapshots</h2>
              <dl className="facts">
                <dt>Folder</dt><dd className="mono wrap" data-testid="snapshots-dir">{report.snapshotsDir}</dd>
                <dt>Stored</dt>
                <dd data-testid="snapshots-usage">
                  {formatCount(snapshots)} {snapshots === 1 ? 'snapshot' : 'snapshots'}, {formatBytes(report.snapshotBytes ?? 0)}
                </dd>
              </dl>
              <p className="muted small">
                Each finished scan keeps its folder and file list here so it can be reopened and compared later. Deleting them keeps the scan history rows.
              </p>
              <div>
                <button
                  type="button"
                  className="button danger"
                  disabled={deleting || snapshots === 0}
                  onClick={async () => {
                    setDeleting(true);
                    try {
                      await actions.deleteSnapshots();
                    } finally {
                      setDeleting(false);
                    }
                  }}
                >
                  Delete all snapshots
                </button>
              </div>
            </section>
          ) : null}
          <div className="two-columns">
            <section className="card report-card" aria-label="Stored on this computer">
              <h2>Stored on this computer</h2>
              <ul className="privacy-list">{report.localStorage.map((line) => <li key={line}>{line}</li>)}</ul>
            </section>
            <section className="card report-card" aria-label="Leaves this device">
              <h2>Leaves this device</h2>
              {report.networkActivity.length ? (
                <ul className="privacy-list">{report.networkActivity.map((line) => <li key={line}>{line}</li>)}</ul>
              ) : (
                <p>Nothing. Varnolt has no telemetry or network service.</p>
              )}
            </section>
          </div>
        </>
      ) : (
        <section className="card empty-state">
          <strong>The native backend is not running</strong>
          <span>In the desktop app this page lists the real database and data directories for your installation. In a browser preview there is no filesystem access at all.</span>
          <button type="button" className="button" onClick={() => actions.navigate('home')}>Back to home</button>
        </section>
      )}
      <section className="card report-card" aria-label="What Varnolt never does">
        <h2>What Varnolt never does</h2>
        <ul className="privacy-list">{NEVER_DOES.map((line) => <li key={line}>{line}</li>)}</ul>
      </section>
      <section className="card report-card" aria-label="Your files stay in charge">
        <h2>Your files stay in charge</h2>
        <div>
          <button type="button" className="button" onClick={() => actions.navigate('settings')}>Open settings</button>
        </div>
      </section>
    </div>
  );
}
