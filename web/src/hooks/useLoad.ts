// The one data-loading pattern of the screens: a request's state (data, error, loading) tied to
// the inputs it was asked for. Invariants:
//  1. Only the newest request's answer is applied: one that arrives after a newer request
//     started, after the inputs of a useRequest changed, after set() or fail(), or after unmount
//     is dropped.
//  2. A new request clears the data and the error of the one before, unless it keeps them (a
//     next page, a reload).
//  3. A failure keeps the data already shown (a page already listed stays) and sets the error;
//     the next answer clears the error.
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { errorToText } from '../transport/errors';

export interface LoadState<T> {
  /** The newest answer; undefined before it arrives. */
  data: T | undefined;
  error: string | null;
  loading: boolean;
}

export interface Request<T> extends LoadState<T> {
  /**
   * Sends `load` now. Without `keep` the data shown so far is cleared while it runs; with it the
   * data stays (a next page is appended to the rows already listed).
   */
  run: (load: () => Promise<T>, options?: { keep?: boolean }) => Promise<void>;
  /** Replaces the data with an answer got elsewhere (a save's answer); a pending answer is dropped. */
  set: (data: T | undefined) => void;
  /** Shows a failure of a related action (clearing what was listed); the data stays. */
  fail: (error: unknown) => void;
}

export interface RequestOptions {
  /** The text shown for a failure; errorToText by default. */
  errorText?: (error: unknown) => string;
}

export interface LoadOptions extends RequestOptions {
  /** Waits this long after the inputs last changed before asking (typing in a search box). */
  delayMs?: number;
  /** While false nothing is sent and the load reads as pending; list what makes it true in deps. */
  ready?: boolean;
}

export interface Loaded<T> extends Request<T> {
  /** Asks again for the same inputs; the data shown stays until the answer replaces it. */
  reload: () => Promise<void>;
}

const IDLE = { data: undefined, error: null, loading: false };

function useRequestState<T>(options: RequestOptions, initialLoading: boolean) {
  const [state, setState] = useState<LoadState<T>>({ ...IDLE, loading: initialLoading });
  const generation = useRef(0);
  const inFlight = useRef(false);
  const errorText = useRef(options.errorText ?? errorToText);
  errorText.current = options.errorText ?? errorToText;

  /** Drops whatever is pending; the caller sets the state that replaces it. */
  const drop = useCallback(() => {
    generation.current += 1;
    inFlight.current = false;
  }, []);

  const run = useCallback(async (load: () => Promise<T>, runOptions: { keep?: boolean } = {}) => {
    const id = ++generation.current;
    inFlight.current = true;
    setState((s) => ({ data: runOptions.keep ? s.data : undefined, error: null, loading: true }));
    let answer: { data: T } | { error: unknown };
    try {
      answer = { data: await load() };
    } catch (error) {
      answer = { error };
    }
    if (generation.current !== id) return;
    inFlight.current = false;
    if ('data' in answer) setState({ data: answer.data, error: null, loading: false });
    else setState((s) => ({ data: s.data, error: errorText.current(answer.error), loading: false }));
  }, []);

  const set = useCallback((data: T | undefined) => {
    drop();
    setState({ ...IDLE, data });
  }, [drop]);

  const fail = useCallback((error: unknown) => {
    drop();
    setState((s) => ({ data: s.data, error: errorText.current(error), loading: false }));
  }, [drop]);

  /** Nothing is asked now: a pending request still answers; with none the state stops loading. */
  const idle = useCallback(() => {
    if (!inFlight.current) setState((s) => (s.loading ? { ...s, loading: false } : s));
  }, []);

  /** Shows the state of a request about to be sent (after a delay): nothing of the old one. */
  const restart = useCallback(() => {
    drop();
    setState({ ...IDLE, loading: true });
  }, [drop]);

  // Unmounting drops whatever is still pending.
  useEffect(() => drop, [drop]);

  return { state, setState, drop, run, set, fail, idle, restart };
}

/**
 * A request whose answer belongs to `deps`: when they change, the state is cleared and a pending
 * answer is dropped. Nothing is sent until run() is called (a search started by a button).
 */
export function useRequest<T>(deps: DependencyList, options: RequestOptions = {}): Request<T> {
  const { state, setState, drop, run, set, fail } = useRequestState<T>(options, false);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    drop();
    setState(IDLE);
    // The caller's inputs are the dependencies.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return { ...state, run, set, fail };
}

/**
 * Loads `load()` on mount and whenever `deps` change, with reload() for a "Try again". `load`
 * may return null when there is nothing to ask for these inputs: nothing is sent and what is
 * shown stays (two equal scans picked for a comparison keep the last comparison).
 */
export function useLoad<T>(load: () => Promise<T> | null, deps: DependencyList, options: LoadOptions = {}): Loaded<T> {
  const { delayMs = 0, ready = true, ...requestOptions } = options;
  const { state, run, set, fail, idle, restart } = useRequestState<T>(requestOptions, true);
  const latest = useRef(load);
  latest.current = load;

  const send = useCallback(
    (keep: boolean) => {
      let pending: Promise<T> | null;
      try {
        pending = latest.current();
      } catch (error) {
        // A load that throws before it returns a promise fails like one that rejects.
        pending = Promise.reject(error);
      }
      if (!pending) {
        idle();
        return Promise.resolve();
      }
      return run(() => pending, { keep });
    },
    [run, idle],
  );

  useEffect(() => {
    if (!ready) return;
    if (delayMs <= 0) {
      void send(false);
      return;
    }
    // The old inputs' answer is not shown while the new ones wait for the delay.
    restart();
    const timer = setTimeout(() => void send(false), delayMs);
    return () => clearTimeout(timer);
    // The caller's inputs (checked at its own call by the hooks lint), whether it is ready and
    // how long to wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, ready, delayMs, send, restart]);

  const reload = useCallback(() => (ready ? send(true) : Promise.resolve()), [ready, send]);
  return { ...state, run, set, fail, reload };
}
