// Window-wide keyboard shortcuts; ignored while focus is in an input, a dialog or a menu.
import { useEffect } from 'react';
import { baseName, findNode } from '../../format';
import { useApp } from '../../store/provider';

function inEditableOrOverlay(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable) return true;
  return !!el.closest('[role="dialog"], [role="menu"]');
}

export function focusFirstSearchField(root: ParentNode = document): boolean {
  const inputs = [...root.querySelectorAll<HTMLInputElement>('input')];
  const field = inputs.find((i) => i.type === 'search' || /search|filter/i.test(i.placeholder));
  field?.focus();
  return !!field;
}

export function useShortcuts() {
  const { state, actions } = useApp();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (inEditableOrOverlay(document.activeElement) || inEditableOrOverlay(e.target as Element)) return;
      const selected = state.viz.selectedPath;
      const ctrl = e.ctrlKey || e.metaKey;
      if (e.key === 'F5') {
        // Kept from the browser's reload either way; while a scan runs it starts nothing.
        e.preventDefault();
        if (!state.scan.scanning) void actions.scanDrive();
      } else if (e.key === 'Escape') {
        actions.selectNode(null);
      } else if ((e.key === '/' && !ctrl) || (ctrl && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'f')) {
        if (focusFirstSearchField()) e.preventDefault();
      } else if (!selected) {
        return;
      } else if (e.key === 'F2' && !ctrl && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        void actions.requestRename(selected);
      } else if (e.key === 'Enter' && e.altKey) {
        e.preventDefault();
        void actions.reveal(selected);
      } else if (ctrl && e.altKey && e.key.toLowerCase() === 'o') {
        e.preventDefault();
        void actions.openContainingFolder(selected);
      } else if (ctrl && e.shiftKey && e.key.toLowerCase() === 'c') {
        e.preventDefault();
        void actions.copyPath(selected);
      } else if (ctrl && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'c') {
        if (window.getSelection()?.toString()) return;
        e.preventDefault();
        const name = state.details.path === selected && state.details.data?.name
          ? state.details.data.name
          : findNode(state.scan.result?.tree, selected)?.name ?? baseName(selected);
        void actions.copyName(name);
      } else if (e.key === 'Delete') {
        e.preventDefault();
        const paths = state.viz.selectedPaths.length ? state.viz.selectedPaths : [selected];
        actions.requestDeletion(paths, 'recycle');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [state, actions]);
}
