import { describe, expect, test } from 'vitest';
import {
  describeTimeLeft, formatBytes, formatCount, formatDateTime, formatDuration, formatExactBytes, formatTimeLeft,
  formatPercent, formatRelativeTime, makeId, NOT_RECORDED, parseSizeText, plural, recordedTime, sizeTitle,
} from './display';
import { deletionTitle } from '../store/features/deletion';
import { exactIntegerText, keepExactIntegers } from './exact';

describe('formatBytes', () => {
  test.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '1.5 KB'], [-2048, '-2 KB'],
    [1048576, '1 MB'], [123456789, '118 MB'], [10.5 * 1024 ** 3, '10.5 GB'], [2 * 1024 ** 4, '2 TB'],
    [5000 * 1024 ** 4, '5000 TB'], [NaN, '—'], [null, '—'], [undefined, '—'],
  ])('%s gives %s', (value, text) => expect(formatBytes(value as number)).toBe(text));

  test('precision, space flag and placeholder', () => {
    expect(formatBytes(1536, 2)).toBe('1.50 KB');
    expect(formatBytes(1536, undefined, false)).toBe('1.5KB');
    expect(formatBytes(null, undefined, true, 'n/a')).toBe('n/a');
  });
});

test('counts read as English: one noun per count, plural otherwise, large counts shortened', () => {
  expect([plural(0, 'file'), plural(1, 'file'), plural(2, 'file'), plural(1500, 'file'), plural(1, 'entry', 'entries'), plural(3, 'entry', 'entries')])
    .toEqual(['0 files', '1 file', '2 files', '1.5K files', '1 entry', '3 entries']);
  expect([deletionTitle(1, 0), deletionTitle(3, 1), deletionTitle(0, 1), deletionTitle(0, 2)])
    .toEqual(['Deleted 1 item', 'Deleted 3 items, 1 failed', 'Could not delete 1 item', 'Could not delete 2 items']);
});

test('a time the file system did not record reads "Not recorded", never 01 Jan 1970', () => {
  for (const missing of [0, -1, null, undefined, NaN]) {
    expect(formatDateTime(recordedTime(missing), NOT_RECORDED)).toBe('Not recorded');
  }
  expect(formatDateTime(recordedTime(Date.UTC(2024, 2, 5, 14, 7)), NOT_RECORDED)).toMatch(/^05 Mar 2024 \d{2}:07$/);
  expect(formatDateTime(null)).toBe('—');
});

// A size shown in a list or headline carries the other size on hover: a sparse file's logical
// size is no longer the only figure the user can find.
test.each([
  [8 * 1024 ** 4, 252 * 1024 ** 3, 'Logical size 8 TB · Size on disk 252 GB'],
  [1536, 4096, 'Logical size 1.5 KB · Size on disk 4 KB'],
  [1536, null, 'Logical size 1.5 KB'],
  [0, 0, 'Logical size 0 B · Size on disk 0 B'],
])('sizeTitle %s / %s', (logical, disk, text) => expect(sizeTitle(logical, disk)).toBe(text));

test('formatExactBytes groups thousands', () => {
  expect(formatExactBytes(1234567)).toBe('1,234,567 B');
  expect(formatExactBytes(12)).toBe('12 B');
});

test.each([
  [999, '999'], [1500, '1.5K'], [9999, '10.0K'], [10000, '10K'], [2_500_000, '2.5M'], [3e9, '3.0B'], [Infinity, '—'],
])('formatCount %s', (v, t) => expect(formatCount(v)).toBe(t));

test.each([
  [-1, '—'], [null, '—'], [0, '0ms'], [14, '14ms'], [999, '999ms'], [1000, '1s'], [59499, '59s'], [59500, '1m 00s'], [125000, '2m 05s'], [3900000, '1h 05m'],
])('formatDuration %s', (v, t) => expect(formatDuration(v)).toBe(t));

test.each([
  [null, null], [undefined, null], [-5, null], [NaN, null], [0, 'a few seconds left'], [9_999, 'a few seconds left'],
  [10_000, 'about 10 s left'], [38_000, 'about 40 s left'], [57_400, 'about 55 s left'], [57_500, 'about 1 min left'],
  [150_000, 'about 3 min left'], [3_569_000, 'about 59 min left'], [3_571_000, 'about 1 h left'], [4_800_000, 'about 1 h 20 min left'],
  [90_000_000, 'about 25 h left'],
])('formatTimeLeft %s', (v, t) => expect(formatTimeLeft(v)).toBe(t));

