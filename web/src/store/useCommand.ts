// useLoad bound to the transport: until start-up has stored it the load reads as pending and
// nothing is sent; its arrival sends the command.
import { useRef, type DependencyList } from 'react';
import { useLoad, type Loaded, type LoadOptions } from '../hooks/useLoad';
import type { Transport } from '../transport/transport';
import { useApp } from './provider';

export function useCommand<T>(
  command: (transport: Transport) => Promise<T> | null,
  deps: DependencyList,
  options: Omit<LoadOptions, 'ready'> = {},
): Loaded<T> {
  const { transport } = useApp();
  const latest = useRef(command);
  latest.current = command;
  return useLoad(
    () => (transport ? latest.current(transport) : null),
    // The caller's deps are checked at its own call by the hooks lint.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [transport, ...deps],
    { ...options, ready: transport !== null },
  );
}
