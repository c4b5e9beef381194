// Details panel: what the selected item is, its size and dates, its largest children, and the
// item actions as buttons.
import { useState } from 'react';
import { Copy, MoreHorizontal, SquareTerminal } from 'lucide-react';
import {
  ancestorChain, categoryColor, categoryLabel, displayPathOf, formatBytes, formatCount, formatDateTime,
  formatDuration, formatExactBytes, formatRelativeTime, largestChildren, NOT_RECORDED, parentPath, recordedTime,
} from '../../format';
import { exactIntegerText } from '../../format/exact';
import { FileIcon } from '../../components/FileIcon';
import { useLoad } from '../../hooks/useLoad';
import { useApp } from '../../store/provider';
import type { FileDetails, ScanNode } from '../../transport/types';
import { buildItemActions, type ItemAction } from './itemActions';

const STATUS_TEXT: Record<string, string> = { complete: 'Complete', partial: 'Partial', cancelled: 'Cancelled', error: 'Failed' };
const RISK_TONE: Record<string, string> = { safe: 'ok', review: 'warn' };

function cloudBadge(status?: string | null): string | null {
  if (!status || status === 'none') return null;
  if (status === 'online-only') return 'Cloud: Online-only';
  if (status === 'pinned') return 'Cloud: Pinned';
  return 'Cloud: Local';
}

function cloudText(status?: string | null): string | null {
  if (!status || status === 'none') return null;
  if (status === 'online-only') return 'OneDrive / Cloud Files On-Demand (online only, 0 bytes local allocation)';
  if (status === 'pinned') return 'Cloud Placeholder (Pinned to device)';
  return 'Cloud Placeholder (Locally cached)';
}

/**
 * What the panel shows of an item: a node of the scan tree, or, for an item outside it (below
 * the tree's cut), the file_details answer mapped by detailsItem.
 */
type PanelItem = Pick<ScanNode, 'path' | 'name' | 'kind' | 'sizeBytes' | 'children' | 'synthetic' | 'accessDenied'> &
  Pick<
    FileDetails,
    | 'displayPath' | 'category' | 'extension' | 'diskSizeBytes' | 'fileCount' | 'folderCount' | 'modifiedAt' | 'createdAt'
    | 'isSymlink' | 'isJunction' | 'isCloudPlaceholder' | 'cloudStatus'
  >;

/** The panel's item for `key` from its file_details answer: no children listed, never an aggregate. */
function detailsItem(key: string, d: FileDetails): PanelItem {
  return {
    path: key,
    displayPath: d.displayPath || d.path,
    name: d.name,
    kind: d.kind,
    category: d.category,
    extension: d.extension,
    sizeBytes: d.sizeBytes,
    diskSizeBytes: d.diskSizeBytes,
    fileCount: d.fileCount,
    folderCount: d.folderCount,
    modifiedAt: d.modifiedAt,
    createdAt: d.createdAt,
    children: [],
    synthetic: false,
    accessDenied: !!d.accessDenied,
    isSymlink: d.isSymlink,
    isJunction: d.isJunction,
    isCloudPlaceholder: d.isCloudPlaceholder,
    cloudStatus: d.cloudStatus,
  };
}

