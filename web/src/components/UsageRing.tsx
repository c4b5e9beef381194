/** Ring colour by use: above 90 % danger red, above 75 % warning amber, else ink. */
export function usageColor(fraction: number): string {
  if (fraction > 0.9) return '#b4462f';
  if (fraction > 0.75) return '#a97a20';
  return '#24211d';
}

/** A drive's space is known when its probe answered: a disconnected drive or a capacity of 0 says nothing. */
export function spaceKnown(d: { totalBytes: number; isDisconnected: boolean; spaceLastKnown?: boolean }): boolean {
  return d.totalBytes > 0 && (!d.isDisconnected || d.spaceLastKnown === true);
}

/** Keeps the last known space of a drive whose newest probe answered nothing (a time-out under load). */
export function withLastKnownSpace<T extends { id: string; totalBytes: number; usedBytes: number; freeBytes: number; isDisconnected: boolean; spaceLastKnown?: boolean }>(
  next: T[], previous: T[],
): T[] {
  return next.map((d) => {
    if (spaceKnown(d)) return d;
    const old = previous.find((p) => p.id === d.id && spaceKnown(p));
    return old ? { ...d, totalBytes: old.totalBytes, usedBytes: old.usedBytes, freeBytes: old.freeBytes, spaceLastKnown: true } : d;
  });
}

/** Ring of a drive's use; with `known` false the arc stays empty and the centre reads "?". */
export function UsageRing({
  used, total, size, stroke, label, sub, known = true,
}: { used: number; total: number; size: number; stroke: number; label: string; sub?: string; known?: boolean }) {
  const fraction = known && total > 0 ? Math.min(1, Math.max(0, used / total)) : 0;
  const r = (size - stroke) / 2;
  const c = 2 * Math.PI * r;
  return (
    <div className="usage-ring" style={{ width: size, height: size }} role="img" aria-label={`${label} usage`}>
      <svg width={size} height={size}>
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--surface-sunken)" strokeWidth={stroke} />
        <circle
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          stroke={usageColor(fraction)}
          strokeWidth={stroke}
          strokeLinecap="round"
          strokeDasharray={`${fraction * c} ${c}`}
          transform={`rotate(-90 ${size / 2} ${size / 2})`}
          className="usage-ring-arc"
          data-testid="usage-arc"
        />
      </svg>
      <div className="usage-ring-centre">
        <span className="usage-ring-percent">{known ? `${Math.round(fraction * 100)}%` : '?'}</span>
        {sub && <span className="usage-ring-sub">{sub}</span>}
      </div>
    </div>
  );
}
