// Push-to-talk: hold the button, ask aloud, hear the answer sentence by
// sentence as it arrives. The spoken turn runs the same local tool loop as a
// typed one, since only this machine reaches the teacher's Pronote session.
import { Loader2, Mic, RotateCcw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../../app/auth';
import { HISTORY_LIMIT, timeNow, useChatContext } from '../../app/chat';
import { useAnnouncement } from '../../shared/announcer';
import { isApiError } from '../../shared/apiError';
import { transcribeAudio } from '../../shared/companion';
import { isAuthFailure, userMessage } from '../../shared/errors';
import { AudioRecorder } from '../../shared/speech/audioRecorder';
import { SpokenReplyQueue } from '../../shared/speech/replyQueue';
import { speakableText } from '../../shared/speech/speakableText';
import { speak, speakAndWait, stopSpeaking } from '../../shared/speech/speech';
import { speakErrorIfBlind, type RunTurn } from './conversation';
import { MarkdownMessage } from './MarkdownMessage';

export type VoiceState = 'idle' | 'recording' | 'chatting' | 'speaking' | 'done' | 'error';

const STATE_TEXT: Record<VoiceState, string> = {
  idle: 'Maintenir pour parler',
  recording: 'Ecoute en cours...',
  chatting: 'Interrogation de Pronote...',
  speaking: 'Lecture de la reponse...',
  done: 'Reponse prete !',
  error: 'Une erreur est survenue',
};

const MIC_ERROR = "Impossible d'acceder au micro. Verifiez les permissions.";
const STOP_ERROR = "Erreur lors de l'arret de l'enregistrement";

class VoiceFailure extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
  }
}