export function DetailsPanel() {
  const { state, actions, words } = useApp();
  const result = state.scan.result;
  const selected = state.viz.selectedPath;
  const details = state.details;
  const node = selected ? ancestorChain(result?.tree, selected).at(-1) ?? null : null;
  const exactNode = node && node.path === selected ? node : null;
  const fromDetails = !exactNode && selected && details.path === selected && details.data ? detailsItem(selected, details.data) : null;
  const item: PanelItem | null = exactNode ?? fromDetails;

  if (!selected || !item) {
    return (
      <aside className="details-panel" aria-label="Details">
        <div className="empty-state">
          <strong>Nothing selected</strong>
          <span>Click a ring segment, a treemap block or a list row to inspect it here.</span>
        </div>
        {result && (
          <section className="card">
            <h3>Scan summary</h3>
            <dl className="facts">
              <dt>Analyzed</dt><dd>{formatBytes(result.totalBytes)}</dd>
              <dt>Files</dt><dd>{formatCount(result.fileCount)}</dd>
              <dt>Folders</dt><dd>{formatCount(result.folderCount)}</dd>
              <dt>Duration</dt><dd>{formatDuration(result.durationMs)}</dd>
              <dt>Status</dt><dd>{STATUS_TEXT[result.status] ?? result.status}</dd>
              {result.errors.length > 0 && (<><dt>Unreadable</dt><dd>{result.errors.length}</dd></>)}
            </dl>
          </section>
        )}
      </aside>
    );
  }

  const isRoot = !!result && item.path === result.rootPath;
  const chain = ancestorChain(result?.tree, item.path);
  const multi = state.viz.selectedPaths.length > 1 && state.viz.selectedPaths.includes(item.path);
  const itemActions = buildItemActions(
    {
      path: item.path, name: item.name, kind: item.kind, synthetic: item.synthetic, isRoot,
      pinned: state.pinnedLocations.some((p) => p.path === item.path),
      deletePaths: multi ? state.viz.selectedPaths : undefined,
    },
    actions,
    words,
  );
  // At the panel's 280 px the tools group and permanent deletion live behind "More…".
  const inline = itemActions.filter((a) => a.group !== 'tools' && a.id !== 'permanent');
  const more = itemActions.filter((a) => a.group === 'tools' || a.id === 'permanent');
  const groups = ['navigate', 'edit', 'danger'] as const;
  const d = details.path === item.path ? details.data : null;
  const scanTotal = Math.max(1, result?.totalBytes ?? 1);
  const parentText = d?.parentPathDisplay || d?.parentPath || parentPath(displayPathOf(item)) || (d ? 'Volume root' : '—');
  const cloud = item.cloudStatus ?? d?.cloudStatus ?? null;

  return (
    <aside className="details-panel" aria-label="Details">
      <section className="card identity">
        <div className="identity-title">
          <FileIcon name={item.name} extension={item.extension} kind={item.kind} category={item.category} isRoot={isRoot} size={18} />
          <h3 className="truncate" title={item.name}>{item.name}</h3>
        </div>
        <div className="badges">
          <span className="badge">{item.kind === 'folder' ? 'Folder' : 'File'}</span>
          <span className="badge"><i className="swatch" style={{ background: categoryColor(item.category) }} />{categoryLabel(item.category)}</span>
          {item.isJunction && <span className="badge">{words('Junction')}</span>}
          {item.isSymlink && <span className="badge">Symlink</span>}
          {(item.isCloudPlaceholder || cloudBadge(cloud)) && <span className="badge">{cloudBadge(cloud) ?? 'Cloud: Local'}</span>}
          {item.synthetic && <span className="badge">Aggregate</span>}
        </div>
        <nav className="details-crumbs" aria-label="Item location">
          {chain.map((c, i) =>
            i < chain.length - 1 ? (
              <button
                key={c.path}
                type="button"
                className="link"
                title={`Navigate to ${c.name}`}
                onClick={() => actions.showInWorkspace(c.path)}
              >
                {c.name}
              </button>
            ) : (
              <span key={c.path}>{c.name}</span>
            ),
          )}
        </nav>
        <div className="path-box mono" data-testid="details-path">{displayPathOf(item)}</div>
        <div className="action-groups">
          {groups.map((g) => (
            <div key={g} className="action-group">
              {inline.filter((a) => a.group === g).map((a) => <ActionButton key={a.id} action={a} />)}
              {g === 'danger' && (
                <MoreMenu actions={more} />
              )}
            </div>
          ))}
        </div>
      </section>
      {!item.synthetic && result ? <Explanation scanId={result.scanId} path={item.path} folder={item.kind === 'folder'} /> : <Unrecognised synthetic />}
      <section className="card">
        <h3>Size</h3>
        {details.loading && details.path === item.path ? (
          <div className="skeleton" aria-busy="true" />
        ) : details.error && details.path === item.path ? (
          <p className="muted">{details.error}</p>
        ) : (
          <dl className="facts">
            <dt>Logical size</dt><dd className="big">{formatBytes(item.sizeBytes)}</dd>
            {item.diskSizeBytes != null && (<><dt>Size on disk</dt><dd>{formatBytes(item.diskSizeBytes)}</dd></>)}
            <dt>Exact bytes</dt><dd className="num">{formatExactBytes(item.sizeBytes, exactIntegerText(item, 'sizeBytes'))}</dd>
            {item.sizeBytes > 0 && (<><dt>Share of scan</dt><dd>{((item.sizeBytes / scanTotal) * 100).toFixed(2)}%</dd></>)}
            {item.kind === 'folder' && (<><dt>Files inside</dt><dd>{formatCount(item.fileCount)}</dd><dt>Folders inside</dt><dd>{formatCount(item.folderCount)}</dd></>)}
          </dl>
        )}
      </section>
      <section className="card">
        <h3>Details</h3>
        <dl className="facts">
          <dt>Parent folder</dt><dd className="mono wrap">{parentText}</dd>
          <dt>Extension</dt><dd>{item.extension ? `.${item.extension}` : '—'}</dd>
          {(item.isJunction || item.isSymlink) && (<><dt>Link target</dt><dd>Not followed (safe: its target is neither entered nor counted twice)</dd></>)}
          {cloudText(cloud) && (<><dt>Cloud status</dt><dd>{cloudText(cloud)}</dd></>)}
          <dt>Modified</dt>
          <dd>{formatDateTime(item.modifiedAt)}{item.modifiedAt != null && <div className="muted">{formatRelativeTime(item.modifiedAt)}</div>}</dd>
          <dt>Created</dt><dd>{formatDateTime(recordedTime(item.createdAt), NOT_RECORDED)}</dd>
          {item.accessDenied && (<><dt>Access</dt><dd>Denied — contents were not read</dd></>)}
        </dl>
      </section>
      {item.children.length > 0 && (
        <section className="card">
          <h3>Largest inside</h3>
          <ul className="largest">
            {largestChildren(item, 6).map((c) => (
              <li key={c.path}>
                <button type="button" className="row-button" onClick={() => actions.selectNode(c.path)}>
                  <FileIcon name={c.name} extension={c.extension} kind={c.kind} category={c.category} />
                  <span className="truncate">{c.name}</span>
                  <span className="num">{formatBytes(c.sizeBytes)}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <p className="note">Every file action is checked again by Varnolt before it runs.</p>
    </aside>
  );
}

function MoreMenu({ actions }: { actions: ItemAction[] }) {
  const [open, setOpen] = useState(false);
  return (
    <span className="more-menu">
      <button type="button" className="button small" aria-expanded={open} aria-haspopup="menu" onClick={() => setOpen((o) => !o)}>
        <MoreHorizontal size={14} /> More…
      </button>
      {open && (
        <div className="item-menu inline" role="menu" aria-label="More actions" onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
          {actions.map((a) => {
            const Icon = a.icon;
            return (
              <button
                key={a.id}
                type="button"
                role="menuitem"
                className={`menu-item${a.group === 'danger' ? ' danger' : ''}`}
                aria-disabled={a.disabledReason ? true : undefined}
                title={a.disabledReason}
                onClick={() => {
                  if (a.disabledReason) return;
                  setOpen(false);
                  a.run();
                }}
              >
                <Icon size={14} aria-hidden />
                <span className="menu-label">{a.menuLabel ?? a.label}</span>
              </button>
            );
          })}
        </div>
      )}
    </span>
  );
}

function ActionButton({ action }: { action: ItemAction }) {
  const Icon = action.icon;
  const disabled = !!action.disabledReason;
  return (
    <button
      type="button"
      className={`button small${action.danger || action.group === 'danger' ? ' danger' : ''}`}
      disabled={disabled}
      title={action.disabledReason ?? (action.hint ? `${action.label} (${action.hint})` : action.label)}
      onClick={action.run}
    >
      <Icon size={14} aria-hidden />
      {action.label}
      {action.id === 'rename' && <kbd>F2</kbd>}
    </button>
  );
}

function Unrecognised({ synthetic, failed, hints }: { synthetic?: boolean; failed?: boolean; hints?: string[] }) {
  return (
    <section className="card">
      <h3>What is this?</h3>
      <strong>{failed ? 'Explanation unavailable' : 'Not recognised'}</strong>
      {synthetic ? (
        <p className="muted">Virtual items have no filesystem signature.</p>
      ) : failed ? (
        <p className="muted">Scan the folder again to refresh its metadata.</p>
      ) : (
        <>
          <p className="muted">No known signature matched. This does not mean the item is safe to delete.</p>
          {hints?.map((h) => <p key={h} className="hint">{h}</p>)}
        </>
      )}
    </section>
  );
}

/**
 * The owner's own way to shrink a recognised place: the command in a read-only field to copy
 * (Varnolt never runs it), a terminal in the folder when the item is one, and the note.
 */
function CleanupCommand({ command, note, path, folder }: { command?: string | null; note?: string | null; path: string; folder: boolean }) {
  const { actions, words } = useApp();
  if (!command && !note) return null;
  return (
    <div className="cleanup">
      {command && (
        <>
          <label className="muted" htmlFor="cleanup-command">To shrink it with its own tool, run:</label>
          <input id="cleanup-command" className="path-box mono" readOnly value={command} onFocus={(e) => e.currentTarget.select()} />
          <div className="action-group">
            <button type="button" className="button small" onClick={() => void actions.copyCommand(command)}>
              <Copy size={14} aria-hidden />
              Copy command
            </button>
            {folder && (
              <button type="button" className="button small" onClick={() => void actions.openTerminalHere(path)}>
                <SquareTerminal size={14} aria-hidden />
                {words('Open Command Prompt here')}
              </button>
            )}
          </div>
        </>
      )}
      {note && <p className="muted">{note}</p>}
      {command && <p className="note">Varnolt does not run this command; check it and run it yourself.</p>}
    </div>
  );
}

function Explanation({ scanId, path, folder }: { scanId: string; path: string; folder: boolean }) {
  const { actions } = useApp();
  const answer = useLoad(() => actions.explainPath(scanId, path), [actions, scanId, path]);

  if (answer.loading) {
    return (
      <section className="card">
        <h3>What is this?</h3>
        <div className="skeleton" aria-busy="true" />
      </section>
    );
  }
  const match = answer.data?.bestMatch;
  if (!match) return <Unrecognised failed={answer.error !== null} hints={answer.data?.hints} />;
  const notes = Array.isArray(match.notes) ? match.notes : match.notes ? [match.notes] : [];
  return (
    <section className="card">
      <h3>What is this?</h3>
      <strong>{match.name}</strong>
      <p>{match.description}</p>
      <div className="badges">
        <span className="badge">Regenerable: {match.regenerable}</span>
        <span className={`badge tone-${RISK_TONE[match.risk] ?? 'danger'}`}>Risk: {match.risk}</span>
      </div>
      {match.breaksIfDeleted && <p>If you delete it: {match.breaksIfDeleted}</p>}
      {notes.map((n) => <p key={n} className="muted">{n}</p>)}
      <CleanupCommand command={match.cleanupCommand} note={match.cleanupNote} path={path} folder={folder} />
      <p className="note">Based on scan metadata only. This is not permission to delete.</p>
    </section>
  );
}
