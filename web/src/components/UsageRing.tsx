/** Ring colour by use: above 90 % danger red, above 75 % warning amber, else ink. */
export function usageColor(fraction: number): string {
  if (fraction > 0.9) return '#b4462f';
  if (fraction > 0.75) return '#a97a20';
  return '#24211d';
}

export function UsageRing({
  used, total, size, stroke, label, sub,
}: { used: number; total: number; size: number; stroke: number; label: string; sub?: string }) {
  const fraction = total > 0 ? Math.min(1, Math.max(0, used / total)) : 0;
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
        <span className="usage-ring-percent">{Math.round(fraction * 100)}%</span>
        {sub && <span className="usage-ring-sub">{sub}</span>}
      </div>
    </div>
  );
}
