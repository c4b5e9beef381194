import { useRef, useState } from 'react';
import { TextEntryDialog } from '../../components/TextEntryDialog';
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
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const submit = async (value: string) => {
    if (running.current) return;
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
    <TextEntryDialog
      title="Rename"
      description={extension ? `The ${extension} extension will be preserved.` : 'Enter a new name for this item.'}
      label="New name"
      initial={stem}
      maxLength={255 - extension.length}
      selectOnFocus
      confirmLabel="Rename"
      accept={(text) => text.trim() !== ''}
      busy={busy}
      status={busy ? 'Renaming…' : 'Enter confirms. Escape cancels.'}
      onConfirm={(text) => void submit(text)}
      onClose={actions.cancelRename}
    />
  );
}
