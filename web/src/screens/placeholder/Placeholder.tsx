import { Fragment } from 'react';
import { useApp } from '../../store/provider';
import { SECTIONS } from '../shell/Sidebar';

/** Routes whose screens are not built yet show their title and a short note. */
export function Placeholder() {
  const { state, actions } = useApp();
  const section = SECTIONS.find((s) => s.route === state.route);
  const title = section?.label ?? (state.route === 'privacy' ? 'Privacy' : state.route);
  return (
    <div className="workspace">
      <header className="workspace-header"><h1>{title}</h1></header>
      <section className="empty-state big">
        <strong>{title} is coming soon</strong>
        {state.route === 'privacy' && state.privacy ? (
          <dl className="facts">
            <dt>Data folder</dt><dd className="mono">{state.privacy.dataDir}</dd>
            <dt>Database</dt><dd className="mono">{state.privacy.databasePath}</dd>
            {state.privacy.localStorage.map((s) => (<Fragment key={s}><dt>Stored</dt><dd>{s}</dd></Fragment>))}
            <dt>Network activity</dt><dd>{state.privacy.networkActivity.length ? state.privacy.networkActivity.join(', ') : 'None'}</dd>
          </dl>
        ) : (
          <span>This screen is not part of this build yet. The analyze workspace and the home screen are available.</span>
        )}
        <button type="button" className="button" onClick={() => actions.navigate('home')}>Back to Home</button>
      </section>
    </div>
  );
}
