// Asks the teacher before the assistant posts a message in a discussion.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ConfirmDialog } from '../../shared/widgets/Modal';
import type { ConfirmSend, OutgoingMessage } from './sendConfirmation';

interface Pending {
  message: OutgoingMessage;
  answer: (accepted: boolean) => void;
}

/** `confirmSend` for the tool loop, the dialog to draw, and `dismiss` (a stopped turn declines). */
export function useSendConfirmation() {
  const [pending, setPending] = useState<Pending | null>(null);
  const current = useRef<Pending | null>(null);

  const settle = useCallback((accepted: boolean) => {
    const p = current.current;
    current.current = null;
    setPending(null);
    p?.answer(accepted);
  }, []);

  const confirmSend = useCallback<ConfirmSend>(
    (message) =>
      new Promise<boolean>((resolve) => {
        current.current?.answer(false);
        const p = { message, answer: resolve };
        current.current = p;
        setPending(p);
      }),
    [],
  );

  const dismiss = useCallback(() => settle(false), [settle]);
  // A question left open when the panel goes away is a refusal.
  useEffect(() => () => current.current?.answer(false), []);

  const dialog = (
    <ConfirmDialog
      open={pending !== null}
      title="Envoyer ce message ?"
      confirmLabel="Envoyer"
      cancelLabel="Ne pas envoyer"
      onConfirm={() => settle(true)}
      onClose={() => settle(false)}
    >
      {pending && (
        <dl className="assistant-send-preview">
          <dt>Destinataire</dt>
          <dd>{pending.message.recipient}</dd>
          <dt>Discussion</dt>
          <dd>{pending.message.subject}</dd>
          <dt>Message</dt>
          <dd className="assistant-send-text">{pending.message.content}</dd>
        </dl>
      )}
    </ConfirmDialog>
  );
  return { confirmSend, dialog, dismiss };
}
