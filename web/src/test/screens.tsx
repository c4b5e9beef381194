// Renders the shell on one route with a chosen starting state (for example a finished scan),
// over a fake transport, so a report screen can be tested without walking through a scan.
import { StrictMode } from 'react';
import { configure, render } from '@testing-library/react';
import { ItemMenuProvider } from '../screens/analyze/ItemMenu';
import { Shell } from '../screens/shell/Shell';
import { AppStateProvider } from '../store/provider';
import { initialState, type AppState, type Route } from '../store/state';
import type { ScanNode, ScanResult } from '../transport/types';
import type { FakeTransport } from './fakeTransport';
import { file, folder } from './nodes';

// Start-up asks six commands before a screen's own; on a busy machine that can pass a second.
configure({ asyncUtilTimeout: 5000 });

export function finishedScan(tree: ScanNode = folder('/data', [file('/data/a.bin', 10)]), extra: Partial<ScanResult> = {}): ScanResult {
  return {
    scanId: 'scan-1', rootPath: tree.path, rootName: tree.name, startedAt: 1, finishedAt: 2, status: 'complete', tree,
    totalBytes: tree.sizeBytes, diskTotalBytes: null, fileCount: tree.fileCount, folderCount: tree.folderCount, errors: [],
    truncated: false, prunedNodes: 0, durationMs: 1, expectedBytes: null, ...extra,
  };
}

export function renderRoute(route: Route, transport: FakeTransport, patch: Partial<AppState> = {}) {
  const initial: AppState = { ...initialState, route, ...patch };
  return render(
    <StrictMode>
      <AppStateProvider transport={() => transport} initial={initial}>
        <ItemMenuProvider>
          <Shell />
        </ItemMenuProvider>
      </AppStateProvider>
    </StrictMode>,
  );
}

/** The `args` of the last call of a command, or undefined. */
export function lastArgs(t: FakeTransport, command: string): Record<string, unknown> | undefined {
  return t.calls.filter((c) => c.command === command).at(-1)?.args;
}

export function callCount(t: FakeTransport, command: string): number {
  return t.calls.filter((c) => c.command === command).length;
}
