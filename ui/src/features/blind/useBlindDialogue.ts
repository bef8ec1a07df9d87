// The dialogue mode's question cycle: hold to record, release to ask, hear the
// reply sentence by sentence while it arrives, press again to cut it short.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isAuthFailure, userMessage } from '../../shared/errors';
import { SpokenReplyQueue } from '../../shared/speech/replyQueue';
import { playEarcon } from './earcons';
import type { BlindServices, Transcriber } from './blindServices';
import type { BlindVoice } from './blindVoice';
import { MIC_DENIED_TEXT } from './BlindProfileSelector';

export type DialogueState = 'idle' | 'recording' | 'chatting' | 'speaking' | 'done' | 'error';

export const INTRODUCTION_TEXT =
  "Il y a un bouton sur la moitié supérieure de l'écran. Maintenez appuyé pour poser votre question à Pronote. Relâchez ensuite le bouton.";
export const SESSION_LOST_TEXT = 'Votre session a expiré. Veuillez vous reconnecter via le mode standard.';

export function talkCaption(state: DialogueState): string {
  if (state === 'recording') return 'Relacher pour envoyer';
  if (state === 'chatting') return 'Traitement en cours...';
  if (state === 'speaking') return 'Appuyer pour interrompre';
  return 'Maintenir pour parler';
}

export interface DialogueOptions {
  voice: BlindVoice;
  services: BlindServices;
  token: string | null;
  deviceId: string | null;
  signedIn: boolean;
  logout(): void;
  /** Speaks a sentence of the reply through the same voice, resolving when it ends. */
  speakSentence(text: string): Promise<void>;
}

export function useBlindDialogue({
  voice,
  services,
  token,
  deviceId,
  signedIn,
  logout,
  speakSentence,
}: DialogueOptions) {
  const [state, setStateValue] = useState<DialogueState>('idle');
  const [status, setStatus] = useState('');
  const [reply, setReply] = useState('');
  const [introHeard, setIntroHeard] = useState(false);
  const stateRef = useRef<DialogueState>('idle');
  const held = useRef(false);
  const transcriber = useRef<Transcriber | null>(null);
  const queue = useRef<SpokenReplyQueue | null>(null);
  const abort = useRef<AbortController | null>(null);
  const interrupted = useRef(false);

  const setState = useCallback((s: DialogueState) => {
    stateRef.current = s;
    setStateValue(s);
  }, []);

  const releaseQueue = () => {
    queue.current?.interrupt();
    queue.current = null;
  };

  const introduce = useCallback(() => voice.speak(INTRODUCTION_TEXT, () => setIntroHeard(true)), [voice]);

  // Session lost while a question was under way.
  const wasSignedIn = useRef(signedIn);
  useEffect(() => {
    if (wasSignedIn.current && !signedIn && stateRef.current !== 'idle') {
      setState('idle');
      setReply('');
      voice.speak(SESSION_LOST_TEXT);
    }
    wasSignedIn.current = signedIn;
  }, [signedIn, setState, voice]);

  // Leaving the screen stops everything.
  useEffect(
    () => () => {
      transcriber.current?.cancel();
      abort.current?.abort();
      queue.current?.interrupt();
      voice.interrupt();
    },
    [voice],
  );

  const ask = async (question: string) => {
    interrupted.current = false;
    const q = new SpokenReplyQueue({
      speakSentence,
      onSpeaking: () => {
        if (!interrupted.current) setState('speaking');
      },
      stopSpeech: () => voice.interrupt(),
    });
    queue.current = q;
    setState('chatting');
    setStatus('Interrogation de Pronote...');
    const controller = new AbortController();
    abort.current = controller;
    let failure: string | null = null;
    let authLost = false;
    try {
      await services.ask(
        question,
        {
          onStatus: setStatus,
          onToken: (piece) => {
            setReply((r) => r + piece);
            q.feed(piece);
          },
          onDone: () => q.end(),
          onError: (message) => {
            failure = message;
          },
          onAuthError: () => {
            authLost = true;
          },
        },
        controller.signal,
      );
      if (failure !== null) throw new Error(failure);
      if (authLost) {
        interrupted.current = true;
        releaseQueue();
        logout();
        return;
      }
      await q.ended;
      if (!interrupted.current && queue.current === q) {
        setState('done');
        setStatus('');
      }
    } catch (error) {
      if (controller.signal.aborted || interrupted.current) return;
      interrupted.current = true;
      releaseQueue();
      const raw = error instanceof Error ? error.message : String(error);
      const message = userMessage(raw) || 'Erreur inconnue';
      voice.speak(message);
      if (isAuthFailure(raw, (error as { status?: number }).status)) {
        logout();
        return;
      }
      setState('error');
      setStatus('');
    }
  };

  const press = async () => {
    if (!signedIn) return;
    held.current = true;
    const wasSpeaking = voice.isSpeaking();
    interrupted.current = true;
    releaseQueue();
    voice.interrupt();
    if (!introHeard) {
      if (wasSpeaking) setIntroHeard(true);
      else {
        introduce();
        return;
      }
    }
    if (!['idle', 'done', 'error', 'speaking'].includes(stateRef.current)) return;
    playEarcon('recordStart');
    setState('recording');
    setReply('');
    setStatus('Écoute en cours...');
    const t = services.transcriber({ token: token ?? undefined, deviceId });
    transcriber.current = t;
    try {
      await t.start();
    } catch {
      transcriber.current = null;
      voice.speak(MIC_DENIED_TEXT);
      setState('error');
    }
  };

  const release = async () => {
    if (!held.current) return;
    held.current = false;
    const t = transcriber.current;
    if (stateRef.current !== 'recording' || !t) return;
    transcriber.current = null;
    playEarcon('recordStop');
    setState('chatting');
    setStatus('Transcription en cours...');
    let text: string;
    try {
      text = await t.stop();
    } catch (error) {
      if ((error as { status?: number }).status === 401) {
        voice.speak('Session expirée. Reconnectez-vous.');
        logout();
        return;
      }
      voice.speak('Erreur lors de la transcription.');
      setState('error');
      setStatus('');
      return;
    }
    if (!token) return;
    console.info(`[BlindMode] Transcription: "${text}"`);
    await ask(text);
  };

  const statusLine =
    status || (state === 'done' ? 'Réponse terminée' : state === 'error' ? 'Erreur' : reply.slice(0, 120));

  return { state, statusLine, reply, introHeard, press, release, introduce };
}
