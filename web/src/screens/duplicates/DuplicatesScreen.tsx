// Duplicate finder: runs detection over the finished scan, follows its progress, lists the
// groups, verifies a group byte for byte on request and manages the exclusion list.
import { useState } from 'react';
import { ChevronDown, ChevronRight, EyeOff, FileSymlink, Loader2, ShieldCheck } from 'lucide-react';
import { ProgressBar } from '../../components/ProgressBar';
import { ScanFirst } from '../../components/ScanFirst';
import { displayPathOf, formatBytes, formatCount, formatDateTime, formatRelativeTime, plural } from '../../format';
import { SKIP_ABOVE_BYTES } from '../../store/features/duplicates';
import { useApp } from '../../store/provider';
import { errorToText } from '../../transport/errors';
import type { DuplicateGroup, DuplicateProgress, DuplicateReport, VerifyResult } from '../../transport/types';
import { useItemMenu } from '../analyze/ItemMenu';
import '../../styles/reports.css';

const MIB = 1024 * 1024;
export const MIN_SIZE_CHOICES: Array<[string, number]> = [
  ['1 KB', 1024], ['1 MB', MIB], ['10 MB', 10 * MIB], ['100 MB', 100 * MIB], ['1 GB', 1024 * MIB],
];

export const VERIFIED_TEXT = 'Every copy was compared byte-for-byte with the suggested original.';

export type VerifyState = { status: 'idle' | 'running' | 'verified' | 'mismatch' | 'error'; message: string };

/** Share of the run done: elapsed / (elapsed + remaining), only when both are known. */
export function progressFraction(progress: Pick<DuplicateProgress, 'elapsedMs' | 'etaMs'> | null | undefined): number {
  if (!progress || progress.etaMs == null || !(progress.elapsedMs > 0)) return 0;
  return Math.min(1, progress.elapsedMs / (progress.elapsedMs + progress.etaMs));
}

/**
 * Compares the first copy with every other copy in turn. Stops at the first copy that differs.
 * A group with fewer than two copies is left as it is (null).
 */
export async function verifyGroup(
  group: DuplicateGroup,
  verify: (a: string, b: string) => Promise<VerifyResult>,
): Promise<VerifyState | null> {
  if (group.copies.length < 2) return null;
  const [first, ...others] = group.copies;
  try {
    for (const other of others) {
      const answer = await verify(first.path, other.path);
      if (!answer?.equal) {
        const at = answer?.firstDifferenceOffset ?? answer?.bytesCompared;
        return { status: 'mismatch', message: `Files changed since the report; the first mismatch is at byte ${at}. Rerun detection.` };
      }
    }
    return { status: 'verified', message: VERIFIED_TEXT };
  } catch (error) {
    return { status: 'error', message: errorToText(error) };
  }
}

/** The explanation under an empty report's title. */
export function emptyReportText(report: DuplicateReport): string {
  const parts = [`${plural(report.filesHashed, 'file was', 'files were')} hashed (${formatBytes(report.hashedBytes)} read).`];
  parts.push(report.status === 'complete' ? 'No two readable files matched.' : `Status: ${report.status}.`);
  if (report.skippedLargeFiles > 0) {
    parts.push(`${plural(report.skippedLargeFiles, 'file', 'files')} larger than ${formatBytes(SKIP_ABOVE_BYTES)} ${report.skippedLargeFiles === 1 ? 'was' : 'were'} skipped (${formatBytes(report.skippedLargeBytes)}).`);
  }
  if (report.errors?.length) parts.push(`${plural(report.errors.length, 'file read error was', 'file read errors were')} recorded.`);
  return parts.join(' ');
}

export function emptyReportTitle(status: string): string {
  if (status === 'cancelled') return 'Duplicate scan cancelled';
  if (status === 'partial' || status === 'error') return 'Duplicate scan incomplete';
  return 'No duplicates found';
}

