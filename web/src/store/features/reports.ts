// The read-only reports over the finished scan: file types, old and unused files, and the
// empty folders offered for cleanup.
import { errorToText } from '../../transport/errors';
import type { Transport } from '../../transport/transport';
import type { Action } from '../reducer';
import type { ActionContext } from './context';

export function reportActions({ getState, dispatch, transport, needsScan }: ActionContext) {
  /** Asks one report of the finished scan into its store slot, which shows loading and failure. */
  const loadReport = async (
    slot: 'analysis' | 'cleanup',
    noScanDetail: string,
    ask: (t: Transport, scanId: string) => Promise<Action>,
  ) => {
    const scanId = needsScan(noScanDetail);
    if (!scanId) return;
    dispatch({ type: `${slot}-loading`, loading: true });
    try {
      dispatch(await ask(transport(), scanId));
    } catch (error) {
      dispatch({ type: `${slot}-error`, message: errorToText(error) });
    } finally {
      dispatch({ type: `${slot}-loading`, loading: false });
    }
  };

  return {
    loadFileTypes: () =>
      loadReport('analysis', 'The file-type breakdown works on scan results.', async (t, scanId) => ({
        type: 'analysis-file-types', report: await t.fileTypeBreakdown({ scanId }),
      })),
    loadOldUnused: () =>
      loadReport('analysis', 'The old-and-unused view works on scan results.', async (t, scanId) => {
        const { months, minSizeBytes } = getState().analysis;
        return { type: 'analysis-old-unused', report: await t.oldUnusedFind({ scanId, months, minSizeBytes }) };
      }),
    setOldUnusedWindow: (window: { months?: number; minSizeBytes?: number }) =>
      dispatch({ type: 'analysis-window', months: window.months, minSizeBytes: window.minSizeBytes }),
    scanEmptyFolders: () =>
      loadReport('cleanup', 'Empty-folder cleanup works on scan results.', async (t, scanId) => ({
        type: 'cleanup-empty', items: await t.findEmptyFolders({ scanId }),
      })),
    setEmptyFolderSelection: (paths: string[]) => dispatch({ type: 'cleanup-selection', paths }),
    clearCleanup: () => {
      dispatch({ type: 'cleanup-empty', items: [] });
      dispatch({ type: 'cleanup-error', message: null });
    },
  };
}
