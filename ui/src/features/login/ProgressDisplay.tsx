import { Loader2 } from 'lucide-react';
import type { ProgressState } from './progress';

export function ProgressDisplay({ progress }: { progress: ProgressState }) {
  const percent = Math.round(progress.value);
  return (
    // No live region here: the page announces each new label itself, and the
    // percentage, changing every tick, would only be noise.
    <div className="login-progress">
      <div
        className="login-progress__track"
        role="progressbar"
        aria-label="Progression de la connexion"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div
          className="login-progress__bar"
          style={{ width: `${progress.value}%`, minWidth: progress.value > 0 ? '1rem' : 0 }}
        />
      </div>
      <div className="login-progress__label">
        <Loader2 className="login-spin" aria-hidden="true" size={16} />
        <span>{progress.label}</span>
        <span className="login-progress__percent" aria-hidden="true">
          {percent}%
        </span>
      </div>
    </div>
  );
}
