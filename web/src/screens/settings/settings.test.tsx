import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, test } from 'vitest';
import { fakeTransport, fail } from '../../test/fakeTransport';
import { lastArgs, renderRoute } from '../../test/screens';
import { versionLine } from './SettingsScreen';

test('a theme choice is applied at once and saved; a refused save restores the old theme', async () => {
  const user = userEvent.setup();
  const t = fakeTransport({ settings_update: (a) => ({ theme: (a.patch as { theme: string }).theme, maxChildrenPerNode: 100, followLinks: false }) });
  renderRoute('settings', t);
  const group = await screen.findByRole('radiogroup', { name: 'Theme' });
  await waitFor(() => expect(within(group).getByRole('radio', { name: 'System' })).toBeChecked());
  await user.click(within(group).getByRole('radio', { name: 'Dark' }));
  expect(lastArgs(t, 'settings_update')).toEqual({ patch: { theme: 'dark' } });
  await waitFor(() => expect(document.documentElement).toHaveClass('dark'));
  expect(within(group).getByRole('radio', { name: 'Dark' })).toBeChecked();

  t.handlers.settings_update = () => fail('Database error: disk I/O error');
  await user.click(within(group).getByRole('radio', { name: 'Light' }));
  expect(await screen.findByText('Could not save settings')).toBeInTheDocument();
  expect(within(group).getByRole('radio', { name: 'Dark' })).toBeChecked();
  expect(document.documentElement).toHaveClass('dark');
  expect(screen.getByTestId('version-line')).toHaveTextContent('Version 0.1.0 · linux x86_64');
});

test('without settings the screen says so; the privacy link opens the privacy page', async () => {
  const user = userEvent.setup();
  renderRoute('settings', fakeTransport({ settings_get: () => fail('Database error: no database') }));
  expect(await screen.findByText('Settings are unavailable. Restart Varnolt and check that your application data directory is writable.')).toBeInTheDocument();
  await user.click(screen.getByRole('button', { name: 'Read the privacy details' }));
  expect(await screen.findByRole('heading', { name: 'Privacy' })).toBeInTheDocument();
});

test.each([
  [null, 'Version unknown'],
  [{ version: '1.2.3', platform: 'linux', arch: 'aarch64' }, 'Version 1.2.3 · linux aarch64'],
])('version line of %j', (version, text) => expect(versionLine(version)).toBe(text));

test('the snapshot setting is shown and saved', async () => {
  const t = fakeTransport({
    settings_get: () => ({ theme: 'system', maxChildrenPerNode: 100, followLinks: false, snapshotsEnabled: true, snapshotLimitMiB: 512 }),
    settings_update: (args) => ({ theme: 'system', maxChildrenPerNode: 100, followLinks: false, snapshotLimitMiB: 512,
      ...(args as { patch: object }).patch }),
  });
  renderRoute('settings', t);
  const box = await screen.findByRole('checkbox', { name: 'Keep a snapshot of each scan' });
  expect(box).toBeChecked();
  expect(screen.getByText(/at most 512 MB;/)).toBeInTheDocument();
  fireEvent.click(box);
  await waitFor(() => expect(lastArgs(t, 'settings_update')).toEqual({ patch: { snapshotsEnabled: false } }));
  await waitFor(() => expect(screen.getByRole('checkbox', { name: 'Keep a snapshot of each scan' })).not.toBeChecked());
});
