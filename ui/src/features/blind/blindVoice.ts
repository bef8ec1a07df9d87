// The non-visual mode's one voice: each utterance cuts the one before, and only
// the latest utterance may run what follows it.
import { speak as speakText, spell as spellText, stopSpeaking } from '../../shared/speech/speech';

export interface BlindVoice {
  /** Stops any speech, then says `text`; `then` runs when it ends unless a newer utterance came. */
  speak(text: string, then?: () => void): void;
  spell(text: string): void;
  /** Stops everything; no pending follow-up runs. */
  interrupt(): void;
  /** Whether an utterance of this voice is still playing. */
  isSpeaking(): boolean;
}

export interface SpeechOutput {
  speak(text: string, voice: string, onEnd: () => void): void;
  spell(text: string, voice: string, onDone: () => void): void;
  stop(): void;
}

export const platformSpeech: SpeechOutput = {
  speak: (text, voice, onEnd) => void speakText(text, voice, onEnd),
  spell: (text, voice, onDone) => void spellText(text, voice, onDone),
  stop: stopSpeaking,
};

export function createBlindVoice(voiceName: () => string, output: SpeechOutput = platformSpeech): BlindVoice {
  let sequence = 0;
  let speaking = false;
  const say = (start: (onEnd: () => void) => void, then?: () => void) => {
    output.stop();
    const mine = ++sequence;
    speaking = true;
    start(() => {
      if (mine !== sequence) return;
      speaking = false;
      then?.();
    });
  };
  return {
    speak: (text, then) => say((end) => output.speak(text, voiceName(), end), then),
    spell: (text) => say((end) => output.spell(text, voiceName(), end)),
    interrupt() {
      sequence++;
      speaking = false;
      output.stop();
    },
    isSpeaking: () => speaking,
  };
}
