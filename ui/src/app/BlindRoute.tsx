// "/blind" with what the non-visual mode borrows from the assistant: the
// recorder with its transcription, and a spoken question answered by the same
// local tool loop as the typed panel, both added to the shared conversation.
import { useCallback, useMemo } from 'react';
import { HISTORY_LIMIT, timeNow, useChatContext } from './chat';
import { useAssistantTurn } from '../features/assistant/conversation';
import type { OutgoingMessage } from '../features/assistant/sendConfirmation';
import { BlindPage } from '../features/blind/BlindPage';
import type { BlindServices, QuestionCallbacks } from '../features/blind/blindServices';
import { speak } from '../shared/speech/speech';
import { VoiceTranscriber } from '../shared/speech/audioRecorder';
import { readSettings } from '../shared/storage';

export const SEND_FROM_STANDARD_TEXT =
  "Le message n'a pas été envoyé : confirmez l'envoi d'un message depuis le mode standard.";

// No dialog can be confirmed without sight: a message the assistant wants to
// send is refused and the teacher is told where to send it.
const refuseUnseenSend = async (_message: OutgoingMessage) => {
  speak(SEND_FROM_STANDARD_TEXT, readSettings().voice);
  return false;
};

export function useBlindServices(): BlindServices {
  const { addMessage, takeId, historyRef } = useChatContext();
  const runTurn = useAssistantTurn(refuseUnseenSend);

  const ask = useCallback(
    (question: string, callbacks: QuestionCallbacks, signal: AbortSignal) =>
      new Promise<void>((resolve) => {
        let reply = '';
        const record = (answer: string) => {
          const time = timeNow();
          historyRef.current.push(
            { role: 'user', content: question },
            { role: 'assistant', content: answer },
          );
          addMessage({ id: takeId(), text: question, sender: 'user', time });
          addMessage({ id: takeId(), text: answer, sender: 'bot', time });
        };
        const turn = runTurn(question, historyRef.current.slice(-HISTORY_LIMIT), {
          onStatus: callbacks.onStatus,
          onToken: (piece) => {
            reply += piece;
            callbacks.onToken(piece);
          },
          onDone: () => {
            record(reply);
            callbacks.onDone(reply);
            resolve();
          },
          onError: (message) => {
            record(`Erreur : ${message}`);
            callbacks.onError(message);
            resolve();
          },
        });
        signal.addEventListener('abort', () => {
          turn.abort();
          resolve();
        });
      }),
    [addMessage, historyRef, runTurn, takeId],
  );

  return useMemo(
    () => ({
      transcriber: (options) =>
        new VoiceTranscriber({ token: options.token ?? null, deviceId: options.deviceId ?? null }),
      ask,
    }),
    [ask],
  );
}

export function BlindRoute() {
  const services = useBlindServices();
  return <BlindPage services={services} />;
}
