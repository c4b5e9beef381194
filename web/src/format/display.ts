// Display functions shared by every screen: sizes, counts, durations, dates and the size-text
// parser. Pure and stateless apart from the id counter of makeId.

const DASH = '—';
const UNITS: Array<[string, number]> = [
  ['TB', 1024 ** 4],
  ['GB', 1024 ** 3],
  ['MB', 1024 ** 2],
  ['KB', 1024],
];

function isMissing(value: number | null | undefined): value is null | undefined {
  return value === null || value === undefined || !Number.isFinite(value);
}

function trimZeros(text: string): string {
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}

export function formatBytes(
  value: number | null | undefined,
  precision?: number,
  space = true,
  placeholder = DASH,
): string {
  if (isMissing(value)) return placeholder;
  if (value < 0) return '-' + formatBytes(-value, precision, space, placeholder);
  const gap = space ? ' ' : '';
  if (value === 0) return `0${gap}B`;
  if (value < 1024) return `${Math.round(value)}${gap}B`;
  const [unit, scale] = UNITS.find(([, s]) => value >= s) ?? UNITS[UNITS.length - 1];
  const scaled = value / scale;
  let text: string;
  if (precision !== undefined) {
    text = scaled.toFixed(precision);
  } else {
    const decimals = scaled >= 100 ? 0 : scaled >= 10 ? 1 : 2;
    text = trimZeros(scaled.toFixed(decimals));
  }
  return `${text}${gap}${unit}`;
}

/**
 * The whole byte count with thousands separators. `digits` (format/exact: the core's own digits
 * of a value above 2^53) is shown instead of the rounded number.
 */
export function formatExactBytes(value: number | null | undefined, digits?: string): string {
  if (isMissing(value)) return DASH;
  const text = digits ?? BigInt(Math.round(value)).toString();
  const sign = text.startsWith('-') ? '-' : '';
  return `${sign}${text.replace(/^-/, '').replace(/\B(?=(\d{3})+(?!\d))/g, ',')} B`;
}

/**
 * The hover text of a shown size: both sizes, so the one not shown is always at hand (a sparse
 * file reads "Logical size 7.92 TB · Size on disk 252 GB"). The size on disk is left out when
 * the scan could not read it.
 */
export function sizeTitle(logical: number | null | undefined, disk: number | null | undefined): string {
  const parts = [`Logical size ${formatBytes(logical)}`];
  if (!isMissing(disk)) parts.push(`Size on disk ${formatBytes(disk)}`);
  return parts.join(' · ');
}

export function formatCount(value: number | null | undefined): string {
  if (isMissing(value)) return DASH;
  if (value < 1000) return String(Math.round(value));
  if (value < 1e6) return `${(value / 1000).toFixed(value < 10000 ? 1 : 0)}K`;
  if (value < 1e9) return `${(value / 1e6).toFixed(1)}M`;
  return `${(value / 1e9).toFixed(1)}B`;
}

/** A count and its noun in English: "1 file", "2 files", "1.5K files" (formatCount). */
export function plural(count: number | null | undefined, singular: string, pluralWord = `${singular}s`): string {
  return `${formatCount(count)} ${count === 1 ? singular : pluralWord}`;
}

