import type { ReactNode } from 'react';

/** Floating box beside the pointer that flips left or up near the view's edges. */
export function tooltipPosition(x: number, y: number, viewWidth: number, viewHeight: number) {
  const left = x + 276 > viewWidth ? Math.max(8, x - 272) : x + 12;
  const top = y + 108 > viewHeight ? Math.max(8, y - 108) : y + 12;
  return { left, top };
}

export function Tooltip({ x, y, width, height, children }: { x: number; y: number; width: number; height: number; children: ReactNode }) {
  const pos = tooltipPosition(x, y, width, height);
  return (
    <div className="viz-tooltip" role="tooltip" style={{ left: pos.left, top: pos.top, width: 260 }}>
      {children}
    </div>
  );
}
