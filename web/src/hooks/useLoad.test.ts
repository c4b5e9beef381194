import { act, renderHook } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { useLoad, useRequest } from './useLoad';

afterEach(() => vi.useRealTimers());

/** Promises the test settles by hand, in any order, keyed by what was asked. */
function answers<T>() {
  const pending = new Map<string, { resolve: (v: T) => void; reject: (e: unknown) => void }>();
  const asked: string[] = [];
  const ask = (key: string) =>
    new Promise<T>((resolve, reject) => {
      asked.push(key);
      pending.set(key, { resolve, reject });
    });
  const settle = async (key: string, how: { value?: T; error?: unknown }) => {
    const p = pending.get(key)!;
    await act(async () => {
      if ('error' in how) p.reject(how.error);
      else p.resolve(how.value as T);
    });
  };
  return { ask, asked, settle };
}

test('an answer for inputs that changed meanwhile is dropped, in either order of arrival', async () => {
  for (const order of [['a', 'b'], ['b', 'a']]) {
    const a = answers<string>();
    const { result, rerender } = renderHook(({ key }) => useLoad(() => a.ask(key), [key]), { initialProps: { key: 'a' } });
    expect(result.current).toMatchObject({ data: undefined, loading: true, error: null });
    rerender({ key: 'b' });
    expect(a.asked).toEqual(['a', 'b']);
    for (const key of order) await a.settle(key, { value: `answer ${key}` });
    expect(result.current).toMatchObject({ data: 'answer b', loading: false, error: null });
  }
});

test('a change of the inputs clears the old data and error; a failure keeps the data shown and a later answer clears the error', async () => {
  const a = answers<string>();
  const { result, rerender } = renderHook(({ key }) => useLoad(() => a.ask(key), [key]), { initialProps: { key: '1' } });
  await a.settle('1', { value: 'one' });
  expect(result.current.data).toBe('one');

  // A reload keeps the data while it runs and after it fails.
  void act(() => void result.current.reload());
  expect(result.current).toMatchObject({ data: 'one', loading: true });
  await a.settle('1', { error: new Error('disk went away') });
  expect(result.current).toMatchObject({ data: 'one', loading: false, error: 'disk went away' });

  void act(() => void result.current.reload());
  await a.settle('1', { value: 'one again' });
  expect(result.current).toMatchObject({ data: 'one again', error: null });

  // New inputs: nothing of the old ones is shown, even when their answer fails.
  rerender({ key: '2' });
  expect(result.current).toMatchObject({ data: undefined, loading: true, error: null });
  await a.settle('2', { error: 'refused' });
  expect(result.current).toMatchObject({ data: undefined, loading: false, error: 'refused' });
});

test('reload asks again for the same inputs; errorText words the failure', async () => {
  const a = answers<number>();
  const { result } = renderHook(() => useLoad(() => a.ask('q'), [], { errorText: () => 'Could not ask.' }));
  await a.settle('q', { error: { code: 7 } });
  expect(result.current.error).toBe('Could not ask.');
  await act(async () => {
    const done = result.current.reload();
    await a.settle('q', { value: 3 });
    await done;
  });
  expect(a.asked).toEqual(['q', 'q']);
  expect(result.current).toMatchObject({ data: 3, error: null, loading: false });
});

test('nothing is sent while not ready; a null load asks nothing and keeps what is shown; a load that throws fails', async () => {
  const a = answers<string>();
  const { result, rerender } = renderHook(
    ({ ready, key }) => useLoad(() => (key ? a.ask(key) : null), [key], { ready }),
    { initialProps: { ready: false, key: 'x' as string | null } },
  );
  expect(a.asked).toEqual([]);
  expect(result.current.loading).toBe(true);
  rerender({ ready: true, key: 'x' });
  expect(a.asked).toEqual(['x']);
  // Nothing to ask for the new inputs: the question already asked still answers, and stays shown.
  rerender({ ready: true, key: null });
  await a.settle('x', { value: 'shown' });
  rerender({ ready: true, key: '' });
  expect(a.asked).toEqual(['x']);
  expect(result.current).toMatchObject({ data: 'shown', loading: false, error: null });

  const nothing = renderHook(() => useLoad<string>(() => null, []));
  expect(nothing.result.current).toMatchObject({ data: undefined, loading: false });

  const thrown = renderHook(() => useLoad<string>(() => { throw new Error('not started'); }, []));
  await act(async () => {});
  expect(thrown.result.current).toMatchObject({ loading: false, error: 'not started' });
});

test('with a delay the old answer is cleared at once and only inputs unchanged for the delay are asked', async () => {
  vi.useFakeTimers();
  const a = answers<string>();
  const { result, rerender } = renderHook(({ key, delayMs }) => useLoad(() => a.ask(key), [key], { delayMs }), {
    initialProps: { key: 'all', delayMs: 0 },
  });
  await a.settle('all', { value: 'every row' });
  rerender({ key: 'd', delayMs: 100 });
  expect(result.current).toMatchObject({ data: undefined, loading: true });
  rerender({ key: 'do', delayMs: 100 });
  act(() => vi.advanceTimersByTime(60));
  rerender({ key: 'doc', delayMs: 100 });
  act(() => vi.advanceTimersByTime(99));
  expect(a.asked).toEqual(['all']);
  act(() => vi.advanceTimersByTime(1));
  expect(a.asked).toEqual(['all', 'doc']);
});

test('useRequest sends only on run; set() and unmount drop the pending answer; keep shows the data while running', async () => {
  const a = answers<string[]>();
  const { result, rerender, unmount } = renderHook(({ key }) => useRequest<string[]>([key]), { initialProps: { key: 1 } });
  expect(result.current).toMatchObject({ data: undefined, loading: false });
  expect(a.asked).toEqual([]);

  void act(() => void result.current.run(() => a.ask('page1')));
  await a.settle('page1', { value: ['r1'] });
  void act(() => void result.current.run(() => a.ask('page2').then((more) => ['r1', ...more]), { keep: true }));
  expect(result.current).toMatchObject({ data: ['r1'], loading: true });
  act(() => result.current.set(['saved']));
  await a.settle('page2', { value: ['r2'] });
  expect(result.current).toMatchObject({ data: ['saved'], loading: false });
  // fail() shows a related failure over the data and drops what is pending too.
  void act(() => void result.current.run(() => a.ask('page3'), { keep: true }));
  act(() => result.current.fail(new Error('clear refused')));
  await a.settle('page3', { value: ['r3'] });
  expect(result.current).toMatchObject({ data: ['saved'], loading: false, error: 'clear refused' });

  // The inputs change: the state resets and an answer asked before is dropped.
  void act(() => void result.current.run(() => a.ask('old')));
  rerender({ key: 2 });
  await a.settle('old', { value: ['stale'] });
  expect(result.current).toMatchObject({ data: undefined, loading: false });

  void act(() => void result.current.run(() => a.ask('gone')));
  const seen = result.current;
  unmount();
  await a.settle('gone', { value: ['after unmount'] });
  expect(seen.data).toBeUndefined();
});
