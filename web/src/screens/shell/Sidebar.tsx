import {
  BarChart3, Copy, FileClock, FolderSearch, HardDrive, History, Home, Loader2, PieChart, Search, Settings, Sparkles, Square, Trash, X,
  type LucideIcon,
} from 'lucide-react';
import { displayPathOf, formatBytes, formatCount, formatDuration } from '../../format';
import { ProgressBar } from '../../components/ProgressBar';
import { ScanEstimate } from '../../components/ScanEstimate';
import { spaceKnown, UsageRing } from '../../components/UsageRing';
import { useApp } from '../../store/provider';
import type { Route } from '../../store/state';
import type { Drive } from '../../transport/types';
import { QuickWinButton, useQuickWinDialog, useQuickWins } from './QuickWins';

export const SECTIONS: Array<{ route: Route; label: string; icon: LucideIcon }> = [
  { route: 'home', label: 'Home', icon: Home },
  { route: 'analyze', label: 'Drives and folders', icon: PieChart },
  { route: 'large-files', label: 'Large Files', icon: BarChart3 },
  { route: 'super-search', label: 'Search', icon: Search },
  { route: 'duplicates', label: 'Duplicate Finder', icon: Copy },
  { route: 'file-types', label: 'File Types', icon: FolderSearch },
  { route: 'old-unused', label: 'Old and Unused', icon: FileClock },
  { route: 'cleanup', label: 'Cleanup', icon: Sparkles },
  { route: 'history', label: 'Scan History', icon: History },
  { route: 'deletion-history', label: 'Deletion History', icon: Trash },
  { route: 'settings', label: 'Settings', icon: Settings },
];

/** A drive's space figure, or "unknown" when its probe gave none (never a made-up 0 B). */
export function spaceText(drive: Drive, bytes: number): string {
  return spaceKnown(drive) ? formatBytes(bytes) : 'unknown';
}

