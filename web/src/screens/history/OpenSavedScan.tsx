// "Open a saved scan…": a path field for an export file (the loopback page has no file
// picker), read by scan_import into a new scan that opens in the analyze workspace.
import { useState } from 'react';
import { FileInput } from 'lucide-react';
import { useApp } from '../../store/provider';

export function OpenSavedScan() {
  const { state, actions } = useApp();
  const [open, setOpen] = useState(false);
  const [path, setPath] = useState('');
  const [busy, setBusy] = useState(false);
  if (!open) {
    return (
      <button type="button" className="button" disabled={state.scan.scanning} onClick={() => setOpen(true)}>
        <FileInput size={14} aria-hidden /> Open a saved scan…
      </button>
    );
  }
  const submit = async () => {
    setBusy(true);
    const done = await actions.openSavedScan(path);
    setBusy(false);
    if (done) {
      setOpen(false);
      setPath('');
    }
  };
  return (
    <form
      className="open-saved-scan"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <label>
        Export file (from varnolt, ncdu or gdu: .json or .json.zst)
        <input type="text" className="input" value={path} autoFocus placeholder="/home/me/scans/server.json.zst" onChange={(e) => setPath(e.target.value)} />
      </label>
      <button type="submit" className="button primary" disabled={busy || !path.trim() || state.scan.scanning}>
        {busy ? 'Reading…' : 'Open'}
      </button>
      <button type="button" className="button" disabled={busy} onClick={() => setOpen(false)}>Cancel</button>
    </form>
  );
}
