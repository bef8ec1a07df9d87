import { AlertTriangle } from 'lucide-react';
import { useId, useState } from 'react';
import { useAnnouncement } from '../announcer';

export interface ErrorBoxProps {
  message: string;
  details?: string;
  /** When given, a "Réessayer" button repeats the load. */
  onRetry?: () => void;
}

export function ErrorBox({ message, details, onRetry }: ErrorBoxProps) {
  const [showDetails, setShowDetails] = useState(false);
  const detailsId = useId();
  useAnnouncement(message);
  return (
    <div className="error-box">
      <p className="error-box-message">
        <AlertTriangle aria-hidden="true" size={18} />
        <span>{message}</span>
      </p>
      <div className="error-box-actions">
        {onRetry && (
          <button type="button" className="button button-primary" onClick={onRetry}>
            Réessayer
          </button>
        )}
        {details && (
          <button
            type="button"
            className="button button-link"
            aria-expanded={showDetails}
            aria-controls={detailsId}
            onClick={() => setShowDetails((v) => !v)}
          >
            Détails
          </button>
        )}
      </div>
      {details && showDetails && (
        <pre id={detailsId} className="error-box-details">
          {details}
        </pre>
      )}
    </div>
  );
}

export function LoadingIndicator({ text = 'Chargement...' }: { text?: string }) {
  return (
    <div role="status" aria-live="polite" className="loading-indicator">
      <span className="spinner" aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}
