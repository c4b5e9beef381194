// A dialog around one line of text: Enter confirms (when the text is acceptable and nothing
// runs), Escape and Cancel close. Used to type a folder path and to rename an item.
import { useState, type ReactNode } from 'react';
import { Dialog } from './Dialog';

export function TextEntryDialog({
  title, description, label, initial = '', placeholder, mono, maxLength, selectOnFocus, confirmLabel, accept, busy = false,
  status, onConfirm, onClose,
}: {
  title: string;
  description: ReactNode;
  label: string;
  initial?: string;
  placeholder?: string;
  /** Monospace text (a path). */
  mono?: boolean;
  maxLength?: number;
  /** Selects the initial text when the field takes focus, so typing replaces it. */
  selectOnFocus?: boolean;
  confirmLabel: string;
  /** Whether the text can be confirmed as it stands. */
  accept: (text: string) => boolean;
  busy?: boolean;
  /** A line in the footer, before the buttons. */
  status?: ReactNode;
  onConfirm: (text: string) => void;
  onClose: () => void;
}) {
  const [value, setValue] = useState(initial);
  const ready = accept(value) && !busy;
  const confirm = () => {
    if (ready) onConfirm(value);
  };
  return (
    <Dialog
      title={title}
      description={description}
      onClose={onClose}
      initialFocus="input"
      footer={
        <>
          {status !== undefined && <span className="muted">{status}</span>}
          <button type="button" className="button" onClick={onClose}>Cancel</button>
          <button type="button" className="button primary" disabled={!ready} onClick={confirm}>{confirmLabel}</button>
        </>
      }
    >
      <label className="field">
        <span>{label}</span>
        <input
          className={mono ? 'input mono' : 'input'}
          value={value}
          placeholder={placeholder}
          maxLength={maxLength}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          onFocus={selectOnFocus ? (e) => e.currentTarget.select() : undefined}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              confirm();
            }
          }}
        />
      </label>
    </Dialog>
  );
}
