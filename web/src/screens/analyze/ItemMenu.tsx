// Item context menu: useItemMenu().open(path, x, y, kind) shows the item actions at the pointer.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { baseName, findNode, isOtherPath } from '../../format';
import { shownPath } from '../../format/itemKeys';
import { useApp } from '../../store/provider';
import { buildItemActions, type ItemAction } from './itemActions';

interface MenuApi {
  open: (path: string, x: number, y: number, kind?: 'file' | 'folder') => void;
}

const MenuContext = createContext<MenuApi | null>(null);

export function useItemMenu(): MenuApi {
  const api = useContext(MenuContext);
  if (!api) throw new Error('useItemMenu must be used inside <ItemMenuProvider>.');
  return api;
}

interface MenuEntry {
  action: ItemAction | null;
  separator?: boolean;
  extra?: { label: string; run: () => void };
}

function isEditable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

export function ItemMenuProvider({ children }: { children: ReactNode }) {
  const { state, actions, words } = useApp();
  const [menu, setMenu] = useState<{ path: string; x: number; y: number; kind?: 'file' | 'folder' } | null>(null);
  const restoreRef = useRef<HTMLElement | null>(null);
  const open = useCallback((path: string, x: number, y: number, kind?: 'file' | 'folder') => {
    restoreRef.current = document.activeElement as HTMLElement | null;
    setMenu({ path, x, y, kind });
  }, []);
  const api = useMemo(() => ({ open }), [open]);

  // The browser's own menu is suppressed everywhere except in editable text.
  useEffect(() => {
    const block = (e: MouseEvent) => {
      if (!isEditable(e.target)) e.preventDefault();
    };
    window.addEventListener('contextmenu', block);
    return () => window.removeEventListener('contextmenu', block);
  }, []);

  const close = useCallback(() => {
    setMenu(null);
    restoreRef.current?.focus?.();
  }, []);

  const entries = useMemo<MenuEntry[]>(() => {
    if (!menu) return [];
    const result = state.scan.result;
    const node = findNode(result?.tree, menu.path);
    const kind = menu.kind ?? node?.kind ?? 'folder';
    const synthetic = node ? node.synthetic : isOtherPath(menu.path);
    const list = buildItemActions(
      {
        path: menu.path,
        name: node?.name ?? baseName(shownPath(menu.path)),
        kind,
        synthetic,
        isRoot: !!result && result.rootPath === menu.path,
        pinned: state.pinnedLocations.some((p) => p.path === menu.path),
      },
      actions,
      words,
    );
    const out: MenuEntry[] = [];
    list.forEach((action, i) => {
      if (i > 0 && list[i - 1].group !== action.group) out.push({ action: null, separator: true });
      out.push({ action });
    });
    if (state.route === 'duplicates') {
      out.push({ action: null, separator: true });
      out.push({
        action: null,
        extra: { label: `Exclude this ${kind} from duplicate scans`, run: () => actions.excludeDuplicatePath(menu.path, node?.displayPath ?? node?.path ?? menu.path) },
      });
    }
    return out;
  }, [menu, state.scan.result, state.pinnedLocations, state.route, actions, words]);

  return (
    <MenuContext.Provider value={api}>
      {children}
      {menu && <Menu x={menu.x} y={menu.y} entries={entries} onClose={close} />}
    </MenuContext.Provider>
  );
}

function Menu({ x, y, entries, onClose }: { x: number; y: number; entries: MenuEntry[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    setPos({
      left: Math.max(4, Math.min(x, window.innerWidth - rect.width - 4)),
      top: Math.max(4, Math.min(y, window.innerHeight - rect.height - 4)),
    });
    el.querySelector<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])')?.focus();
  }, [x, y]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const items = [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])') ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (e.key === 'ArrowDown') next = (i + 1) % items.length;
    else if (e.key === 'ArrowUp') next = (i - 1 + items.length) % items.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = items.length - 1;
    else if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      onClose();
      return;
    }
    if (next >= 0 && items.length) {
      e.preventDefault();
      items[next].focus();
    }
  };

  return (
    <div className="item-menu" role="menu" aria-label="Item actions" ref={ref} style={pos} onKeyDown={onKeyDown}>
      {entries.map((entry, i) => {
        if (entry.separator) return <div key={`sep-${i}`} className="menu-separator" role="separator" />;
        const action = entry.action;
        const label = action ? action.menuLabel ?? action.label : entry.extra!.label;
        const disabled = !!action?.disabledReason;
        const Icon = action?.icon;
        return (
          <button
            key={action?.id ?? `extra-${i}`}
            type="button"
            role="menuitem"
            className={`menu-item${action?.group === 'danger' ? ' danger' : ''}`}
            aria-disabled={disabled || undefined}
            title={action?.disabledReason}
            onClick={() => {
              if (disabled) return;
              onClose();
              (action ? action.run : entry.extra!.run)();
            }}
          >
            {Icon && <Icon size={14} aria-hidden />}
            <span className="menu-label">{label}</span>
            {action?.hint && <span className="menu-hint">{action.hint}</span>}
          </button>
        );
      })}
    </div>
  );
}
