// Settings: the theme choice (applied at once) and the version line.
import { formatBytes } from '../../format';
import { useApp } from '../../store/provider';
import type { AppSettings } from '../../transport/types';
import '../../styles/reports.css';

export const THEMES: Array<[AppSettings['theme'], string]> = [['system', 'System'], ['light', 'Light'], ['dark', 'Dark']];

export function versionLine(version: { version?: string; platform?: string; arch?: string } | null): string {
  const head = `Version ${version?.version || 'unknown'}`;
  return version ? `${head} · ${version.platform} ${version.arch}` : head;
}

export function SettingsScreen() {
  const { state, actions } = useApp();
  const settings = state.settings;
  return (
    <div className="workspace report">
      <header className="workspace-header"><h1>Settings</h1></header>
      {!settings ? (
        <section className="card empty-state">
          <span>Settings are unavailable. Restart Varnolt and check that your application data directory is writable.</span>
        </section>
      ) : (
        <section className="card report-card" aria-label="Appearance and scanning">
          <h2>Appearance and scanning</h2>
          <div className="field" role="radiogroup" aria-label="Theme">
            <span className="field-label">Theme</span>
            <div className="segmented theme-choice">
              {THEMES.map(([value, label]) => (
                <button
                  key={value}
                  type="button"
                  role="radio"
                  aria-checked={settings.theme === value}
                  className={settings.theme === value ? 'active' : ''}
                  onClick={() => settings.theme !== value && void actions.updateSettings({ theme: value })}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
          {settings.snapshotsEnabled !== undefined && (
            <div className="field">
              <label className="field-label">
                <input
                  type="checkbox"
                  checked={settings.snapshotsEnabled}
                  onChange={(e) => void actions.updateSettings({ snapshotsEnabled: e.target.checked })}
                />{' '}
                Keep a snapshot of each scan
              </label>
              <span className="muted small">
                Lets you reopen past scans and see what grew since then. Snapshots use at most {formatBytes((settings.snapshotLimitMiB ?? 2048) * 1024 * 1024)}; the oldest go first.
              </span>
            </div>
          )}
        </section>
      )}
      <p>
        <button type="button" className="link" onClick={() => actions.navigate('privacy')}>Read the privacy details</button>
      </p>
      <footer className="settings-footer small" data-testid="version-line">{versionLine(state.appVersion)}</footer>
    </div>
  );
}