export function Sidebar() {
  const { state, actions } = useApp();
  const { scan, drives, ready } = state;
  const drive = drives.find((d) => d.id === state.selectedDriveId) ?? drives[0];
  const { wins, totalBytes, error: winsError, loading: winsLoading } = useQuickWins();
  const { openWin, dialog } = useQuickWinDialog(wins);
  const progress = scan.progress;

  return (
    <nav className="sidebar" aria-label="Sidebar">
      <div className="sidebar-buttons">
        <button type="button" className="button primary block" disabled={!ready || scan.scanning || !drives.length} onClick={() => void actions.scanDrive()}>
          {scan.scanning ? (<><Square size={14} /> Scanning…</>) : (<><HardDrive size={14} /> Scan Drive</>)}
        </button>
        <button type="button" className="button block" disabled={!ready || scan.scanning} onClick={() => void actions.pickAndScanFolder()}>
          <FolderSearch size={14} /> Scan a folder…
        </button>
      </div>
      <ul className="sections">
        {SECTIONS.map(({ route, label, icon: Icon }) => (
          <li key={route}>
            <button type="button" className={`section${state.route === route ? ' current' : ''}`} aria-current={state.route === route ? 'page' : undefined} onClick={() => actions.navigate(route)}>
              <Icon size={15} aria-hidden /> {label}
            </button>
          </li>
        ))}
      </ul>
      <div className="sidebar-group">
        <h4>Locations</h4>
        {drives.map((d) => (
          <button
            key={d.id}
            type="button"
            className="location"
            disabled={!ready || scan.scanning}
            title={`${d.name} (${d.path}) — ${spaceText(d, d.freeBytes)} free`}
            onClick={() => {
              void actions.selectDrive(d.id);
              void actions.scanDrive(d.id);
            }}
          >
            <HardDrive size={14} aria-hidden /> <span className="truncate">{d.name}</span> <span className="muted small">{spaceText(d, d.freeBytes)} free</span>
          </button>
        ))}
        {state.pinnedLocations.length > 0 && (
          <>
            <h5>Pinned</h5>
            {state.pinnedLocations.map((p) => (
              <div key={p.id} className="pinned">
                <button
                  type="button"
                  className="location"
                  title={displayPathOf(p)}
                  onClick={() => actions.showInWorkspace(p.path)}
                >
                  {p.name}
                </button>
                <button type="button" className="icon-button unpin" aria-label="Unpin folder" title="Unpin folder" onClick={() => void actions.deletePinnedLocation(p.id)}>
                  <X size={12} />
                </button>
              </div>
            ))}
          </>
        )}
        {scan.history.length > 0 && (
          <>
            <h5>Recent</h5>
            {scan.history.slice(0, 3).map((h) => (
              <button
                key={h.scanId}
                type="button"
                className="location"
                disabled={scan.scanning}
                title={`Rescan ${h.rootName} (${h.rootPathDisplay || h.rootPath})`}
                onClick={() => void actions.scanPath(h.rootPath)}
              >
                <History size={13} aria-hidden /> <span className="truncate">{h.rootName}</span>
              </button>
            ))}
          </>
        )}
      </div>
      <div className="sidebar-drive card">
        {drive ? (
          <>
            <UsageRing used={drive.usedBytes} total={drive.totalBytes} size={72} stroke={7} label={drive.name} sub={drive.fileSystem} known={spaceKnown(drive)} />
            <div>
              <strong className="truncate">{drive.name}</strong>
              <dl className="facts small">
                <dt>Capacity</dt><dd>{spaceText(drive, drive.totalBytes)}</dd>
                <dt>Used</dt><dd>{spaceText(drive, drive.usedBytes)}</dd>
                <dt>Free</dt><dd className="ok-text">{spaceText(drive, drive.freeBytes)}</dd>
              </dl>
              <div className="muted small" data-testid="drive-usage-line">
                {spaceKnown(drive) ? `${Math.round((drive.usedBytes / drive.totalBytes) * 100)}%` : 'Space unknown'} of {drive.fileSystem} volume {drive.id}
                {drive.spaceLastKnown && ' (last known)'}
              </div>
            </div>
          </>
        ) : (
          <span className="muted">Detecting drives…</span>
        )}
      </div>
      {scan.scanning && progress && (
        <div className="card scanning-card" aria-label="Scanning">
          <h4>Scanning</h4>
          <ProgressBar percent={progress.percent} label="Scan progress" />
          <ScanEstimate progress={progress} />
          <dl className="facts small">
            <dt>Entries</dt><dd>{formatCount(progress.entriesScanned)}</dd>
            <dt>Files</dt><dd>{formatCount(progress.filesScanned)}</dd>
            <dt>Folders</dt><dd>{formatCount(progress.foldersScanned)}</dd>
            <dt>Analyzed</dt><dd>{formatBytes(progress.bytesAnalyzed)}</dd>
            <dt>Elapsed</dt><dd>{formatDuration(progress.elapsedMs)}</dd>
            {progress.errors > 0 && (<><dt>Skipped</dt><dd>{formatCount(progress.errors)}</dd></>)}
          </dl>
          <div className="mono small truncate">{progress.currentPathDisplay || progress.currentPath}</div>
          <button type="button" className="button small block" disabled={scan.cancelling} onClick={() => void actions.cancelScan()}>
            {scan.cancelling ? (<><Loader2 size={12} className="spin" /> Cancelling…</>) : 'Cancel scan'}
          </button>
        </div>
      )}
      {!scan.scanning && scan.error && (
        <div className="card error-card" role="alert">
          <h4>Scan failed</h4>
          <p className="small">{scan.error}</p>
        </div>
      )}
      <div className="quick-wins" aria-label="Quick Wins" role="region">
        <h4>Quick Wins {wins.length > 0 && <span className="num" data-testid="quick-wins-total">{formatBytes(totalBytes)}</span>}</h4>
        {wins.length ? (
          wins.map((w) => <QuickWinButton key={w.id} win={w} onOpen={openWin} />)
        ) : winsError ? (
          <p className="muted small">Quick Wins are unavailable: {winsError}</p>
        ) : winsLoading ? (
          <p className="muted small">Looking for space to reclaim…</p>
        ) : (
          <p className="muted small">{scan.result ? 'Nothing obvious to reclaim on this volume.' : 'Scan a drive to see where your space is going.'}</p>
        )}
        {state.viz.selectedPath && <p className="muted small">Selection updates the details panel</p>}
        {dialog}
      </div>
    </nav>
  );
}
