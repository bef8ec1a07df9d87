import { useEffect, useId, useRef } from 'react';
import type { Profile } from '../app/profileTypes';

/** Asks before a saved account is forgotten: its token and automation go with it. */
export function DeleteProfileDialog({
  profile,
  onClose,
  onConfirm,
}: {
  profile: Profile | null;
  onClose(): void;
  onConfirm(profile: Profile): void;
}) {
  const titleId = useId();
  const cancel = useRef<HTMLButtonElement>(null);
  const open = profile !== null;
  useEffect(() => {
    if (!open) return undefined;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    cancel.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, [open, onClose]);
  if (!profile) return null;
  return (
    <div className="login-dialog-backdrop">
      <div role="dialog" aria-modal="true" aria-labelledby={titleId} className="login-dialog">
        <h2 id={titleId}>Supprimer le compte</h2>
        <p>
          Le compte « {profile.name} » sera retiré de cet appareil. Vous pourrez l'ajouter de nouveau en vous
          reconnectant.
        </p>
        <div className="login-dialog__actions">
          <button ref={cancel} type="button" className="login-secondary" onClick={onClose}>
            Annuler
          </button>
          <button
            type="button"
            className="login-primary login-primary--danger"
            onClick={() => {
              onConfirm(profile);
              onClose();
            }}
          >
            Supprimer
          </button>
        </div>
      </div>
    </div>
  );
}