test('describeTimeLeft: an estimate, estimating while it settles, finishing during the build, nothing without one', () => {
  expect(describeTimeLeft({ phase: 'walking', percent: 42, etaMs: 40_000 })).toBe('about 40 s left');
  expect(describeTimeLeft({ phase: 'walking', percent: 1, etaMs: null })).toBe('estimating…');
  expect(describeTimeLeft({ phase: 'walking', percent: null, etaMs: null })).toBeNull();
  expect(describeTimeLeft({ phase: 'aggregating', percent: 99, etaMs: null })).toBe('finishing…');
  expect(describeTimeLeft({ phase: 'done', percent: 100, etaMs: 0 })).toBeNull();
  expect(describeTimeLeft({ phase: 'preparing', percent: 0, etaMs: null })).toBeNull();
});

test('formatDateTime is a British date without the comma', () => {
  const local = new Date(2024, 2, 5, 14, 7).getTime();
  expect(formatDateTime(local)).toBe('05 Mar 2024 14:07');
});

test('formatRelativeTime thresholds', () => {
  const now = 1_700_000_000_000;
  expect(formatRelativeTime(now - 44_000, now)).toBe('just now');
  expect(formatRelativeTime(now - 5 * 60_000, now)).toBe('5 minutes ago');
  expect(formatRelativeTime(now - 86_400_000, now)).toBe('yesterday');
  expect(formatRelativeTime(now - 3 * 86_400_000, now)).toBe('3 days ago');
  expect(formatRelativeTime(now - 2592000_000, now)).toBe('last month');
  expect(formatRelativeTime(now + 2 * 31536000_000, now)).toBe('in 2 years');
});

// Every list shows an age through this one formatter (the exact date is the hover text), so
// a file about 116 months old reads "10 years ago" everywhere, never "116.1 mo" or a date.
const NOW = Date.UTC(2026, 0, 1);
const DAY = 86_400_000;
test.each([
  ['missing', null, '—'], ['44 s', NOW - 44_000, 'just now'], ['130 min', NOW - 130 * 60_000, '2 hours ago'],
  ['45 days', NOW - 45 * DAY, 'last month'], ['400 days', NOW - 400 * DAY, 'last year'],
  ['116.1 months', NOW - 116.1 * 30.44 * DAY, '10 years ago'], ['the epoch', 0, '56 years ago'],
])('formatRelativeTime %s ago', (_, at, text) => expect(formatRelativeTime(at, NOW)).toBe(text));

test('formatPercent', () => {
  expect(formatPercent(0.1234, 1)).toBe('12.3%');
  expect(formatPercent(0.5)).toBe('50%');
});

test.each([
  ['1.5 GB', 1610612736], ['750m', 786432000], ['2,5 gb', 2684354560], ['  42 ', 42], ['1kib', 1024],
  ['', undefined], ['5 PB', undefined], ['-1', undefined], ['abc', undefined],
])('parseSizeText %j', (text, bytes) => expect(parseSizeText(text)).toBe(bytes));

test('makeId has prefix, time and counter in base 36', () => {
  const a = makeId('toast');
  const b = makeId();
  expect(a).toMatch(/^toast-[0-9a-z]+-[0-9a-z]+$/);
  expect(b.startsWith('id-')).toBe(true);
  expect(a).not.toBe(b);
});

test('sizes above 2^53 bytes are shown with the digits the core sent, not rounded', () => {
  const big = '9007199254740993'; // 2^53 + 1: as a number it reads ...992
  const holder = { sizeBytes: Number(big) };
  keepExactIntegers.call(holder, 'sizeBytes', holder.sizeBytes, { source: big });
  keepExactIntegers.call(holder, 'other', 12, { source: '12' });
  expect(exactIntegerText(holder, 'sizeBytes')).toBe(big);
  expect(exactIntegerText(holder, 'other')).toBeUndefined();
  expect(formatExactBytes(holder.sizeBytes)).toBe('9,007,199,254,740,992 B');
  expect(formatExactBytes(holder.sizeBytes, exactIntegerText(holder, 'sizeBytes'))).toBe('9,007,199,254,740,993 B');
  expect(formatExactBytes(2 ** 60)).toBe('1,152,921,504,606,846,976 B');
  expect(formatBytes(holder.sizeBytes)).toBe('8192 TB');
  // An engine without the source argument keeps the plain number.
  const plain = { sizeBytes: 2 ** 60 };
  keepExactIntegers.call(plain, 'sizeBytes', plain.sizeBytes);
  expect(exactIntegerText(plain, 'sizeBytes')).toBeUndefined();
});
