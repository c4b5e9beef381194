/** Determinate bar from a 0–100 percentage, or an indeterminate sliding bar when it is null. */
export function ProgressBar({ percent, label }: { percent: number | null | undefined; label: string }) {
  const known = typeof percent === 'number' && Number.isFinite(percent);
  return (
    <div
      className="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? Math.round(percent) : undefined}
    >
      <div className={known ? 'progress-fill' : 'progress-fill indeterminate'} style={known ? { width: `${Math.min(100, Math.max(0, percent))}%` } : undefined} />
    </div>
  );
}
