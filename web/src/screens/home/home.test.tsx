import { screen, within } from '@testing-library/react';
import { expect, test } from 'vitest';
import { fakeTransport } from '../../test/fakeTransport';
import { renderApp } from '../../test/render';
import { breakdownSizeText } from './HomeScreen';

const MIB = 1024 ** 2;
const drives = [
  { id: '/', name: 'Root (/)', path: '/', kind: 'fixed', totalBytes: 1000 * MIB, usedBytes: 900 * MIB, freeBytes: 100 * MIB, fileSystem: 'ext4', isSystemDrive: true, isDisconnected: false },
];
const card = (id: string, name: string, status: string, sizeBytes: number | null, actionableExplanation: string) => ({
  id, name, category: 'cache', sizeBytes, itemCount: sizeBytes === null ? null : 3, status, path: null, description: `${name} description`,
  actionableExplanation, isSystemProtected: false,
});

test('the Linux cards show measured sizes, a floor for a spent budget, and how to reclaim the space', async () => {
  const t = fakeTransport({
    app_version: () => ({ version: '1.0.0', identifier: 'x', platform: 'linux', arch: 'x86_64' }),
    list_drives: () => drives,
    storage_breakdown: () => ({
      driveId: '/', drivePath: '/', measuredAt: 0, totalDriveBytes: 1000 * MIB, freeDriveBytes: 100 * MIB, notes: [],
      items: [
        card('systemd-journal', 'System Journal', 'measured', 5 * MIB, "Reclaim with 'sudo journalctl --vacuum-size=500M'."),
        card('package-caches', 'Package Caches', 'partial', 2 * MIB, "At least this much: measuring stopped after 2 seconds. Reclaim with 'sudo apt-get clean'."),
        card('container-storage', 'Container Storage', 'inaccessible', null, 'Access denied by file permissions (requires root).'),
      ],
    }),
  });
  renderApp(t);
  const journal = (await screen.findByText('System Journal')).closest('article')!;
  expect(within(journal).getByText('5 MB')).toBeInTheDocument();
  expect(within(journal).getByText(/sudo journalctl --vacuum-size=500M/)).toBeInTheDocument();
  const packages = screen.getByText('Package Caches').closest('article')!;
  expect(within(packages).getByText('at least 2 MB')).toBeInTheDocument();
  expect(within(packages).getByText('Still more to count')).toBeInTheDocument();
  const containers = screen.getByText('Container Storage').closest('article')!;
  expect(within(containers).getByText('Inaccessible without admin')).toBeInTheDocument();
  // A floor is never shown as a final figure.
  expect(breakdownSizeText({ sizeBytes: 0, status: 'partial' })).toBe('at least 0 B');
});
