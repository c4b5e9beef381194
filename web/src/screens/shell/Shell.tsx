// The frame around every screen: title bar, sidebar, the route's workspace, the details panel,
// the dialogs and the toast stack.
import { AlertTriangle } from 'lucide-react';
import { ToastStack } from '../../components/Toasts';
import { useApp } from '../../store/provider';
import { AnalyzeScreen } from '../analyze/AnalyzeScreen';
import { DeletionDialog } from '../analyze/DeletionDialog';
import { DetailsPanel } from '../analyze/DetailsPanel';
import { RenameDialog } from '../analyze/RenameDialog';
import { CleanupScreen } from '../cleanup/CleanupScreen';
import { DeletionHistoryScreen } from '../deletion-history/DeletionHistoryScreen';
import { DuplicatesScreen } from '../duplicates/DuplicatesScreen';
import { AnalysisScreen } from '../file-types/AnalysisScreen';
import { HistoryScreen } from '../history/HistoryScreen';
import { HomeScreen } from '../home/HomeScreen';
import { LargeFilesScreen } from '../large-files/LargeFilesScreen';
import { PrivacyScreen } from '../privacy/PrivacyScreen';
import { SettingsScreen } from '../settings/SettingsScreen';
import { SearchScreen } from '../super-search/SearchScreen';
import { Placeholder } from '../placeholder/Placeholder';
import { PathDialog } from './PathDialog';
import { useShortcuts } from './shortcuts';
import { Sidebar } from './Sidebar';

export function TitleBar() {
  const { state } = useApp();
  return (
    <header className="title-bar">
      <span className="title">Varnolt · Disk Space Analyzer</span>
      <span className="version" data-testid="app-version">{state.appVersion?.version ?? '0.1.0'}</span>
    </header>
  );
}

function Workspace() {
  const { state } = useApp();
  switch (state.route) {
    case 'home':
      return <HomeScreen />;
    case 'analyze':
      return <AnalyzeScreen />;
    case 'large-files':
      return <LargeFilesScreen />;
    case 'super-search':
      return <SearchScreen />;
    case 'duplicates':
      return <DuplicatesScreen />;
    case 'file-types':
    case 'old-unused':
      return <AnalysisScreen />;
    case 'cleanup':
      return <CleanupScreen />;
    case 'history':
      return <HistoryScreen />;
    case 'deletion-history':
      return <DeletionHistoryScreen />;
    case 'settings':
      return <SettingsScreen />;
    case 'privacy':
      return <PrivacyScreen />;
    default:
      return <Placeholder />;
  }
}

export function Shell() {
  const { state, actions } = useApp();
  useShortcuts();
  return (
    <div className="app">
      <TitleBar />
      <div className="app-body">
        <Sidebar />
        <main className="app-main">
          {state.drivesError && (
            <div className="alert" role="alert">
              <AlertTriangle size={16} aria-hidden />
              <div>
                <strong>Run inside the desktop app</strong>
                <p>{state.drivesError}</p>
              </div>
            </div>
          )}
          <Workspace />
        </main>
        <DetailsPanel />
      </div>
      {state.deletion.paths && <DeletionDialog />}
      {state.renameTarget && <RenameDialog />}
      {state.pathDialogOpen && <PathDialog />}
      <ToastStack toasts={state.toasts} onDismiss={actions.dismissToast} />
    </div>
  );
}
