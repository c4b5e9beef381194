import { useMemo } from 'react';
import { Database, HardDrive, Info, Layers, Lock, Moon, RefreshCw, Trash2 } from 'lucide-react';
import {
  categoryColor, categoryLabel, categoryShares, displayPathOf, formatBytes, formatCount, formatDateTime, formatDuration, plural,
} from '../../format';
import { QuickWinButton, useQuickWinDialog, useQuickWins } from '../shell/QuickWins';
import { spaceKnown, UsageRing } from '../../components/UsageRing';
import { useApp } from '../../store/provider';
import { OpenSavedScan } from '../history/OpenSavedScan';

const STATUS_BADGE: Record<string, string> = {
  measured: 'Measured', estimated: 'Estimated', inaccessible: 'Inaccessible (Admin Required)',
  'not-configured': 'Disabled / Not Present', unsupported: 'Not Available', partial: 'Still more to count',
};
const ITEM_ICON: Record<string, typeof HardDrive> = {
  'recycle-bin': Trash2, 'system-restore-vss': Layers, 'hibernation-file': Moon, 'virtual-memory': Database,
};

export function breakdownSizeText(item: { sizeBytes: number | null; status: string }): string {
  if (item.sizeBytes == null) return item.status === 'inaccessible' ? 'Inaccessible without admin' : '—';
  // A measurement stopped by its time budget is a floor, never a final figure.
  return item.status === 'partial' ? `at least ${formatBytes(item.sizeBytes)}` : formatBytes(item.sizeBytes);
}

