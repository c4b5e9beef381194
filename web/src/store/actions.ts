// The action set handed to components, created once per provider: each feature's actions
// live in features/ and are wired here; the ones that follow up on another feature's state
// (a rename refreshes the view and the large-file list) are handed those actions.
import { actionContext, type ActionDeps } from './features/context';
import { deletionActions } from './features/deletion';
import { duplicateActions } from './features/duplicates';
import { itemActions } from './features/items';
import { largeFileActions } from './features/largeFiles';
import { preferenceActions } from './features/preferences';
import { reportActions } from './features/reports';
import { scanActions } from './features/scan';
import { searchActions } from './features/search';
import { toastActions } from './features/toasts';
import { viewActions } from './features/view';

export { STARTING_UP_TEXT, type ActionDeps } from './features/context';
export { deletionSummary, requestedKeys } from './features/deletion';
export { defaultToastTimeout } from './features/toasts';

export function createActions(deps: ActionDeps) {
  const toasts = toastActions(deps.dispatch);
  const ctx = actionContext(deps, toasts.toast);
  const view = viewActions(ctx);
  const largeFiles = largeFileActions(ctx);
  return {
    ...toasts,
    ...view,
    ...scanActions(ctx),
    ...largeFiles,
    ...itemActions(ctx, { ...view, ...largeFiles }),
    ...deletionActions(ctx, view.selectNode),
    ...duplicateActions(ctx),
    ...reportActions(ctx),
    ...preferenceActions(ctx),
    ...searchActions(ctx),
  };
}

export type Actions = ReturnType<typeof createActions>;