export function DuplicatesScreen() {
  const { state, actions } = useApp();
  const dup = state.duplicates;
  const [minBytes, setMinBytes] = useState(MIB);
  const result = state.scan.result;
  const report = dup.report;
  const run = () => void actions.runDuplicateScan({ minBytes });

  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Duplicate finder</h1>
          <p className="subtitle">Size and SHA-256 content matching. No files are deleted.</p>
        </div>
      </header>
      {!result ? (
        <ScanFirst
          text="Duplicate detection runs on scan results: files are grouped by size, then hashed, then optionally verified byte-for-byte."
          canScan={state.drives.length > 0 && !state.scan.scanning}
          onScan={() => void actions.scanDrive()}
        />
      ) : (
        <>
          <section className="card filters">
            <label className="field">
              <span>Ignore files smaller than</span>
              <select className="input" value={minBytes} disabled={dup.loading} onChange={(e) => setMinBytes(Number(e.target.value))}>
                {MIN_SIZE_CHOICES.map(([label, bytes]) => <option key={bytes} value={bytes}>{label}</option>)}
              </select>
            </label>
            <button type="button" className="button primary" disabled={dup.loading} onClick={run}>
              {dup.loading && <Loader2 size={14} className="spin" aria-hidden />}
              {report ? 'Scan again' : 'Find duplicates'}
            </button>
            {dup.loading && dup.currentReportId && (
              <button type="button" className="button" disabled={dup.cancelling} onClick={() => void actions.cancelDuplicateScan()}>
                {dup.cancelling ? 'Cancelling…' : 'Cancel'}
              </button>
            )}
          </section>
          <Exclusions />
          {dup.loading ? (
            <RunProgress progress={dup.progress} />
          ) : dup.error ? (
            <section className="card error-panel" role="alert">
              <h2>Duplicate detection failed</h2>
              <p>{dup.error}</p>
              <button type="button" className="button" onClick={run}>Try again</button>
            </section>
          ) : !report ? (
            <section className="card empty-state">
              <strong>No duplicate scan yet</strong>
              <span>Varnolt groups by size first, hashes the survivors with SHA-256, and can verify byte-for-byte. Filenames are never used as evidence.</span>
            </section>
          ) : !report.groups?.length ? (
            <section className="card empty-state">
              <strong>{emptyReportTitle(report.status)}</strong>
              <span>{emptyReportText(report)}</span>
            </section>
          ) : (
            <ReportView report={report} />
          )}
        </>
      )}
    </div>
  );
}

function RunProgress({ progress }: { progress: DuplicateProgress | null }) {
  return (
    <section className="card" aria-label="Duplicate detection progress">
      <ProgressBar percent={progressFraction(progress) * 100} label="Duplicate detection progress" />
      <div className="small" data-testid="duplicate-progress">
        {progress?.phase ?? 'Starting'} · {plural(progress?.filesHashed ?? 0, 'file')} hashed · {formatBytes(progress?.bytesHashed ?? 0)} read · {plural(progress?.candidateGroups ?? 0, 'candidate group')}
      </div>
    </section>
  );
}

function Exclusions() {
  const { state, actions } = useApp();
  const { excludePaths, excludeLabels } = state.duplicates;
  if (!excludePaths.length) return null;
  return (
    <section className="card" aria-label="Excluded paths">
      <h3>Excluded paths</h3>
      <div className="chips">
        {excludePaths.map((path) => {
          const label = excludeLabels[path] ?? path;
          return (
            <span key={path} className="chip" title={label}>
              <span className="mono truncate">{label}</span>
              <button type="button" className="link" aria-label={`remove ${label}`} onClick={() => actions.removeDuplicateExclusion(path)}>remove</button>
            </span>
          );
        })}
      </div>
    </section>
  );
}

