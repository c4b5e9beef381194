// The list of actions on one item, shared by the details panel and the item menu.
import type { LucideIcon } from 'lucide-react';
import {
  ClipboardCopy, Copy, ExternalLink, FolderOpen, Info, Pencil, Pin, PinOff, Scissors, SquareTerminal, Trash2,
  TriangleAlert, ZoomIn, FileSymlink, Tag,
} from 'lucide-react';
import type { Actions } from '../../store/actions';
import type { Words } from '../../format/words';

export type ActionGroup = 'navigate' | 'edit' | 'tools' | 'danger';

export interface ItemAction {
  id: string;
  label: string;
  menuLabel?: string;
  icon: LucideIcon;
  group: ActionGroup;
  hint?: string;
  danger?: boolean;
  disabledReason?: string;
  run: () => void;
}

export interface ItemTarget {
  path: string;
  name: string;
  kind: 'file' | 'folder';
  synthetic: boolean;
  isRoot: boolean;
  pinned: boolean;
  /** Paths to delete instead of the item (the multi-selection). */
  deletePaths?: string[];
}

export const VIRTUAL_TEXT = 'Not available for virtual items';
export const ROOT_TEXT = 'Cannot modify the scanned folder itself';

export function buildItemActions(item: ItemTarget, actions: Actions, words: Words = (t) => t): ItemAction[] {
  const virtual = item.synthetic ? VIRTUAL_TEXT : undefined;
  const changes = virtual ?? (item.isRoot ? ROOT_TEXT : undefined);
  const paths = item.deletePaths && item.deletePaths.length > 1 ? item.deletePaths : [item.path];
  const list: ItemAction[] = [
    { id: 'open', label: 'Open', icon: ExternalLink, group: 'navigate', disabledReason: virtual, run: () => void actions.open(item.path) },
    { id: 'reveal', label: 'Reveal', menuLabel: 'Open file location', icon: FileSymlink, group: 'navigate', hint: 'Alt+Enter', disabledReason: virtual, run: () => void actions.reveal(item.path) },
    { id: 'folder', label: 'Folder', menuLabel: 'Open containing folder', icon: FolderOpen, group: 'navigate', hint: 'Ctrl+Alt+O', disabledReason: virtual, run: () => void actions.openContainingFolder(item.path) },
    {
      id: 'focus', label: 'Focus', menuLabel: 'Zoom into this folder', icon: ZoomIn, group: 'navigate',
      disabledReason: item.kind === 'file' ? 'Focus is available for folders only' : virtual,
      run: () => {
        actions.navigate('analyze');
        actions.focusPath(item.path);
      },
    },
  ];
  if (item.kind === 'folder' && !item.synthetic) {
    list.push({
      id: 'pin', label: item.pinned ? 'Unpin' : 'Pin', menuLabel: item.pinned ? 'Unpin from Locations' : 'Pin to Locations',
      icon: item.pinned ? PinOff : Pin, group: 'navigate', run: () => void actions.togglePinnedLocation(item.path, item.name),
    });
  }
  list.push(
    { id: 'rename', label: 'Rename', icon: Pencil, group: 'edit', hint: 'F2', disabledReason: changes, run: () => void actions.requestRename(item.path) },
    { id: 'cut', label: 'Cut', icon: Scissors, group: 'edit', disabledReason: changes, run: () => void actions.cutToClipboard(item.path) },
    { id: 'copy', label: 'Copy', icon: Copy, group: 'edit', disabledReason: virtual, run: () => void actions.copyToClipboard(item.path) },
    { id: 'copy-path', label: 'Copy path', icon: ClipboardCopy, group: 'edit', hint: 'Ctrl+Shift+C', run: () => void actions.copyPath(item.path) },
    { id: 'copy-name', label: 'Copy name', icon: Tag, group: 'edit', hint: 'Ctrl+C', run: () => void actions.copyName(item.name) },
    { id: 'terminal', label: words('Command Prompt'), menuLabel: words('Open Command Prompt here'), icon: SquareTerminal, group: 'tools', disabledReason: virtual, run: () => void actions.openTerminalHere(item.path) },
    { id: 'properties', label: 'Properties', icon: Info, group: 'tools', disabledReason: virtual, run: () => void actions.showProperties(item.path) },
    {
      id: 'delete-item', label: paths.length > 1 ? `Delete ${paths.length} selected` : 'Delete', menuLabel: words('Move to Recycle Bin'),
      icon: Trash2, group: 'danger', hint: 'Del', disabledReason: changes, run: () => actions.requestDeletion(paths, 'recycle'),
    },
    { id: 'permanent', label: 'Delete permanently', icon: TriangleAlert, group: 'danger', danger: true, disabledReason: changes, run: () => actions.requestDeletion(paths, 'permanent') },
  );
  return list;
}
