import { X } from 'lucide-react';
import { useAnnouncement } from '../shared/announcer';
import { IconButton } from '../shared/widgets/IconButton';
import './styles/notice.css';

/**
 * Tells the teacher that an account could not be saved on this computer. It
 * stays until closed, over the sign-in page and the workspace alike, since
 * what it says holds for the whole run.
 */
export function SaveFailureNotice({ message, onClose }: { message: string | null; onClose(): void }) {
  // Spoken through the app's one announcer; the notice itself is plain text.
  useAnnouncement(message);
  if (!message) return null;
  return (
    <div className="save-failure">
      <p className="save-failure__text">{message}</p>
      <IconButton className="save-failure__close" label="Fermer" icon={<X size={18} />} onClick={onClose} />
    </div>
  );
}
