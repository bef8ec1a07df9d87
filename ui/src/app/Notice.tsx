import { X } from 'lucide-react';
import { useAnnouncement } from '../shared/announcer';
import { IconButton } from '../shared/widgets/IconButton';
import './styles/notice.css';

/**
 * A notice that stays until closed, over the sign-in page and the workspace
 * alike: an account that could not be saved on this computer, a page reloaded
 * after an incident.
 */
export function Notice({ message, onClose }: { message: string | null; onClose(): void }) {
  // Spoken through the app's one announcer; the notice itself is plain text.
  useAnnouncement(message);
  if (!message) return null;
  return (
    <div className="notice">
      <p className="notice__text">{message}</p>
      <IconButton className="notice__close" label="Fermer" icon={<X size={18} />} onClick={onClose} />
    </div>
  );
}
