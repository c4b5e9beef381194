import { useRef, useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { useApp } from '../../store/provider';

/** The part of a file name kept on rename: the text from the last "." when a "." follows the first character. */
export function splitExtension(name: string, kind: 'file' | 'folder'): { stem: string; extension: string } {
  const dot = name.lastIndexOf('.');
  if (kind !== 'file' || dot <= 0) return { stem: name, extension: '' };
  return { stem: name.slice(0, dot), extension: name.slice(dot) };
}

export function RenameDialog() {
  const { state, actions } = useApp();
  const target = state.renameTarget!;
  const { stem, extension } = splitExtension(target.name, target.kind);
  const [value, setValue] = useState(stem);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const submit = async () => {
    if (running.current || !value.trim()) return;
    running.current = true;
    setBusy(true);
    try {
      await actions.rename(target.scanId, target.path, value + extension);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <Dialog
      title="Rename"
      description={extension ? `The ${extension} extension will be preserved.` : 'Enter a new name for this item.'}
      onClose={actions.cancelRename}
      initialFocus="input"
      footer={
        <>
          <span className="muted">{busy ? 'Renaming…' : 'Enter confirms. Escape cancels.'}</span>
          <button type="button" className="button" onClick={actions.cancelRename}>Cancel</button>
          <button type="button" className="button primary" disabled={!value.trim() || busy} onClick={() => void submit()}>
            Rename
          </button>
        </>
      }
    >
      <label className="field">
        <span>New name</span>
        <input
          className="input"
          value={value}
          maxLength={255 - extension.length}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </label>
    </Dialog>
  );
}
