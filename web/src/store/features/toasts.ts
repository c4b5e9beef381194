// Toasts: pushed with an id and a timeout, dismissed by the user or when the timeout ends.
import { makeId } from '../../format';
import type { Action } from '../reducer';
import type { Toast, ToastInput } from '../state';

export function defaultToastTimeout(kind: Toast['kind']): number {
  return kind === 'error' ? 9000 : 5000;
}

export function toastActions(dispatch: (action: Action) => void) {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  const toast = (input: ToastInput): string => {
    const id = makeId('toast');
    const timeoutMs = input.timeoutMs ?? defaultToastTimeout(input.kind);
    dispatch({ type: 'toast-push', toast: { ...input, id, timeoutMs } });
    if (timeoutMs > 0) {
      timers.set(id, setTimeout(() => dismissToast(id), timeoutMs));
    }
    return id;
  };

  const dismissToast = (id: string) => {
    const timer = timers.get(id);
    if (timer) clearTimeout(timer);
    timers.delete(id);
    dispatch({ type: 'toast-dismiss', id });
  };

  return {
    toast,
    dismissToast,
    /** Ends pending toast timers; called when the provider unmounts. */
    dispose: () => {
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    },
  };
}
