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
import { announce } from './announcer';
import { IconButton } from './widgets/IconButton';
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
  /** Holds a toast while it has the pointer or the keyboard focus. */
  hold(id: number): void;
  /** Lets a held toast go: it stays for its remaining time, and never less than a moment. */
  release(id: number): void;
}

/** The least time a toast stays once the pointer or the focus leaves it. */
const MIN_AFTER_RELEASE_MS = 1500;

interface Countdown {
  timer?: ReturnType<typeof setTimeout>;
  /** When the toast goes, while it is counting down. */
  endsAt: number;
  /** What was left when it was held. */
  remaining: number;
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
  const timers = useRef(new Map<number, Countdown>());

  const dismiss = useCallback((id: number) => {
    const countdown = timers.current.get(id);
    if (countdown?.timer !== undefined) clearTimeout(countdown.timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const start = useCallback(
    (id: number, ms: number) => {
      timers.current.set(id, {
        timer: setTimeout(() => dismiss(id), ms),
        endsAt: Date.now() + ms,
        remaining: ms,
      });
    },
    [dismiss],
  );

  const hold = useCallback((id: number) => {
    const countdown = timers.current.get(id);
    if (!countdown || countdown.timer === undefined) return;
    clearTimeout(countdown.timer);
    timers.current.set(id, { endsAt: 0, remaining: Math.max(0, countdown.endsAt - Date.now()) });
  }, []);

  const release = useCallback(
    (id: number) => {
      const countdown = timers.current.get(id);
      if (!countdown || countdown.timer !== undefined) return;
      start(id, Math.max(countdown.remaining, MIN_AFTER_RELEASE_MS));
    },
    [start],
  );

  const push = useCallback(
    (type: ToastType, message: string, details?: string) => {
      const id = nextId.current;
      nextId.current += 1;
      setToasts((list) => [...list, details ? { id, type, message, details } : { id, type, message }]);
      // The toast itself is not a live region: the one announcer speaks for it.
      announce(message, type === 'error' ? 'assertive' : 'polite');
      start(id, TOAST_LIFETIME_MS[type]);
    },
    [start],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const countdown of pending.values()) {
        if (countdown.timer !== undefined) clearTimeout(countdown.timer);
      }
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
      hold,
      release,
    }),
    [toasts, push, dismiss, hold, release],
  );

  return (
    <ToastContext.Provider value={value}>
      {children}
      <ToastList toasts={toasts} onDismiss={dismiss} onHold={hold} onRelease={release} />
    </ToastContext.Provider>
  );
}

const ICONS = { error: XCircle, success: CheckCircle2, info: Info };

interface ToastHandlers {
  onDismiss: (id: number) => void;
  onHold: (id: number) => void;
  onRelease: (id: number) => void;
}

function ToastItem({ toast, onDismiss, onHold, onRelease }: { toast: Toast } & ToastHandlers) {
  const [open, setOpen] = useState(false);
  const pointer = useRef(false);
  const focus = useRef(false);
  const Icon = ICONS[toast.type];
  // Never taken away under the pointer or the keyboard focus.
  const sync = () => (pointer.current || focus.current ? onHold(toast.id) : onRelease(toast.id));
  return (
    <div
      className={`toast toast-${toast.type}`}
      onMouseEnter={() => {
        pointer.current = true;
        sync();
      }}
      onMouseLeave={() => {
        pointer.current = false;
        sync();
      }}
      onFocus={() => {
        focus.current = true;
        sync();
      }}
      onBlur={(e) => {
        focus.current = e.currentTarget.contains(e.relatedTarget as Node | null);
        sync();
      }}
    >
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
      <IconButton
        className="toast-close"
        label="Fermer"
        icon={<X size={16} />}
        onClick={() => onDismiss(toast.id)}
      />
    </div>
  );
}

function ToastList({ toasts, ...handlers }: { toasts: Toast[] } & ToastHandlers) {
  if (toasts.length === 0) return null;
  return (
    <div className="toast-column">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} {...handlers} />
      ))}
    </div>
  );
}
