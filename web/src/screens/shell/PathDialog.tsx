import { useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { normalizePath } from '../../format';
import { useApp } from '../../store/provider';

/** The page's own folder dialog, shown when the desktop has no native folder picker. */
export function PathDialog() {
  const { actions } = useApp();
  const [value, setValue] = useState('');
  const path = normalizePath(value);
  const submit = () => {
    if (!path) return;
    actions.closePathDialog();
    void actions.scanPath(path);
  };
  return (
    <Dialog
      title="Select a folder to scan"
      description="Type the full path of the folder to scan."
      onClose={actions.closePathDialog}
      initialFocus="input"
      footer={
        <>
          <button type="button" className="button" onClick={actions.closePathDialog}>Cancel</button>
          <button type="button" className="button primary" disabled={!path} onClick={submit}>Scan folder</button>
        </>
      }
    >
      <label className="field">
        <span>Folder path</span>
        <input
          className="input mono"
          value={value}
          placeholder="/home/you/Documents"
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              submit();
            }
          }}
        />
      </label>
    </Dialog>
  );
}
