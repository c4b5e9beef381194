import { TextEntryDialog } from '../../components/TextEntryDialog';
import { normalizePath } from '../../format';
import { useApp } from '../../store/provider';

/** The page's own folder dialog, shown when the desktop has no native folder picker. */
export function PathDialog() {
  const { actions } = useApp();
  return (
    <TextEntryDialog
      title="Select a folder to scan"
      description="Type the full path of the folder to scan."
      label="Folder path"
      placeholder="/home/you/Documents"
      mono
      confirmLabel="Scan folder"
      accept={(text) => normalizePath(text) !== ''}
      onConfirm={(text) => {
        actions.closePathDialog();
        void actions.scanPath(normalizePath(text));
      }}
      onClose={actions.closePathDialog}
    />
  );
}
