import type { Profile } from '../../shared/profileTypes';
import { ConfirmDialog } from '../../shared/widgets/Modal';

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
  return (
    <ConfirmDialog
      open={profile !== null}
      onClose={onClose}
      onConfirm={() => {
        if (profile) onConfirm(profile);
      }}
      title="Supprimer le compte"
      confirmLabel="Supprimer"
      variant="danger"
    >
      {profile && (
        <p>
          Le compte « {profile.name} » sera retiré de cet appareil. Vous pourrez l'ajouter de nouveau en vous
          reconnectant.
        </p>
      )}
    </ConfirmDialog>
  );
}
