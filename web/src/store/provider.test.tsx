import { render, screen } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import { AppStateProvider, applyTheme, useApp } from './provider';
import { fakeTransport } from '../test/fakeTransport';

test('useApp outside the provider throws the fixed text', () => {
  const Probe = () => {
    useApp();
    return null;
  };
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => render(<Probe />)).toThrow('useApp must be used inside <AppStateProvider>.');
});

test('the theme setting toggles the dark class and the colour scheme', async () => {
  applyTheme(true);
  expect(document.documentElement.classList.contains('dark')).toBe(true);
  expect(document.documentElement.style.colorScheme).toBe('dark');
  const t = fakeTransport({ settings_get: () => ({ theme: 'light', maxChildrenPerNode: 100, followLinks: false }) });
  const Ready = () => <span>{useApp().state.ready ? 'ready' : 'starting'}</span>;
  render(
    <AppStateProvider transport={() => t}>
      <Ready />
    </AppStateProvider>,
  );
  expect(await screen.findByText('ready')).toBeInTheDocument();
  expect(document.documentElement.classList.contains('dark')).toBe(false);
  expect(document.documentElement.style.colorScheme).toBe('light');
  // Start-up asked for everything it needs in one go.
  expect(t.calls.map((c) => c.command).sort()).toEqual(['app_version', 'list_drives', 'pinned_locations_list', 'privacy_report', 'scan_list', 'settings_get']);
});
