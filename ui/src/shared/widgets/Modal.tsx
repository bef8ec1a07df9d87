// The dialog every screen uses: drawn above the whole page, focus kept inside
// while it is open and given back to where it was when it closes.
import { X } from 'lucide-react';
import { createContext, useContext, useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl';

const MAX_WIDTH: Record<ModalSize, string> = { sm: '24rem', md: '28rem', lg: '32rem', xl: '36rem' };

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'textarea:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getAttribute('tabindex') !== '-1' && !el.hasAttribute('inert'),
  );
}

const TitleId = createContext<string>('');

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  size?: ModalSize;
  children: ReactNode;
  /** Extra class for the dialog box. */
  className?: string;
}

function ModalRoot({ open, onClose, size = 'sm', children, className }: ModalProps) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  const backdropRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  }, [onClose]);

  useEffect(() => {
    if (!open) return undefined;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    boxRef.current?.focus();

    const onKey = (event: KeyboardEvent) => {
      const box = boxRef.current;
      if (!box) return;
      if (event.key === 'Escape') {
        event.stopPropagation();
        event.preventDefault();
        onCloseRef.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusableIn(box);
      if (items.length === 0) {
        event.preventDefault();
        box.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (event.shiftKey && (active === first || active === box || !box.contains(active))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !box.contains(active))) {
        event.preventDefault();
        first.focus();
      }
    };
    // A press on the dimmed backdrop (not a drag that ends there) closes.
    const backdrop = backdropRef.current;
    const onPress = (event: MouseEvent) => {
      if (event.target === backdrop) onCloseRef.current();
    };
    document.addEventListener('keydown', onKey, true);
    backdrop?.addEventListener('mousedown', onPress);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      backdrop?.removeEventListener('mousedown', onPress);
      if (previous && previous.isConnected) previous.focus();
    };
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className="modal-backdrop" ref={backdropRef}>
      <div
        ref={boxRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`modal-box${className ? ` ${className}` : ''}`}
        style={{ maxWidth: MAX_WIDTH[size] }}
      >
        <TitleId.Provider value={titleId}>{children}</TitleId.Provider>
        <button type="button" className="modal-close" aria-label="Fermer" title="Fermer" onClick={onClose}>
          <X aria-hidden="true" size={18} />
        </button>
      </div>
    </div>,
    document.body,
  );
}

function Header({ children }: { children: ReactNode }) {
  const id = useContext(TitleId);
  return (
    <h2 id={id} className="modal-header">
      {children}
    </h2>
  );
}

function Body({ children }: { children: ReactNode }) {
  return <div className="modal-body">{children}</div>;
}

function Footer({ children }: { children: ReactNode }) {
  return <div className="modal-footer">{children}</div>;
}

export const Modal = Object.assign(ModalRoot, { Header, Body, Footer });

export interface ConfirmDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: string;
  children?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: 'default' | 'danger';
}

export function ConfirmDialog({
  open,
  onClose,
  onConfirm,
  title,
  children,
  confirmLabel = 'Confirmer',
  cancelLabel = 'Annuler',
  variant = 'default',
}: ConfirmDialogProps) {
  return (
    <Modal open={open} onClose={onClose}>
      <Modal.Header>{title}</Modal.Header>
      {children !== undefined && <Modal.Body>{children}</Modal.Body>}
      <Modal.Footer>
        <button type="button" className="button button-secondary" onClick={onClose}>
          {cancelLabel}
        </button>
        <button
          type="button"
          className={`button ${variant === 'danger' ? 'button-danger' : 'button-primary'}`}
          onClick={() => {
            onConfirm();
            onClose();
          }}
        >
          {confirmLabel}
        </button>
      </Modal.Footer>
    </Modal>
  );
}
