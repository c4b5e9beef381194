// The duplicate search over the finished scan: start, follow to its report, cancel, verify a
// pair byte for byte, and the selection and exclusions of the report.
import { errorToText } from '../../transport/errors';
import type { ActionContext } from './context';

/** Files larger than this are left out of a duplicate search (their size is reported). */
export const SKIP_ABOVE_BYTES = 5 * 1024 ** 3;

const DUPLICATES_POLL_MS = 250;

export function duplicateActions({ getState, dispatch, transport, arg, toast, needsScan }: ActionContext) {
  const pollDuplicates = async (reportId: string) => {
    for (;;) {
      try {
        const report = await transport().duplicatesGet(reportId);
        if (report && report.status !== 'running') {
          dispatch({ type: 'duplicates-report', report });
          if (report.totalGroups === 0) {
            toast({ kind: 'info', title: 'No duplicates found', detail: 'Nothing matched at this size threshold.' });
          }
          return;
        }
      } catch (error) {
        dispatch({ type: 'duplicates-error', message: errorToText(error) });
        return;
      }
      await new Promise((r) => setTimeout(r, DUPLICATES_POLL_MS));
    }
  };

  return {
    runDuplicateScan: async (patch: Record<string, unknown> = {}) => {
      const scanId = needsScan('Duplicate detection works on scan results.');
      if (!scanId) return;
      const options = {
        scanId, minBytes: 1024, maxBytes: SKIP_ABOVE_BYTES, algorithm: 'sha256',
        ...(getState().duplicates.options ?? {}), ...patch,
        excludePaths: getState().duplicates.excludePaths,
      };
      dispatch({ type: 'duplicates-options', options });
      dispatch({ type: 'duplicates-loading' });
      try {
        const reportId = await transport().findDuplicates(options);
        dispatch({ type: 'duplicates-started', reportId });
        await pollDuplicates(reportId);
      } catch (error) {
        dispatch({ type: 'duplicates-error', message: errorToText(error) });
      }
    },
    cancelDuplicateScan: async () => {
      const { currentReportId, cancelling } = getState().duplicates;
      if (!currentReportId || cancelling) return;
      dispatch({ type: 'duplicates-cancelling' });
      try {
        await transport().cancelDuplicates(currentReportId);
      } catch (error) {
        dispatch({ type: 'duplicates-error', message: errorToText(error) });
      }
    },
    verifyDuplicateFiles: async (a: string, b: string) => transport().verifyDuplicates(arg(a), arg(b)),
    toggleDuplicatePath: (path: string) => dispatch({ type: 'duplicates-toggle-path', path }),
    clearDuplicateSelection: () => dispatch({ type: 'duplicates-clear-selection' }),
    excludeDuplicatePath: (path: string, label?: string) => dispatch({ type: 'duplicates-exclude-add', path, label }),
    removeDuplicateExclusion: (path: string) => dispatch({ type: 'duplicates-exclude-remove', path }),
  };
}
