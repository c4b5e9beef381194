import { describeTimeLeft } from '../format';
import type { ScanProgress } from '../transport/types';

/**
 * Percent done and time left of a running scan, shown under its progress bar ("42% · about
 * 40 s left"). A scan without an estimate (no complete earlier scan of the folder, not a whole
 * volume) shows nothing, or with `explain` a sentence saying why.
 */
export function ScanEstimate({ progress, explain = false }: { progress: Pick<ScanProgress, 'phase' | 'percent' | 'etaMs'>; explain?: boolean }) {
  const time = describeTimeLeft(progress);
  if (progress.percent == null) {
    if (time) return <div className="scan-estimate small">{time}</div>;
    return explain ? (
      <p className="muted small">No estimate of the time left: this folder has no complete earlier scan to compare with.</p>
    ) : null;
  }
  return (
    <div className="scan-estimate small" data-testid="scan-estimate">
      <strong className="num">{Math.floor(progress.percent)}%</strong>
      {time && <span> · {time}</span>}
    </div>
  );
}
