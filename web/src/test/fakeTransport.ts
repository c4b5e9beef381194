// An in-memory transport for component and store tests: each command answers from a handler
// table; unknown commands fail the way the core does.
import { vi } from 'vitest';
import { commandMethods, type Transport } from '../transport/transport';
import { CommandError } from '../transport/errors';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeTransport extends Transport {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
}

export function fakeTransport(handlers: Record<string, Handler> = {}): FakeTransport {
  const calls: FakeTransport['calls'] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const table: Record<string, Handler> = {
    list_drives: () => [],
    settings_get: () => ({ theme: 'system', maxChildrenPerNode: 100, followLinks: false }),
    app_version: () => ({ version: '0.1.0', identifier: 'com.quorvale.app', platform: 'linux', arch: 'x86_64' }),
    privacy_report: () => ({ localStorage: [], networkActivity: [], dataDir: '/d', databasePath: '/d/q.sqlite3' }),
    scan_list: () => [],
    pinned_locations_list: () => [],
    quick_wins: () => ({ wins: [], totalBytes: 0, totalDiskBytes: 0 }),
    ...handlers,
  };
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = table[command];
    if (!handler) throw new CommandError(`Command ${command} not found`, command);
    return handler(args);
  }) as unknown as <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
  const subscribe = (event: string, cb: (p: unknown) => void) => {
    const set = listeners.get(event) ?? new Set();
    set.add(cb);
    listeners.set(event, set);
    return () => set.delete(cb);
  };
  const t = commandMethods(invoke, subscribe, 'fake') as FakeTransport;
  t.calls = calls;
  t.handlers = table;
  t.emit = (event, payload) => listeners.get(event)?.forEach((cb) => cb(payload));
  return t;
}

/** Throws the core's error text, as a 400 answer would. */
export function fail(text: string): never {
  throw new CommandError(text, 'fake');
}
