// The page's voice. The host's native French speech is used whenever it
// answers; the web view's own synthesiser (English voices only on most Linux
// machines) is the fallback. Speech is one shared channel: stopping it stops
// every utterance, whoever started it.
import { hasBridge, invoke, listen } from '../bridge';
import { spelledCharacters } from './speakableText';
import { createVoiceChooser, type VoiceInfo } from './voiceChoice';

export const SPEECH_LANGUAGE = 'fr-FR';
export const SPEECH_RATE = 1.05;
const SPELLING_PAUSE_MS = 300;

export type StopSpeech = () => void;

interface Backend {
  /** Speaks and calls `onEnd` once, when the utterance ends, fails or is stopped. */
  speak(text: string, voiceName: string, onEnd: () => void): void;
  stop(): void;
}

// --- The host's speech --------------------------------------------------------

/** Far longer than any voice takes to read `text` (slow speech, 5 characters a second). */
export function longestReadingMs(text: string): number {
  return 10_000 + 200 * text.length;
}

interface NativeVoice extends VoiceInfo {
  variant?: string;
}

function createNativeBackend(voices: NativeVoice[]): Backend {
  const choose = createVoiceChooser<NativeVoice>();
  const waiting = new Map<string, () => void>();
  // An end can be reported before the command's own answer arrives.
  const endedEarly = new Set<string>();
  const listening = listen<{ utteranceId?: string }>('speech-end', (payload) => {
    const id = payload?.utteranceId;
    if (typeof id !== 'string') return;
    const done = waiting.get(id);
    if (done) {
      waiting.delete(id);
      done();
    } else {
      endedEarly.add(id);
    }
  }).catch(() => undefined);
  return {
    speak(text, voiceName, onEnd) {
      const voice = choose(voices, voiceName);
      void listening
        .then(() =>
          // No rate: the host's speech keeps the one the teacher set for their
          // screen reader, which a fixed 1.05 would override.
          invoke('speech_speak', {
            text,
            language: SPEECH_LANGUAGE,
            ...(voice ? { voice: voice.name } : {}),
          }),
        )
        .then(({ utteranceId }) => {
          if (endedEarly.delete(utteranceId)) {
            onEnd();
            return;
          }
          // speech-dispatcher with no working sound output never reports an
          // end: past a generous reading time the utterance counts as over, so
          // a spoken reply cannot hang on its first sentence.
          const guard = setTimeout(() => {
            if (waiting.delete(utteranceId)) onEnd();
          }, longestReadingMs(text));
          waiting.set(utteranceId, () => {
            clearTimeout(guard);
            onEnd();
          });
        })
        .catch(() => onEnd());
    },
    stop() {
      void invoke('speech_stop', {}).catch(() => undefined);
      // The host reports each stopped utterance as ended; callers still waiting
      // when it cannot (its speech service gone) are released here.
      const pending = [...waiting.values()];
      waiting.clear();
      for (const done of pending) done();
    },
  };
}

// --- The web view's synthesiser ----------------------------------------------

interface WebVoice extends VoiceInfo {
  voice: SpeechSynthesisVoice;
}

function createWebBackend(): Backend {
  const choose = createVoiceChooser<WebVoice>();
  const synth = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  return {
    speak(text, voiceName, onEnd) {
      if (!synth || typeof SpeechSynthesisUtterance === 'undefined') {
        setTimeout(onEnd, 0);
        return;
      }
      const utterance = new SpeechSynthesisUtterance(text);
      utterance.lang = SPEECH_LANGUAGE;
      utterance.rate = SPEECH_RATE;
      const voices = synth
        .getVoices()
        .map((v) => ({ name: v.name, language: v.lang, local: v.localService, voice: v }));
      const chosen = choose(voices, voiceName);
      if (chosen) utterance.voice = chosen.voice;
      let ended = false;
      const end = () => {
        if (ended) return;
        ended = true;
        onEnd();
      };
      utterance.onend = end;
      utterance.onerror = end;
      synth.speak(utterance);
    },
    stop() {
      synth?.cancel();
    },
  };
}

// --- Choosing the backend -----------------------------------------------------

let backend: Promise<Backend> | null = null;

async function detectBackend(): Promise<Backend> {
  if (hasBridge()) {
    try {
      const answer = await invoke('speech_voices', {});
      if (answer?.available) {
        const voices = (answer.voices ?? []).map((v) => ({
          name: v.name,
          language: v.language,
          variant: v.variant,
          local: true,
        }));
        return createNativeBackend(voices);
      }
    } catch {
      // A host without speech commands: the web view's synthesiser reads.
    }
  }
  return createWebBackend();
}

function currentBackend(): Promise<Backend> {
  backend ??= detectBackend();
  return backend;
}

/** Forgets the chosen backend, so the next speech looks again (tests, host restart). */
export function resetSpeechForTests(): void {
  backend = null;
}

/**
 * Speaks `text` with the preferred French voice after whatever is already
 * playing; `onEnd` is called once when it ends or fails. The returned
 * operation stops all speech.
 */
export function speak(text: string, voiceName: string, onEnd?: () => void): StopSpeech {
  let called = false;
  const end = () => {
    if (called) return;
    called = true;
    onEnd?.();
  };
  void currentBackend().then(
    (b) => b.speak(text, voiceName, end),
    () => end(),
  );
  return stopSpeaking;
}

/** Speaks `text` and resolves when it has ended (or failed). */
export function speakAndWait(text: string, voiceName: string): Promise<void> {
  return new Promise((resolve) => {
    speak(text, voiceName, resolve);
  });
}

export function stopSpeaking(): void {
  if (!backend) return;
  void backend.then((b) => b.stop());
}

/**
 * Spells `text` one character at a time, 300 ms apart, then calls `onDone`.
 * Stopping ends the sequence at once without calling `onDone`.
 */
export function spell(text: string, voiceName: string, onDone?: () => void): StopSpeech {
  const names = spelledCharacters(text);
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const say = (index: number) => {
    if (stopped) return;
    if (index >= names.length) {
      onDone?.();
      return;
    }
    speak(names[index], voiceName, () => {
      if (stopped) return;
      timer = setTimeout(() => say(index + 1), SPELLING_PAUSE_MS);
    });
  };
  say(0);
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    stopSpeaking();
  };
}
