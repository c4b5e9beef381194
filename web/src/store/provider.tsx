// The store provider: holds the state, runs the start-up sequence, follows a running scan to
// its result, applies the theme, and hands components { state, actions, transport } via useApp.
import { createContext, useContext, useEffect, useMemo, useReducer, useRef, type ReactNode } from 'react';
import { wordsFor, type Words } from '../format/words';
import { errorToText } from '../transport/errors';
import { getTransport, type Transport } from '../transport/transport';
import type { Drive, ScanResult } from '../transport/types';
import { createActions, type Actions } from './actions';
import { reducer, type Action } from './reducer';
import { initialState, type AppState } from './state';

export interface AppContextValue {
  state: AppState;
  actions: Actions;
  transport: Transport | null;
  words: Words;
}

const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp must be used inside <AppStateProvider>.');
  return value;
}

export const SCAN_POLL_MS = 250;

export const NO_RESULT_TEXT = 'The scan produced no results.';

/** The reason of a scan that ended with status "error": its first recorded error. */
export function failedScanText(result: ScanResult): string {
  const first = result.errors?.[0];
  if (!first) return NO_RESULT_TEXT;
  return first.message.includes(first.path) ? first.message : `${first.path}: ${first.message}`;
}

const preferencesDetail = (words: Words) =>
  words(' Scanning and analysis remain available. Check free disk space and Local AppData write permissions, then restart Varnolt.');

function downloadText(fileName: string, text: string, type: string) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function downloadLink(fileName: string, url: string) {
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
}

