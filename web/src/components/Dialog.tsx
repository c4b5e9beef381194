// Modal dialog: dimmed backdrop (click closes), Escape closes, Tab cycles inside, the first
// button or input is focused on open, focus returns to where it was on close.
import { useEffect, useRef, type ReactNode } from 'react';
import { AlertTriangle, X } from 'lucide-react';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select, textarea, [href], [tabindex]:not([tabindex="-1"])';

export function Dialog({
  title, description, children, footer, onClose, danger, labelledBy = 'dialog-title', initialFocus,
}: {
  title: string;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  onClose: () => void;
  danger?: boolean;
  labelledBy?: string;
  /** Selector of the element to focus first; else the first button or input. */
  initialFocus?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const el = ref.current;
    const first = (initialFocus && el?.querySelector<HTMLElement>(initialFocus)) || el?.querySelector<HTMLElement>('input:not([disabled]), button:not([disabled])');
    first?.focus();
    return () => previous?.focus?.();
    // Focus is placed once, on open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onCloseRef.current();
    } else if (e.key === 'Tab') {
      const items = [...(ref.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
      if (!items.length) return;
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i === items.length - 1 ? 0 : i + 1;
      e.preventDefault();
      items[next].focus();
    }
  };

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCloseRef.current()}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={labelledBy} ref={ref} onKeyDown={onKeyDown}>
        <header className="dialog-header">
          {danger && <AlertTriangle size={18} color="var(--danger)" aria-hidden />}
          <h2 id={labelledBy}>{title}</h2>
          <button type="button" className="icon-button" aria-label="Close dialog" title="Close dialog" onClick={() => onCloseRef.current()}>
            <X size={16} />
          </button>
        </header>
        {description && <div className="dialog-description">{description}</div>}
        <div className="dialog-body">{children}</div>
        {footer && <footer className="dialog-footer">{footer}</footer>}
      </div>
    </div>
  );
}
