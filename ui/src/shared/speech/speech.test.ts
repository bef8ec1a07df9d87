import { afterEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../bridge';
import { createFakeBridge } from '../testing/fakeBridge';
import { SpokenReplyQueue } from './replyQueue';
import { speakableText, spelledCharacters, splitSentences } from './speakableText';
import { longestReadingMs, resetSpeechForTests, speak, spell, stopSpeaking } from './speech';
import { chooseVoice, createVoiceChooser, type VoiceInfo } from './voiceChoice';

afterEach(() => {
  setBridgeForTests(null);
  resetSpeechForTests();
  vi.useRealTimers();
});

describe('speakableText', () => {
  it.each([
    ['## Titre\n\n- **Lundi** : [cours](x)', 'Titre\n\nLundi : cours'],
    ['Un *mot* et __un autre__, _encore_ et ~~barré~~', 'Un mot et un autre, encore et barré'],
    ['Lance `get_grades` ici', 'Lance get_grades ici'],
    ['1. premier\n2. second\n  * puce', 'premier\nsecond\npuce'],
    ['a\n\n\n\n\nb', 'a\n\nb'],
    ['   ', ''],
  ])('%j reads as %j', (markdown, spoken) => {
    expect(speakableText(markdown)).toBe(spoken);
  });
});

describe('splitSentences', () => {
  it.each([
    ['Bonjour. Voici', ['Bonjour.'], 'Voici'],
    ['Bonjour.', [], 'Bonjour.'],
    ['Quoi ? Oui ! Bien… Fin', ['Quoi ?', 'Oui !', 'Bien…'], 'Fin'],
    ['- Lundi\n- Mardi', ['- Lundi'], '- Mardi'],
    ['Note 12.5 sur 20', [], 'Note 12.5 sur 20'],
    ['Fini. ', ['Fini.'], ''],
  ])('%j', (text, sentences, remainder) => {
    expect(splitSentences(text)).toEqual({ sentences, remainder });
  });
});

describe('spelling', () => {
  it.each([
    ['4e-B', ['4', 'e', 'tiret', 'B']],
    [" l'É.t,é/2: ", ['l', 'apostrophe', 'É', 'point', 't', 'virgule', 'é', 'slash', '2', 'deux points']],
    ['a b', ['a', 'espace', 'b']],
  ])('%j is spoken as %j', (text, names) => {
    expect(spelledCharacters(text)).toEqual(names);
  });

  it('says each character after the previous one ended, 300 ms apart, and stops without calling back', async () => {
    vi.useFakeTimers();
    const bridge = createFakeBridge({
      speech_voices: () => ({ available: true, voices: [{ name: 'French (France)', language: 'fr-FR' }] }),
    });
    let n = 0;
    bridge.on('speech_speak', () => ({ utteranceId: `u${++n}` }));
    bridge.on('speech_stop', () => null);
    setBridgeForTests(bridge);
    const said = () => bridge.callsOf('speech_speak').map((a) => a.text);
    const done = vi.fn();
    const stop = spell('4e-B', 'Amelie', done);
    await vi.waitFor(() => expect(said()).toEqual(['4']));
    bridge.emit('speech-end', { utteranceId: 'u1', interrupted: false });
    await vi.advanceTimersByTimeAsync(299);
    expect(said()).toEqual(['4']);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(said()).toEqual(['4', 'e']));
    stop();
    bridge.emit('speech-end', { utteranceId: 'u2', interrupted: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(said()).toEqual(['4', 'e']);
    expect(done).not.toHaveBeenCalled();
    expect(bridge.callsOf('speech_stop')).toHaveLength(1);
  });
});

describe('voice choice', () => {
  const v = (name: string, language: string, local = true): VoiceInfo => ({ name, language, local });

  it.each([
    [
      'the first word of the preference',
      [v('Thomas', 'fr-FR'), v('Amelie', 'fr-CA')],
      'Amelie (x)',
      'Amelie',
    ],
    [
      'a local voice before a remote one',
      [v('Google français', 'fr-FR', false), v('Hortense', 'fr-FR')],
      'Zoé',
      'Hortense',
    ],
    ['a quality word', [v('Paul', 'fr-CA'), v('Denise Natural', 'fr-CA')], '', 'Denise Natural'],
    ['exactly fr-FR', [v('Julie', 'fr-BE'), v('Marie', 'fr-FR')], 'Zoé', 'Marie'],
    ['the earlier voice on a tie', [v('Julie', 'fr-BE'), v('Marie', 'fr-CH')], 'Zoé', 'Julie'],
    [
      'French voices only',
      [v('Samantha', 'en-US'), v('Amelie', 'en-GB'), v('Lea', 'fr-FR')],
      'Amelie',
      'Lea',
    ],
  ])('prefers %s', (_why, voices, preference, expected) => {
    expect(chooseVoice(voices, preference)?.name).toBe(expected);
  });

  it('falls back to the platform default when no French voice exists', () => {
    expect(chooseVoice([v('Samantha', 'en-US')], 'Amelie')).toBeNull();
  });

  it('keeps its choice until the number of voices changes', () => {
    const choose = createVoiceChooser<VoiceInfo>();
    const first = [v('Julie', 'fr-BE')];
    expect(choose(first, 'Amelie')?.name).toBe('Julie');
    expect(choose([v('Marie', 'fr-FR')], 'Amelie')?.name).toBe('Julie');
    expect(choose([v('Julie', 'fr-BE'), v('Amelie', 'fr-FR')], 'Amelie')?.name).toBe('Amelie');
  });
});

describe('speak', () => {
  it('uses the host voice chosen by the rules and ends when the host reports the end', async () => {
    const bridge = createFakeBridge({
      speech_voices: () => ({
        available: true,
        voices: [
          { name: 'English', language: 'en' },
          { name: 'French (Belgium)', language: 'fr-BE' },
          { name: 'French (France)', language: 'fr-FR' },
        ],
      }),
      speech_speak: () => ({ utteranceId: 'a' }),
    });
    setBridgeForTests(bridge);
    const ended = vi.fn();
    speak('Bonjour', 'Amelie', ended);
    await vi.waitFor(() => expect(bridge.callsOf('speech_speak')).toHaveLength(1));
    expect(bridge.callsOf('speech_speak')[0]).toEqual({
      text: 'Bonjour',
      voice: 'French (France)',
      language: 'fr-FR',
    });
    expect(ended).not.toHaveBeenCalled();
    bridge.emit('speech-end', { utteranceId: 'other', interrupted: false });
    bridge.emit('speech-end', { utteranceId: 'a', interrupted: false });
    expect(ended).toHaveBeenCalledTimes(1);
  });

  it('counts an utterance the host never reports as ended once a generous reading time has passed', async () => {
    vi.useFakeTimers();
    setBridgeForTests(
      createFakeBridge({
        speech_voices: () => ({ available: true, voices: [] }),
        speech_speak: () => ({ utteranceId: 'lost' }),
      }),
    );
    const ended = vi.fn();
    speak('Bonjour', 'Amelie', ended);
    await vi.advanceTimersByTimeAsync(longestReadingMs('Bonjour') - 1);
    expect(ended).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toHaveBeenCalledTimes(1);
  });

  it('ends at once when neither the host nor the web view can speak', async () => {
    setBridgeForTests(createFakeBridge({ speech_voices: () => ({ available: false, voices: [] }) }));
    const ended = vi.fn();
    speak('Bonjour', 'Amelie', ended);
    await vi.waitFor(() => expect(ended).toHaveBeenCalledTimes(1));
    stopSpeaking();
  });
});

describe('SpokenReplyQueue', () => {
  function scriptedVoice() {
    const said: string[] = [];
    const ends: (() => void)[] = [];
    const speakSentence = (text: string) =>
      new Promise<void>((resolve) => {
        said.push(text);
        ends.push(resolve);
      });
    const endCurrent = () => ends.shift()?.();
    return { said, speakSentence, endCurrent };
  }

  it('reads whole sentences as they complete, one after the other, and ends after the last', async () => {
    const voice = scriptedVoice();
    const speaking = vi.fn();
    const queue = new SpokenReplyQueue({ speakSentence: voice.speakSentence, onSpeaking: speaking });
    let ended = false;
    void queue.ended.then(() => (ended = true));
    for (const piece of [
      'Vous ',
      'avez ',
      '**trois** ',
      'cours. ',
      'Le ',
      'premier ',
      'à ',
      '8h.',
      ' Bon',
      'ne journée',
    ]) {
      queue.feed(piece);
    }
    await vi.waitFor(() => expect(voice.said).toEqual(['Vous avez trois cours.']));
    voice.endCurrent();
    await vi.waitFor(() => expect(voice.said).toHaveLength(2));
    queue.end();
    voice.endCurrent();
    await vi.waitFor(() => expect(voice.said).toHaveLength(3));
    expect(voice.said).toEqual(['Vous avez trois cours.', 'Le premier à 8h.', 'Bonne journée']);
    expect(ended).toBe(false);
    voice.endCurrent();
    await queue.ended;
    expect(speaking).toHaveBeenCalledTimes(3);
  });

  it('skips what has nothing to say and ends at once when the reply was empty', async () => {
    const voice = scriptedVoice();
    const queue = new SpokenReplyQueue({ speakSentence: voice.speakSentence });
    queue.push('   ');
    queue.push('**  **');
    queue.end();
    await queue.ended;
    expect(voice.said).toEqual([]);
  });

  it('an interruption stops the voice, drops the queue and ends even if the voice never reports', async () => {
    const voice = scriptedVoice();
    const stopSpeech = vi.fn();
    const queue = new SpokenReplyQueue({ speakSentence: voice.speakSentence, stopSpeech });
    queue.push('Un.');
    queue.push('Deux.');
    await vi.waitFor(() => expect(voice.said).toEqual(['Un.']));
    queue.interrupt();
    await queue.ended;
    queue.push('Trois.');
    expect(voice.said).toEqual(['Un.']);
    expect(stopSpeech).toHaveBeenCalledTimes(1);
    expect(queue.isInterrupted).toBe(true);
  });
});
