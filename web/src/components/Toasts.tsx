import { AlertCircle, AlertTriangle, CheckCircle2, Info } from 'lucide-react';
import type { Toast } from '../store/state';

const ICONS = { info: Info, success: CheckCircle2, warning: AlertTriangle, error: AlertCircle };

export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: string) => void }) {
  return (
    <div className="toast-stack">
      {toasts.map((t) => {
        const Icon = ICONS[t.kind];
        return (
          <div
            key={t.id}
            className={`toast toast-${t.kind}`}
            role={t.kind === 'error' ? 'alert' : 'status'}
            aria-live={t.kind === 'error' ? 'assertive' : 'polite'}
          >
            <Icon size={16} className="toast-icon" aria-hidden />
            <div className="toast-text">
              <div className="toast-title">{t.title}</div>
              {t.detail && <div className="toast-detail">{t.detail}</div>}
            </div>
            <div className="toast-buttons">
              {t.action && (
                <button
                  type="button"
                  className="button small"
                  onClick={() => {
                    t.action!.run();
                    onDismiss(t.id);
                  }}
                >
                  {t.action.label}
                </button>
              )}
              <button type="button" className="button ghost small" onClick={() => onDismiss(t.id)}>
                Dismiss
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}