export function HomeScreen() {
  const { state, actions, words } = useApp();
  const { scan, drives, breakdown } = state;
  const result = scan.result;
  const drive = drives.find((d) => d.id === state.selectedDriveId) ?? drives[0];
  const { wins, totalBytes } = useQuickWins();
  const { openWin, dialog } = useQuickWinDialog(wins);
  const shares = useMemo(() => categoryShares(result?.tree), [result]);

  return (
    <div className="workspace home">
      <section className="hero">
        {result ? (
          <>
            <h1>Your storage at a glance</h1>
            <p className="muted">
              Last scan of {result.rootName} finished {formatDateTime(result.finishedAt ?? result.startedAt)} in {formatDuration(result.durationMs)}.
            </p>
          </>
        ) : (
          <>
            <h1>Understand your disk in seconds</h1>
            <p className="muted">Varnolt scans a drive, maps every folder by real size, and helps you find what is using space.</p>
          </>
        )}
        <div className="hero-buttons">
          <button
            type="button"
            className="button primary"
            disabled={scan.scanning || (!result && !drives.length)}
            title={result ? `Scan ${displayPathOf({ path: result.rootPath })} again` : undefined}
            onClick={() => void (result ? actions.rescan(result.rootPath) : actions.scanDrive())}
          >
            {result ? 'Scan again' : 'Scan the selected drive'}
          </button>
          {result && <button type="button" className="button" onClick={() => actions.navigate('analyze')}>Open the sunburst</button>}
          <OpenSavedScan />
          <button type="button" className="button" onClick={() => actions.navigate('privacy')}>What Varnolt stores</button>
        </div>
      </section>

      <section>
        <h2>Volumes</h2>
        {drives.length ? (
          <div className="volume-cards">
            {drives.map((d) => (
              <button
                key={d.id}
                type="button"
                className={`card volume${d.id === drive?.id ? ' selected' : ''}`}
                disabled={scan.scanning}
                onClick={() => {
                  void actions.selectDrive(d.id);
                  void actions.scanDrive(d.id);
                }}
              >
                <UsageRing used={d.usedBytes} total={d.totalBytes} size={64} stroke={6} label={d.name} known={spaceKnown(d)} />
                <div>
                  <strong>{d.name}</strong>
                  <div className="muted small">
                    {spaceKnown(d) ? `${formatBytes(d.freeBytes)} free of ${formatBytes(d.totalBytes)}${d.spaceLastKnown ? ' (last known)' : ''}` : 'Space unknown'}
                  </div>
                  <div className="badges">
                    <span className="badge">{d.fileSystem}</span>
                    <span className="badge">{d.kind}</span>
                    {d.isSystemDrive && <span className="badge">System</span>}
                    {d.isDisconnected && <span className="badge tone-warn">Disconnected</span>}
                  </div>
                </div>
              </button>
            ))}
          </div>
        ) : (
          <p className="muted">Detecting drives…</p>
        )}
      </section>

      <section>
        <div className="section-head">
          <h2>{words('Windows Storage & System Allocation')}</h2>
          <button type="button" className="button small" disabled={breakdown.loading} onClick={() => void actions.loadStorageBreakdown()}>
            <RefreshCw size={14} className={breakdown.loading ? 'spin' : ''} /> {breakdown.loading ? 'Measuring…' : 'Refresh breakdown'}
          </button>
        </div>
        {breakdown.loading && !breakdown.report ? (
          <p className="muted">{words('Measuring Windows system storage allocations…')}</p>
        ) : breakdown.error ? (
          <div role="alert"><p>{words('Could not inspect Windows storage breakdown:')}</p><p className="mono small">{breakdown.error}</p></div>
        ) : !breakdown.report || breakdown.report.items.length === 0 ? (
          <div className="empty-state">
            <strong>Storage breakdown ready</strong>
            <span>Inspect system storage allocations on {drive?.name ?? 'the selected volume'}.</span>
            <button type="button" className="button small" onClick={() => void actions.loadStorageBreakdown()}>Inspect storage now</button>
          </div>
        ) : (
          <>
            <div className="breakdown-cards">
              {breakdown.report.items.map((item) => {
                const Icon = ITEM_ICON[item.id] ?? HardDrive;
                return (
                  <article key={item.id} className="card breakdown">
                    <div className="breakdown-title">
                      <Icon size={16} aria-hidden /> <strong>{item.name}</strong>
                      <span className="badge">{STATUS_BADGE[item.status] ?? item.status}</span>
                    </div>
                    <div className="big">{breakdownSizeText(item)}</div>
                    {(item.itemCount ?? 0) > 0 && <div className="muted small">{plural(item.itemCount, 'item')}</div>}
                    <p className="small">{item.description}</p>
                    <footer className="small">
                      {item.isSystemProtected ? (<><Lock size={12} /> System Protected</>) : (<><Info size={12} /> Actionable Note</>)}
                      <span className="muted"> {item.actionableExplanation}</span>
                    </footer>
                  </article>
                );
              })}
            </div>
            <p className="muted small">Read-only inspection: Varnolt never deletes protected system files or alters system configuration automatically.</p>
            <p className="muted small">Measured {formatDateTime(breakdown.report.measuredAt)}</p>
          </>
        )}
      </section>

      <section>
        <h2>Last scan</h2>
        {result ? (
          <div className="last-scan">
            <article className="card">
              <h3>Where the space goes</h3>
              <ul className="shares">
                {shares.slice(0, 7).map((s) => (
                  <li key={s.category}>
                    <i className="swatch" style={{ background: categoryColor(s.category) }} />
                    <span>{categoryLabel(s.category)}</span>
                    <span className="muted small">{plural(s.fileCount, 'file')}</span>
                    <span className="num">{formatBytes(s.bytes)}</span>
                    <span className="num">{(s.fraction * 100).toFixed(1)}%</span>
                  </li>
                ))}
              </ul>
              <div className="stacked-bar" aria-hidden>
                {shares.map((s) => <i key={s.category} style={{ width: `${s.fraction * 100}%`, background: categoryColor(s.category) }} />)}
              </div>
            </article>
            <article className="card">
              <h3>Quick Wins <span className="num">{formatBytes(totalBytes)} total</span></h3>
              <ul className="shares">
                {wins.slice(0, 6).map((w) => (
                  <li key={w.id}><QuickWinButton win={w} onOpen={openWin} showFiles={false} /></li>
                ))}
              </ul>
              {dialog}
              <button type="button" className="button small" onClick={() => actions.navigate('large-files')}>Review large files</button>
            </article>
            <article className="card">
              <h3>Scan facts</h3>
              <dl className="facts">
                <dt>Root</dt><dd className="mono">{result.rootPath}</dd>
                <dt>Analyzed</dt><dd>{formatBytes(result.totalBytes)}</dd>
                <dt>Files</dt><dd>{formatCount(result.fileCount)}</dd>
                <dt>Folders</dt><dd>{formatCount(result.folderCount)}</dd>
                <dt>Duration</dt><dd>{formatDuration(result.durationMs)}</dd>
                <dt>Unreadable locations</dt><dd>{formatCount(result.errors.length)}</dd>
                <dt>Folded items</dt><dd>{formatCount(result.prunedNodes)}</dd>
              </dl>
              {result.errors.length > 0 && (
                <>
                  <p className="small">Varnolt could not read:</p>
                  <ul className="small mono">
                    {result.errors.slice(0, 8).map((e) => <li key={e.path}>{displayPathOf(e)} — {e.kind}</li>)}
                  </ul>
                </>
              )}
            </article>
          </div>
        ) : (
          <div className="empty-state">
            <strong>No scan results yet</strong>
            <span>Scan a volume to see its category breakdown, the largest folders and your Quick Wins.</span>
          </div>
        )}
      </section>

      <footer className="home-footer">
        <article className="card">
          <h3>Local-first by default</h3>
          <p>
            No account, no cloud upload, no background scanning. Varnolt reads your filesystem, keeps results in memory, and only writes preferences and cached scan history to a local SQLite database.
          </p>
          <button type="button" className="link" onClick={() => actions.navigate('privacy')}>Read the privacy details</button>
        </article>
        <p className="muted small">Press F5 anywhere to rescan the selected drive.</p>
      </footer>
    </div>
  );
}
