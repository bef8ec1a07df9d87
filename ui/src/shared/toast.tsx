import { CheckCircle2, Info, X, XCircle } from 'lucide-react';
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { describeError } from './errors';

export type ToastType = 'error' | 'success' | 'info';

export interface Toast {
  id: number;
  type: ToastType;
  message: string;
  details?: string;
}

export const TOAST_LIFETIME_MS: Record<ToastType, number> = { error: 6000, success: 3000, info: 4000 };

export interface ToastContextValue {
  toasts: Toast[];
  showError(error: unknown): void;
  showSuccess(message: string): void;
  showInfo(message: string): void;
  dismiss(id: number): void;
}

const ToastContext = createContext<ToastContextValue | null>(null);

export function useToast(): ToastContextValue {
  const value = useContext(ToastContext);
  if (!value) throw new Error('useToast must be used within ToastProvider');
  return value;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(0);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const push = useCallback(
    (type: ToastType, message: string, details?: string) => {
      const id = nextId.current;
      nextId.current += 1;
      setToasts((list) => [...list, details ? { id, type, message, details } : { id, type, message }]);
      timers.current.set(
        id,
        setTimeout(() => dismiss(id), TOAST_LIFETIME_MS[type]),
      );
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const value = useMemo<ToastContextValue>(
    () => ({
      toasts,
      showError: (error) => {
        const { message, details } = describeError(error);
        push('error', message, details);
      },
      showSuccess: (message) => push('success', message),
      showInfo: (message) => push('info', message),
      dismiss,
    }),
    [toasts, push, dismiss],
  );

  return (
    <ToastContext.Provider value={value}>
      {children}
      <ToastList toasts={toasts} onDismiss={dismiss} />
    </ToastContext.Provider>
  );
}

const ICONS = { error: XCircle, success: CheckCircle2, info: Info };

function ToastItem({ toast, onDismiss }: { toast: Toast; onDismiss: (id: number) => void }) {
  const [open, setOpen] = useState(false);
  const Icon = ICONS[toast.type];
  return (
    <div role="alert" aria-live="assertive" className={`toast toast-${toast.type}`}>
      <Icon aria-hidden="true" size={20} className="toast-icon" />
      <div className="toast-content">
        <p className="toast-message">{toast.message}</p>
        {toast.details && (
          <>
            <button
              type="button"
              className="button-link"
              aria-expanded={open}
              onClick={() => setOpen((v) => !v)}
            >
              Détails
            </button>
            {open && <p className="toast-details">{toast.details}</p>}
          </>
        )}
      </div>
      <button
        type="button"
        className="toast-close"
        aria-label="Fermer"
        title="Fermer"
        onClick={() => onDismiss(toast.id)}
      >
        <X aria-hidden="true" size={16} />
      </button>
    </div>
  );
}

function ToastList({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  if (toasts.length === 0) return null;
  return (
    <div className="toast-column">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} onDismiss={onDismiss} />
      ))}
    </div>
  );
}
