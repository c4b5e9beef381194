// Quick wins in the sidebar and on the home screen, and the dialog that lists exactly the
// folders (or files) a win totals. The wins come from the core (store slot quickWins).
import { useMemo, useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { categoryColor, displayPathOf, formatBytes, parentPath, plural, presentQuickWins, type QuickWin } from '../../format';
import { useApp } from '../../store/provider';

export function useQuickWins() {
  const { state, words } = useApp();
  const { quickWins, scan } = state;
  const current = scan.result !== null && quickWins.scanId === scan.result.scanId;
  const wins = useMemo(() => (current ? presentQuickWins(quickWins.report, words) : []), [current, quickWins.report, words]);
  return {
    wins,
    totalBytes: current ? quickWins.report?.totalBytes ?? 0 : 0,
    error: current ? quickWins.error : null,
    loading: scan.result !== null && !current,
  };
}

/** One win as a button: swatch, label, file count, size; pressing it opens its list. */
export function QuickWinButton({ win, onOpen, showFiles = true }: { win: QuickWin; onOpen: (id: string) => void; showFiles?: boolean }) {
  return (
    <button type="button" className="quick-win" title={win.hint} onClick={() => onOpen(win.id)}>
      <i className="swatch" style={{ background: categoryColor(win.category) }} />
      <span className="truncate">{win.label}</span>
      {showFiles && <span className="muted small">{plural(win.fileCount, 'file')}</span>}
      <span className="num">{formatBytes(win.sizeBytes)}</span>
    </button>
  );
}

/** The items of one win: every folder (or file) its total adds up, each opening in the workspace. */
export function QuickWinDialog({ win, onClose }: { win: QuickWin; onClose: () => void }) {
  const { actions } = useApp();
  const noun = win.id === 'large-media' ? 'file' : 'folder';
  const show = (path: string, kind: 'file' | 'folder') => {
    onClose();
    actions.navigate('analyze');
    if (kind === 'folder') {
      actions.focusPath(path);
    } else {
      actions.focusPath(parentPath(path) ?? path);
      actions.selectNode(path);
    }
  };
  return (
    <Dialog title={win.label} description={win.hint} onClose={onClose} labelledBy="quick-win-title">
      <p className="small" data-testid="quick-win-total">
        {formatBytes(win.sizeBytes)} in {plural(win.items.length, noun)} · {plural(win.fileCount, 'file')}
      </p>
      <ul className="quick-win-items" aria-label={`${win.label} items`}>
        {win.items.map((item) => (
          <li key={item.path}>
            <button type="button" className="quick-win-item" title={`Show ${item.name} in the workspace`} onClick={() => show(item.path, item.kind)}>
              <span className="mono small truncate">{displayPathOf(item)}</span>
              <span className="num">{formatBytes(item.sizeBytes)}</span>
              <span className="muted small">{item.evidence}</span>
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

/** The open-dialog state shared by a list of win buttons. */
export function useQuickWinDialog(wins: QuickWin[]) {
  const [openId, setOpenId] = useState<string | null>(null);
  const open = wins.find((w) => w.id === openId) ?? null;
  const dialog = open ? <QuickWinDialog win={open} onClose={() => setOpenId(null)} /> : null;
  return { openWin: setOpenId, dialog };
}