function ReportView({ report }: { report: DuplicateReport }) {
  const [expanded, setExpanded] = useState<string | null>(null);
  const skipped = report.skippedLargeFiles > 0;
  return (
    <>
      <section className="card">
        <dl className="stat-grid">
          <div><dt>Groups</dt><dd>{formatCount(report.totalGroups)}</dd></div>
          <div><dt>Duplicate copies</dt><dd>{formatCount(report.totalCopies)}</dd></div>
          <div className="emphasis"><dt>Reclaimable</dt><dd>{formatBytes(report.totalReclaimableBytes)}</dd></div>
          <div><dt>Algorithm</dt><dd>{(report.algorithm ?? '').toUpperCase()}</dd></div>
          <div><dt>Candidate groups</dt><dd>{formatCount(report.candidateGroups)}</dd></div>
          <div><dt>Hashed</dt><dd>{plural(report.filesHashed, 'file')} · {formatBytes(report.hashedBytes)}</dd></div>
          {report.status !== 'complete' && <div><dt>Status</dt><dd>{report.status}</dd></div>}
          {skipped && <div><dt>Skipped over {formatBytes(SKIP_ABOVE_BYTES)}</dt><dd>{plural(report.skippedLargeFiles, 'file')} · {formatBytes(report.skippedLargeBytes)}</dd></div>}
          {report.errors?.length > 0 && <div><dt>Read errors</dt><dd>{formatCount(report.errors.length)}</dd></div>}
        </dl>
      </section>
      {report.groups.map((group) => (
        <GroupCard
          key={group.groupId}
          group={group}
          expanded={expanded === group.groupId}
          onToggle={() => setExpanded((e) => (e === group.groupId ? null : group.groupId))}
        />
      ))}
    </>
  );
}

function GroupCard({ group, expanded, onToggle }: { group: DuplicateGroup; expanded: boolean; onToggle: () => void }) {
  const { actions, words } = useApp();
  const menu = useItemMenu();
  const [verify, setVerify] = useState<VerifyState>({ status: 'idle', message: '' });
  const verified = verify.status === 'verified';
  const runVerify = async () => {
    if (group.copies.length < 2) return;
    setVerify({ status: 'running', message: 'Verifying…' });
    const outcome = await verifyGroup(group, actions.verifyDuplicateFiles);
    if (outcome) setVerify(outcome);
  };
  const tone = verify.status === 'verified' ? 'ok-text' : verify.status === 'running' ? 'muted' : 'danger-text';
  const now = Date.now();
  return (
    <section className="card group-card" aria-label={`Duplicate group ${group.groupId}`}>
      <button type="button" className="group-head" aria-expanded={expanded} onClick={onToggle}>
        {expanded ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <span className={`badge ${verified ? 'tone-ok' : ''}`}>{verified ? 'byte-verified' : 'hash match'}</span>
        <span>{group.copies.length} copies · {formatBytes(group.sizeBytes)} each</span>
        <strong>{formatBytes(group.reclaimableBytes)} reclaimable</strong>
        <span className="push muted">{expanded ? 'Hide' : 'Details'}</span>
      </button>
      <div className="group-body">
        <div className="verify-line">
          <button type="button" className="button small" disabled={verify.status === 'running'} onClick={() => void runVerify()}>
            <ShieldCheck size={14} aria-hidden />
            {verify.status === 'running' ? 'Verifying…' : verified ? 'Verify again' : 'Verify bytes'}
          </button>
          {verify.message && verify.status !== 'running' && <span className={`small ${tone}`} role="status">{verify.message}</span>}
        </div>
        {expanded && (
          <table className="data-table">
            <thead>
              <tr><th>Path</th><th>Modified</th><th><span className="sr-only">Actions</span></th></tr>
            </thead>
            <tbody>
              {group.copies.map((copy) => (
                <tr
                  key={copy.path}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    menu.open(copy.path, e.clientX, e.clientY, 'file');
                  }}
                >
                  <td>
                    <div className="mono wrap">{displayPathOf(copy)}</div>
                    <div className="small muted">
                      {copy.name}
                      {copy.isSuggestedOriginal && ' · suggested original'}
                      {verified && ' · verified identical'}
                    </div>
                  </td>
                  <td title={formatDateTime(copy.modifiedAt)}>{formatRelativeTime(copy.modifiedAt, now)}</td>
                  <td className="right">
                    <button type="button" className="icon-button" aria-label={words('Reveal in File Explorer')} title={words('Reveal in File Explorer')} onClick={() => void actions.reveal(copy.path)}>
                      <FileSymlink size={14} />
                    </button>
                    <button type="button" className="icon-button" aria-label="Exclude this file" title="Exclude this file" onClick={() => actions.excludeDuplicatePath(copy.path, displayPathOf(copy))}>
                      <EyeOff size={14} />
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
}
