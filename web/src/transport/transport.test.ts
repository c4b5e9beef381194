import { afterEach, describe, expect, test, vi } from 'vitest';
import { createHttpTransport, takeSessionToken } from './transport';
import { errorToText, NOT_IMPLEMENTED_TEXT } from './errors';

function fakeFetch(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }));
}

describe('session token', () => {
  afterEach(() => {
    sessionStorage.clear();
    history.replaceState(null, '', '/');
  });

  test('is taken from the fragment, kept in sessionStorage and removed from the address', () => {
    history.replaceState(null, '', '/?x=1#token=abc123');
    expect(takeSessionToken()).toBe('abc123');
    expect(location.hash).toBe('');
    expect(location.search).toBe('?x=1');
    expect(sessionStorage.getItem('varnolt.token')).toBe('abc123');
    // A reload without the fragment still finds it.
    expect(takeSessionToken()).toBe('abc123');
  });

  test('is null when the page was not opened by the app', () => {
    expect(takeSessionToken()).toBeNull();
  });
});

describe('invoke over the bridge', () => {
  test('posts named arguments with the bearer token and parses the JSON answer', async () => {
    const fetch = fakeFetch(200, '"scan-1-2"');
    const t = createHttpTransport('tok', fetch as unknown as typeof globalThis.fetch);
    await expect(t.scanStart({ rootPath: '/tmp' })).resolves.toBe('scan-1-2');
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/invoke/scan_start');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer tok');
    expect(JSON.parse(init.body as string)).toEqual({ options: { rootPath: '/tmp' } });
  });

  test.each([
    ['renamePath', (t: ReturnType<typeof createHttpTransport>) => t.renamePath({ scanId: 's', path: '/a', newName: 'b' }), 'rename_path', { scanId: 's', path: '/a', newName: 'b' }],
    ['deletionHistoryList', (t: ReturnType<typeof createHttpTransport>) => t.deletionHistoryList(null, 50), 'deletion_history_list', { result: null, limit: 50 }],
    ['findEmptyFolders', (t: ReturnType<typeof createHttpTransport>) => t.findEmptyFolders({ scanId: 's' }), 'empty_folders_find', { query: { scanId: 's' } }],
    ['pickFolder', (t: ReturnType<typeof createHttpTransport>) => t.pickFolder(), 'pick_folder', {}],
    ['compareScans', (t: ReturnType<typeof createHttpTransport>) => t.compareScans('a', 'b'), 'compare_scans', { baselineScanId: 'a', currentScanId: 'b' }],
  ])('%s sends %s', async (_name, call, command, args) => {
    const fetch = fakeFetch(200, 'null');
    const t = createHttpTransport('tok', fetch as unknown as typeof globalThis.fetch);
    await expect(call(t)).resolves.toBeNull();
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(`/api/invoke/${command}`);
    expect(JSON.parse(init.body as string)).toEqual(args);
  });

  test('a 400 answer rejects with the core text unchanged', async () => {
    const text = 'Invalid argument: A scan is already running. Cancel it or wait for it to finish.';
    const t = createHttpTransport('tok', fakeFetch(400, JSON.stringify(text)) as unknown as typeof fetch);
    const error = await t.scanStart({ rootPath: '/' }).catch((e) => e);
    expect(errorToText(error)).toBe(text);
  });

  test.each([
    [401, '"Unauthorized"', /not authorised/],
    [500, 'boom', /HTTP status 500: boom/],
    [200, '{not json', /unreadable answer for app_version/],
  ])('status %s gives a clear text', async (status, body, pattern) => {
    const t = createHttpTransport('tok', fakeFetch(status, body) as unknown as typeof fetch);
    const error = await t.appVersion().catch((e) => e);
    expect(errorToText(error)).toMatch(pattern);
  });

  test('a network failure names the command', async () => {
    const fetch = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    const t = createHttpTransport('tok', fetch as unknown as typeof globalThis.fetch);
    expect(errorToText(await t.listDrives().catch((e) => e))).toMatch(/list_drives: Failed to fetch/);
  });

  test('placeholders reject with the not-implemented text', async () => {
    const t = createHttpTransport('tok', fakeFetch(200, 'null') as unknown as typeof fetch);
    expect(errorToText(await t.junkScan().catch((e) => e)).startsWith(NOT_IMPLEMENTED_TEXT)).toBe(true);
  });
});

test('events are read from one EventSource and unsubscribe stops delivery', () => {
  const instances: FakeSource[] = [];
  class FakeSource extends EventTarget {
    constructor(readonly url: string) {
      super();
      instances.push(this);
    }
  }
  vi.stubGlobal('EventSource', FakeSource);
  const t = createHttpTransport('a b', fakeFetch(200, 'null') as unknown as typeof fetch);
  const seen: unknown[] = [];
  const stop = t.onScanProgress((p) => seen.push(p));
  t.onDuplicateProgress(() => undefined);
  expect(instances).toHaveLength(1);
  expect(instances[0].url).toBe('/api/events?token=a%20b');
  const send = (data: string) => instances[0].dispatchEvent(new MessageEvent('scan://progress', { data }));
  send('{"scanId":"s1"}');
  send('garbage');
  stop();
  send('{"scanId":"s2"}');
  expect(seen).toEqual([{ scanId: 's1' }]);
  vi.unstubAllGlobals();
});

test('errorToText rule', () => {
  expect(errorToText(new Error('m'))).toBe('m');
  expect(errorToText('t')).toBe('t');
  expect(errorToText({ a: 1 })).toBe('{"a":1}');
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  expect(errorToText(cyclic)).toBe('Unknown error');
  expect(errorToText(undefined)).toBe('Unknown error');
  expect(errorToText(42, 'The operation could not be completed.')).toBe('The operation could not be completed.');
});
