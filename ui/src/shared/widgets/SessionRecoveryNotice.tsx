import { RECOVERY_TEXT, type RecoveryState } from '../hooks/useSessionRecovery';

export interface SessionRecoveryNoticeProps {
  state: RecoveryState;
  /** Sends the kept changes again, once the session is back. */
  onResend(): void;
  /** Tries the reconnection again. */
  onReconnect(): void;
  busy?: boolean;
}

/** Says that the session went and the changes are kept, and offers to send them again. */
export function SessionRecoveryNotice({
  state,
  onResend,
  onReconnect,
  busy = false,
}: SessionRecoveryNoticeProps) {
  if (state === 'idle') return null;
  return (
    <div className="session-recovery">
      <p>{RECOVERY_TEXT[state]}</p>
      {state === 'ready' && (
        <button type="button" className="button button-primary" disabled={busy} onClick={onResend}>
          Renvoyer les modifications
        </button>
      )}
      {state === 'failed' && (
        <button type="button" className="button button-secondary" onClick={onReconnect}>
          Se reconnecter
        </button>
      )}
    </div>
  );
}