export function formatDuration(ms: number | null | undefined): string {
  if (isMissing(ms) || ms < 0) return DASH;
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, '0')}s`;
  const minutes = Math.floor(s / 60);
  return `${Math.floor(minutes / 60)}h ${String(minutes % 60).padStart(2, '0')}m`;
}

/**
 * Time left of a running scan, rounded as a person would say it: "a few seconds left" below
 * 10 s, "about 40 s left" (5 s steps) below a minute, "about 3 min left" below an hour, then
 * "about 1 h 20 min left". Null while unknown.
 */
export function formatTimeLeft(ms: number | null | undefined): string | null {
  if (isMissing(ms) || ms < 0) return null;
  const s = ms / 1000;
  if (s < 10) return 'a few seconds left';
  if (s < 57.5) return `about ${Math.round(s / 5) * 5} s left`;
  const minutes = Math.max(1, Math.round(s / 60));
  if (minutes < 60) return `about ${minutes} min left`;
  const rest = minutes % 60;
  return `about ${Math.floor(minutes / 60)} h${rest ? ` ${rest} min` : ''} left`;
}

/** What a scan's progress event says about time left: the estimate, "estimating…" while
 * it settles, "finishing…" while the index is built; null when the scan has no estimate or
 * the walk has not started or has ended. */
export function describeTimeLeft(progress: { phase: string; percent: number | null; etaMs: number | null }): string | null {
  if (progress.phase === 'aggregating' || progress.phase === 'finalizing') return 'finishing…';
  if (progress.percent == null || progress.phase !== 'walking') return null;
  return formatTimeLeft(progress.etaMs) ?? 'estimating…';
}

const dateTimeFormat = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: 'short',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  hour12: false,
});

/** What a date that the file system did not record reads as (a creation time without btime). */
export const NOT_RECORDED = 'Not recorded';

/**
 * A recorded time, or null: file systems without birth times answer 0 (the epoch), which is
 * "not recorded", never 01 Jan 1970.
 */
export function recordedTime(epochMs: number | null | undefined): number | null {
  return epochMs === null || epochMs === undefined || !Number.isFinite(epochMs) || epochMs <= 0 ? null : epochMs;
}

export function formatDateTime(epochMs: number | null | undefined, placeholder = DASH): string {
  if (isMissing(epochMs)) return placeholder;
  return dateTimeFormat.format(new Date(epochMs)).replace(',', '');
}

const relativeFormat = new Intl.RelativeTimeFormat('en', { numeric: 'auto' });

export function formatRelativeTime(epochMs: number | null | undefined, now: number = Date.now()): string {
  if (isMissing(epochMs)) return DASH;
  const s = Math.round((epochMs - now) / 1000);
  const magnitude = Math.abs(s);
  if (magnitude < 45) return 'just now';
  if (magnitude < 3600) return relativeFormat.format(Math.round(s / 60), 'minute');
  if (magnitude < 86400) return relativeFormat.format(Math.round(s / 3600), 'hour');
  if (magnitude < 2592000) return relativeFormat.format(Math.round(s / 86400), 'day');
  if (magnitude < 31536000) return relativeFormat.format(Math.round(s / 2592000), 'month');
  return relativeFormat.format(Math.round(s / 31536000), 'year');
}

export function formatPercent(fraction: number | null | undefined, decimals = 0): string {
  if (isMissing(fraction)) return DASH;
  return `${(fraction * 100).toFixed(decimals)}%`;
}

const SIZE_UNITS: Record<string, number> = {
  b: 1,
  kb: 1024, k: 1024, kib: 1024,
  mb: 1024 ** 2, m: 1024 ** 2, mib: 1024 ** 2,
  gb: 1024 ** 3, g: 1024 ** 3, gib: 1024 ** 3,
  tb: 1024 ** 4, t: 1024 ** 4, tib: 1024 ** 4,
};

/** Parses "1.5 GB", "750m", "2,5 gb" into bytes (powers of 1024); undefined when not a size. */
export function parseSizeText(text: string): number | undefined {
  const t = text.trim().toLowerCase();
  if (!t) return undefined;
  const match = /^(\d+(?:[.,]\d+)?)\s*([a-z]*)$/.exec(t);
  if (!match) return undefined;
  const unit = match[2] === '' ? 1 : SIZE_UNITS[match[2]];
  if (unit === undefined) return undefined;
  return Math.round(Number(match[1].replace(',', '.')) * unit);
}

let idCounter = 0;
export function makeId(prefix = 'id'): string {
  idCounter += 1;
  return `${prefix}-${Date.now().toString(36)}-${idCounter.toString(36)}`;
}