export function AppStateProvider({
  children,
  transport: transportSource = getTransport,
  initial = initialState,
}: {
  children: ReactNode;
  /** Where the transport comes from; tests pass a fake. */
  transport?: () => Transport;
  initial?: AppState;
}) {
  const [state, rawDispatch] = useReducer(reducer, initial);
  const stateRef = useRef(state);
  stateRef.current = state;
  const transportRef = useRef<Transport | null>(null);
  const mountedRef = useRef(true);

  // Late answers after unmount are dropped here, in one place.
  const dispatch = useMemo(
    () => (action: Action) => {
      if (mountedRef.current) rawDispatch(action);
    },
    [],
  );

  const actions = useMemo(
    () =>
      createActions({
        getState: () => stateRef.current,
        dispatch,
        getTransport: () => transportRef.current,
        download: downloadText,
        downloadLink,
      }),
    [dispatch],
  );

  // Start-up.
  useEffect(() => {
    mountedRef.current = true;
    let alive = true;
    const unsubscribers: Array<() => void> = [];
    let transport: Transport;
    try {
      transport = transportSource();
    } catch (error) {
      dispatch({ type: 'drives-error', message: errorToText(error) });
      return () => {
        mountedRef.current = false;
      };
    }
    transportRef.current = transport;
    unsubscribers.push(transport.onScanProgress((progress) => dispatch({ type: 'scan-progress', progress })));
    unsubscribers.push(transport.onDuplicateProgress((progress) => dispatch({ type: 'duplicates-progress', progress })));

    const orElse = <T,>(p: Promise<T>, fallback: T) => p.catch(() => fallback);
    void (async () => {
      let settingsError: unknown = null;
      const [drives, settings, version, privacy, history, pins] = await Promise.all([
        orElse(transport.listDrives(), [] as Drive[]),
        transport.settingsGet().catch((error) => {
          settingsError = error;
          return null;
        }),
        orElse(transport.appVersion(), null),
        orElse(transport.privacyReport(), null),
        orElse(transport.scanList(), []),
        orElse(transport.listPinnedLocations(), []),
      ]);
      if (!alive) return;
      if (settingsError !== null) {
        // Shown once app_version has answered, so the sentence speaks of this system's folders.
        actions.toast({
          kind: 'warning',
          title: 'Local history and preferences are unavailable',
          detail: errorToText(settingsError) + preferencesDetail(wordsFor(version?.platform)),
          timeoutMs: 0,
        });
      }
      dispatch({ type: 'drives', drives: drives ?? [] });
      if (settings) dispatch({ type: 'settings', settings });
      if (version) dispatch({ type: 'app-version', version });
      if (privacy) dispatch({ type: 'privacy', report: privacy });
      dispatch({ type: 'scan-history', history: history ?? [] });
      dispatch({ type: 'pinned-locations', locations: pins ?? [] });
      const drive = (drives ?? []).find((d) => d.isSystemDrive) ?? drives?.[0];
      if (drive) {
        dispatch({ type: 'select-drive', driveId: drive.id });
        void actions.loadStorageBreakdown(drive.id);
      }
      dispatch({ type: 'ready', transport: transport.kind });
    })();

    return () => {
      alive = false;
      mountedRef.current = false;
      for (const stop of unsubscribers) stop();
      actions.dispose();
    };
  }, [transportSource, dispatch, actions]);

  // Scan completion: poll scan_get at once, then 250 ms after each answer (never two in flight).
  const { scanning, activeScanId } = state.scan;
  useEffect(() => {
    const transport = transportRef.current;
    if (!scanning || !activeScanId || !transport) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const result = await transport.scanGet(activeScanId);
        if (stopped) return;
        if (result) {
          // A scan that produced nothing (its root failed) is a failed scan: the earlier
          // result, if any, stays, and the failure shows with its reason.
          if (result.status === 'error') {
            dispatch({ type: 'scan-error', message: failedScanText(result) });
          } else if (result.status === 'cancelled') {
            // A cancelled scan has no result worth showing: the earlier one stays.
            const earlier = stateRef.current.scan.result;
            dispatch({ type: 'scan-cancelled' });
            actions.toast({
              kind: 'info',
              title: 'Scan cancelled',
              detail: earlier ? `Still showing the earlier scan of ${earlier.rootName}.` : 'Nothing was kept from the cancelled scan.',
            });
          } else {
            dispatch({ type: 'scan-result', result });
          }
          const history = await transport.scanList().catch(() => null);
          if (history) dispatch({ type: 'scan-history', history });
          return;
        }
        timer = setTimeout(poll, SCAN_POLL_MS);
      } catch (error) {
        if (!stopped) dispatch({ type: 'scan-error', message: errorToText(error) });
      }
    };
    void poll();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [scanning, activeScanId, dispatch, actions]);

  // Quick wins follow the shown result: a new scan, a deletion or a rename asks again.
  const shownResult = state.scan.result;
  useEffect(() => {
    const transport = transportRef.current;
    if (!shownResult || !transport) return;
    let stale = false;
    const scanId = shownResult.scanId;
    transport.quickWins(scanId).then(
      (report) => !stale && dispatch({ type: 'quick-wins', scanId, report, error: null }),
      (error) => !stale && dispatch({ type: 'quick-wins', scanId, report: null, error: errorToText(error) }),
    );
    return () => {
      stale = true;
    };
  }, [shownResult, dispatch]);

  // The details panel follows the selected item.
  const selectedPath = state.viz.selectedPath;
  useEffect(() => {
    if (stateRef.current.details.path !== selectedPath) void actions.selectDetails(selectedPath);
  }, [selectedPath, actions]);

  useTheme(state.settings?.theme ?? 'system');

  const words = useMemo(() => wordsFor(state.appVersion?.platform), [state.appVersion?.platform]);
  const value = useMemo(
    () => ({ state, actions, transport: transportRef.current, words }),
    [state, actions, words],
  );
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function applyTheme(dark: boolean, root: HTMLElement = document.documentElement) {
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
}

function useTheme(theme: 'system' | 'light' | 'dark') {
  useEffect(() => {
    const media = window.matchMedia('(prefers-color-scheme: dark)');
    const apply = () => applyTheme(theme === 'dark' || (theme === 'system' && media.matches));
    apply();
    if (theme !== 'system') return;
    media.addEventListener('change', apply);
    return () => media.removeEventListener('change', apply);
  }, [theme]);
}
