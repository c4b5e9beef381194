// What every feature's actions share: the latest state, dispatch, the transport (or the
// starting-up failure), the item argument for a key, the platform's words and toasts. Actions
// read the state through getState() when they run, never a copy taken at creation, so late
// answers are compared with the current scan before they are applied.
import { wordsFor } from '../../format';
import { itemArgument } from '../../format/itemKeys';
import type { Words } from '../../format/words';
import type { Transport } from '../../transport/transport';
import type { Action } from '../reducer';
import type { AppState, ToastInput } from '../state';

export const STARTING_UP_TEXT = 'The backend is still starting up.';

export interface ActionDeps {
  getState: () => AppState;
  dispatch: (action: Action) => void;
  getTransport: () => Transport | null;
  clipboard?: () => Clipboard | undefined;
  /** Offers text as a file download; the page's download handling saves it. */
  download?: (fileName: string, text: string, type: string) => void;
  /** Saves what a same-origin link serves (a streamed export) as `fileName`. */
  downloadLink?: (fileName: string, url: string) => void;
}

export interface ActionContext {
  deps: ActionDeps;
  getState: () => AppState;
  dispatch: (action: Action) => void;
  /** The transport; throws the starting-up text before start-up stored it. */
  transport: () => Transport;
  /** What an item action sends for an item key: byte-exact references for lossy names. */
  arg: (path: string) => string;
  words: () => Words;
  toast: (input: ToastInput) => string;
  /** The finished scan's id, or null after an info toast that asks for a scan first. */
  needsScan: (detail: string) => string | null;
}

export function actionContext(deps: ActionDeps, toast: (input: ToastInput) => string): ActionContext {
  const { getState } = deps;
  return {
    deps,
    getState,
    dispatch: deps.dispatch,
    transport: () => {
      const t = deps.getTransport();
      if (!t) throw new Error(STARTING_UP_TEXT);
      return t;
    },
    arg: (path) => itemArgument(path, getState().scan.result?.tree),
    words: () => wordsFor(getState().appVersion?.platform),
    toast,
    needsScan: (detail) => {
      const scanId = getState().scan.result?.scanId ?? null;
      if (!scanId) toast({ kind: 'info', title: 'Scan a drive first', detail });
      return scanId;
    },
  };
}
