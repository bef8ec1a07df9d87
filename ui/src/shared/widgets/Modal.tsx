// The dialog every screen uses: drawn above the whole page, focus kept inside
// while it is open and given back to where it was when it closes.
import { X } from 'lucide-react';
import { createContext, useContext, useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDismiss } from '../hooks/useDismiss';
import { useFocusTrap } from '../hooks/useFocusTrap';
import { IconButton } from './IconButton';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl';

const MAX_WIDTH: Record<ModalSize, string> = { sm: '24rem', md: '28rem', lg: '32rem', xl: '36rem' };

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
  useDismiss(
    boxRef,
    {
      onEscape: () => onClose(),
      // A press on the dimmed backdrop (not a drag that ends there) closes.
      onOutsidePress: (event) => {
        if (event.target === backdropRef.current) onClose();
      },
      escapeFirst: true,
    },
    open,
  );
  useFocusTrap(boxRef, open);

  useEffect(() => {
    if (!open) return undefined;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    boxRef.current?.focus();
    return () => {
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
        <IconButton className="modal-close" label="Fermer" icon={<X size={18} />} onClick={onClose} />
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
