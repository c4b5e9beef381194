// Counters the browser benchmark reads. They are only kept when the page defines
// window.__varnoltPerf beforehand, so normal use pays one property lookup.

interface PerfCounters {
  arcRenders: number;
  arcsDrawn: number;
  lastDrawAt: number;
}

export function perfCounters(): PerfCounters | undefined {
  return (globalThis as unknown as { __varnoltPerf?: PerfCounters }).__varnoltPerf;
}
