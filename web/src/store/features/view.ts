// The workspace view: route, chart mode, focus, selection, sort, search, and the details of
// the selected item.
import { findNode, isOtherPath } from '../../format';
import type { SortDir, SortKey } from '../../transport/types';
import type { Route, VizMode } from '../state';
import type { ActionContext } from './context';

function uniquePaths(paths: string[]): string[] {
  return [...new Set(paths)];
}

export function viewActions({ getState, dispatch, transport, arg }: ActionContext) {
  const selectNode = (path: string | null) => dispatch({ type: 'viz-select', path });

  const selectDetails = async (path: string | null) => {
    if (!path) {
      dispatch({ type: 'details-path', path: null });
      return;
    }
    dispatch({ type: 'details-path', path });
    const node = findNode(getState().scan.result?.tree, path);
    if (isOtherPath(path) || node?.synthetic) return;
    dispatch({ type: 'details-loading' });
    try {
      const data = await transport().fileDetails(arg(path));
      if (getState().details.path === path) dispatch({ type: 'details-data', data });
    } catch {
      if (getState().details.path === path) dispatch({ type: 'details-error', message: 'Details are unavailable for this item.' });
    }
  };

  return {
    navigate: (route: Route) => dispatch({ type: 'route', route }),
    setViewMode: (mode: VizMode) => dispatch({ type: 'viz-mode', mode }),
    focusPath: (path: string | null) => dispatch({ type: 'viz-focus', path }),
    selectNode,
    /** Opens the analyze workspace listing `path`, with `path` selected (a crumb, a pinned folder). */
    showInWorkspace: (path: string) => {
      dispatch({ type: 'route', route: 'analyze' });
      dispatch({ type: 'viz-list-path', path });
      selectNode(path);
    },
    setSearch: (search: string) => dispatch({ type: 'viz-search', search }),
    setSelectedPaths: (paths: string[]) => dispatch({ type: 'viz-selection', paths: uniquePaths(paths) }),
    clearSelection: () => dispatch({ type: 'viz-selection', paths: [] }),
    setSort: (key: SortKey, dir?: SortDir) => {
      const viz = getState().viz;
      const next = dir ?? (viz.sort === key && viz.sortDir === 'desc' ? 'asc' : 'desc');
      dispatch({ type: 'viz-sort', sort: key, dir: next });
    },
    selectDetails,
    explainPath: async (scanId: string, path: string) => transport().explainPath(scanId, arg(path)),
  };
}
