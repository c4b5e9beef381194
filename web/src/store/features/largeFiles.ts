// The large-file query over the finished scan.
import { errorToText } from '../../transport/errors';
import type { ActionContext } from './context';

export function largeFileActions({ getState, dispatch, transport }: ActionContext) {
  const runLargeFileQuery = async (patch: Record<string, unknown> = {}) => {
    const result = getState().scan.result;
    if (!result) return;
    // The scan id is always the finished scan's: a query kept from an earlier scan must not
    // carry that scan's id into a query of this one.
    const query = {
      minBytes: 0, sort: 'size-desc', limit: 250, offset: 0,
      ...(getState().largeFiles.query ?? {}), ...patch, scanId: result.scanId,
    };
    dispatch({ type: 'large-files-query', query });
    dispatch({ type: 'large-files-loading' });
    try {
      dispatch({ type: 'large-files-page', page: await transport().listLargeFiles(query) });
    } catch (error) {
      dispatch({ type: 'large-files-error', message: errorToText(error) });
    }
  };
  return { runLargeFileQuery };
}
