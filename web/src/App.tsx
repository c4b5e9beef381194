import { StrictMode } from 'react';
import { AppStateProvider } from './store/provider';
import { ItemMenuProvider } from './screens/analyze/ItemMenu';
import { Shell } from './screens/shell/Shell';
import type { Transport } from './transport/transport';

export function App({ transport }: { transport?: () => Transport }) {
  return (
    <StrictMode>
      <AppStateProvider transport={transport}>
        <ItemMenuProvider>
          <Shell />
        </ItemMenuProvider>
      </AppStateProvider>
    </StrictMode>
  );
}
