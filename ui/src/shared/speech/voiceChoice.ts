// Which of the available voices reads French for a preferred voice name.
// The same rules serve the host's native voices and the web view's own.

export interface VoiceInfo {
  name: string;
  /** BCP 47 language, such as "fr-FR". */
  language: string;
  /** An on-device voice (the host's voices always are). */
  local: boolean;
}

const QUALITY_WORDS = ['online', 'natural', 'neural', 'premium', 'enhanced', 'google'];

function score(voice: VoiceInfo): number {
  const name = voice.name.toLowerCase();
  return (
    (voice.local ? 10 : 0) +
    (QUALITY_WORDS.some((w) => name.includes(w)) ? 5 : 0) +
    (voice.language === 'fr-FR' ? 3 : 0)
  );
}

/**
 * The French voice for `voiceName`: the first whose name holds the preference's
 * first word, else the best scored (the earlier one on a tie); null when no
 * French voice exists, so the platform's default reads with the language "fr-FR".
 */
export function chooseVoice<V extends VoiceInfo>(voices: readonly V[], voiceName: string): V | null {
  const french = voices.filter((v) => v.language.toLowerCase().startsWith('fr'));
  if (french.length === 0) return null;
  const word = voiceName.trim().split(/\s+/)[0]?.toLowerCase() ?? '';
  if (word) {
    const named = french.find((v) => v.name.toLowerCase().includes(word));
    if (named) return named;
  }
  let best = french[0];
  for (const voice of french) if (score(voice) > score(best)) best = voice;
  return best;
}

/** `chooseVoice` remembered per preference and voice count (voices often arrive late). */
export function createVoiceChooser<V extends VoiceInfo>() {
  const cache = new Map<string, V | null>();
  return (voices: readonly V[], voiceName: string): V | null => {
    const key = `${voiceName}|${voices.length}`;
    if (!cache.has(key)) cache.set(key, chooseVoice(voices, voiceName));
    return cache.get(key) ?? null;
  };
}