export function VoiceView({
  runTurn,
  voice,
  deviceId,
  footer,
}: {
  runTurn: RunTurn;
  voice: string;
  deviceId: string | null;
  footer: React.ReactNode;
}) {
  const { token, logoutAction } = useAuth();
  const { addMessage, takeId, historyRef } = useChatContext();
  const [state, setState] = useState<VoiceState>('idle');
  const [question, setQuestion] = useState('');
  const [answer, setAnswer] = useState('');
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const stateRef = useRef<VoiceState>('idle');
  const recorder = useRef<AudioRecorder | null>(null);
  const turn = useRef<AbortController | null>(null);
  const queue = useRef<SpokenReplyQueue | null>(null);
  const reading = useRef(false);

  const enter = useCallback((next: VoiceState) => {
    stateRef.current = next;
    setState(next);
  }, []);

  const interruptReading = useCallback(() => {
    queue.current?.interrupt();
    queue.current = null;
    if (reading.current) stopSpeaking();
    reading.current = false;
  }, []);

  useEffect(
    () => () => {
      recorder.current?.cancel();
      turn.current?.abort();
      queue.current?.interrupt();
      stopSpeaking();
    },
    [],
  );

  const fail = useCallback(
    (failure: unknown) => {
      interruptReading();
      const message = failure instanceof Error ? failure.message : String(failure);
      const status = failure instanceof VoiceFailure || isApiError(failure) ? failure.status : undefined;
      if (isAuthFailure(message, status)) {
        speak(userMessage(message), voice);
        logoutAction();
        return;
      }
      setError(userMessage(message));
      enter('error');
      speak(userMessage(message), voice);
    },
    [enter, interruptReading, logoutAction, voice],
  );

  const ask = useCallback(
    (text: string) => {
      setQuestion(text);
      enter('chatting');
      const spoken = new SpokenReplyQueue({
        speakSentence: (sentence) => {
          reading.current = true;
          return speakAndWait(sentence, voice);
        },
        onSpeaking: () => enter('speaking'),
        stopSpeech: stopSpeaking,
      });
      queue.current = spoken;
      const history = historyRef.current.slice(-HISTORY_LIMIT);
      let reply = '';
      const record = (content: string) => {
        const time = timeNow();
        historyRef.current.push({ role: 'user', content: text }, { role: 'assistant', content });
        addMessage({ id: takeId(), text, sender: 'user', time });
        addMessage({ id: takeId(), text: content, sender: 'bot', time });
      };
      turn.current = runTurn(text, history, {
        onStatus: setStatus,
        onToken: (piece) => {
          reply += piece;
          setAnswer(reply);
          spoken.feed(piece);
        },
        onDone: () => {
          turn.current = null;
          record(reply);
          spoken.end();
          void spoken.ended.then(() => {
            reading.current = false;
            if (!spoken.isInterrupted && queue.current === spoken) enter('done');
          });
        },
        onError: (message) => {
          turn.current = null;
          record(`Erreur : ${message}`);
          speakErrorIfBlind(message);
          fail(new VoiceFailure(message));
        },
      });
    },
    [addMessage, enter, fail, historyRef, runTurn, takeId, voice],
  );

  const press = async () => {
    const current = stateRef.current;
    if (current === 'speaking') interruptReading();
    else if (current !== 'idle' && current !== 'done' && current !== 'error') return;
    setQuestion('');
    setAnswer('');
    setStatus('');
    setError('');
    enter('recording');
    const r = new AudioRecorder(deviceId);
    recorder.current = r;
    try {
      await r.start();
    } catch {
      recorder.current = null;
      fail(new VoiceFailure(MIC_ERROR));
    }
  };

  const release = async () => {
    if (stateRef.current !== 'recording' || !recorder.current) return;
    const r = recorder.current;
    recorder.current = null;
    let text: string;
    try {
      const recording = await r.stop();
      if (!token) {
        enter('idle');
        return;
      }
      enter('chatting');
      setStatus('Transcription en cours...');
      text = (await transcribeAudio(recording, token)).trim();
    } catch (failure) {
      if (isApiError(failure) && failure.status === 401) {
        speakErrorIfBlind(failure.message);
        logoutAction();
        return;
      }
      fail(new VoiceFailure(STOP_ERROR));
      return;
    }
    setStatus('');
    if (!text) {
      enter('idle');
      return;
    }
    ask(text);
  };

  const replay = () => {
    interruptReading();
    enter('speaking');
    reading.current = true;
    speak(speakableText(answer), voice, () => {
      reading.current = false;
      if (stateRef.current === 'speaking') enter('done');
    });
  };

  const busy = state === 'chatting';
  const line =
    state === 'error' && error ? error : state === 'chatting' && status ? status : STATE_TEXT[state];

  useAnnouncement(line, 'polite');

  return (
    <div className="assistant-voice-view">
      <div className={`assistant-talk${state === 'recording' ? ' recording' : ''}`}>
        {state === 'recording' && <span className="assistant-ring" aria-hidden="true" />}
        {state === 'recording' && <span className="assistant-ring second" aria-hidden="true" />}
        <button
          type="button"
          className="assistant-talk-button"
          aria-label={state === 'recording' ? 'Relacher pour envoyer' : 'Maintenir pour parler'}
          disabled={busy}
          onPointerDown={() => void press()}
          onPointerUp={() => void release()}
          onPointerLeave={() => void release()}
          onKeyDown={(e) => {
            if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) {
              e.preventDefault();
              void press();
            }
          }}
          onKeyUp={(e) => {
            if (e.key === ' ' || e.key === 'Enter') {
              e.preventDefault();
              void release();
            }
          }}
        >
          {busy ? (
            <Loader2 className="spin" size={40} aria-hidden="true" />
          ) : (
            <Mic size={40} aria-hidden="true" />
          )}
          <span className="assistant-talk-caption" aria-hidden="true">
            {state === 'recording' ? 'Relacher' : 'Maintenir'}
          </span>
        </button>
      </div>
      <p className="assistant-voice-status">
        {line}
        {state === 'speaking' && <span className="assistant-reading-mark" aria-hidden="true" />}
      </p>
      {(state === 'done' || state === 'error') && answer && (
        <button type="button" className="button button-secondary assistant-replay" onClick={replay}>
          <RotateCcw size={16} aria-hidden="true" /> Réécouter la réponse
        </button>
      )}
      {question && <p className="assistant-voice-question">{question}</p>}
      {answer && (
        <section className="assistant-answer-card" aria-label="Réponse">
          <h3>Réponse</h3>
          <MarkdownMessage text={answer} />
        </section>
      )}
      {footer}
    </div>
  );
}
