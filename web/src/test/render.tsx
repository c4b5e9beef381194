// Renders the whole app over a fake transport, as the page runs it.
import { render } from '@testing-library/react';
import { App } from '../App';
import type { Transport } from '../transport/transport';

export function renderApp(transport: Transport | (() => Transport)) {
  const source = typeof transport === 'function' ? transport : () => transport;
  return render(<App transport={source} />);
}
