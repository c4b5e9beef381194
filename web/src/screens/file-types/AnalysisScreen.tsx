// The analysis screen: two read-only tabs, file types (route file-types) and old and unused
// (route old-unused), each a report over the finished scan.
import { useApp } from '../../store/provider';
import { OldUnusedCard } from '../old-unused/OldUnusedCard';
import { FileTypesCard } from './FileTypesCard';
import '../../styles/reports.css';

const TABS = [
  { route: 'file-types', label: 'File types' },
  { route: 'old-unused', label: 'Old and unused' },
] as const;

export function AnalysisScreen() {
  const { state, actions } = useApp();
  const current = state.route === 'old-unused' ? 'old-unused' : 'file-types';
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = current === 'file-types' ? 'old-unused' : 'file-types';
    actions.navigate(next);
    requestAnimationFrame(() => document.getElementById(`tab-${next}`)?.focus());
  };
  return (
    <div className="workspace report">
      <header className="workspace-header">
        <div>
          <h1>Analysis</h1>
          <p className="subtitle">Read-only views of your scan results. Nothing here deletes anything.</p>
        </div>
      </header>
      <div className="tabs" role="tablist" aria-label="Analysis views" onKeyDown={onKeyDown}>
        {TABS.map((tab) => (
          <button
            key={tab.route}
            id={`tab-${tab.route}`}
            type="button"
            role="tab"
            aria-selected={current === tab.route}
            tabIndex={current === tab.route ? 0 : -1}
            onClick={() => actions.navigate(tab.route)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {state.analysis.error && <div className="report-error" role="alert">{state.analysis.error}</div>}
      <div role="tabpanel" aria-labelledby={`tab-${current}`}>
        {current === 'file-types' ? <FileTypesCard /> : <OldUnusedCard />}
      </div>
    </div>
  );
}
