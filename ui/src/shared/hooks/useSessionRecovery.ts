// A save that fails because the Pronote session has gone keeps what the
// teacher typed: the screen reconnects with the saved token and offers to send
// the same changes again.
import { useCallback, useState } from 'react';
import { announce } from '../announcer';

const LOST_SESSION_KINDS = new Set(['SessionExpiredError', 'SessionClosedError', 'NoActiveSessionError']);

/** Whether a failure means the session is gone (rather than the save being refused). */
export function isSessionLost(error: unknown): boolean {
  const kind = error && typeof error === 'object' ? (error as { kind?: unknown }).kind : undefined;
  return typeof kind === 'string' && LOST_SESSION_KINDS.has(kind);
}

export type RecoveryState = 'idle' | 'reconnecting' | 'ready' | 'failed';

export const RECOVERY_TEXT: Record<Exclude<RecoveryState, 'idle'>, string> = {
  reconnecting: 'La session Pronote a expiré. Reconnexion en cours… Vos modifications sont conservées.',
  ready: 'Session Pronote rétablie. Vos modifications sont conservées : vous pouvez les renvoyer.',
  failed: 'La session Pronote a expiré et la reconnexion a échoué. Vos modifications sont conservées.',
};

export function useSessionRecovery(reconnect: () => Promise<void>) {
  const [state, setState] = useState<RecoveryState>('idle');
  const recover = useCallback(async () => {
    setState('reconnecting');
    announce(RECOVERY_TEXT.reconnecting, 'assertive');
    try {
      await reconnect();
      setState('ready');
      announce(RECOVERY_TEXT.ready, 'assertive');
    } catch {
      setState('failed');
      announce(RECOVERY_TEXT.failed, 'assertive');
    }
  }, [reconnect]);
  const clear = useCallback(() => setState('idle'), []);
  return { state, recover, clear };
}
