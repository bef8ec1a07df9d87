import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BlindServices, QuestionCallbacks } from './blindServices';
import type { BlindVoice } from './blindVoice';
import { INTRODUCTION_TEXT, SESSION_LOST_TEXT, talkCaption, useBlindDialogue } from './useBlindDialogue';

vi.mock('./earcons', () => ({ playEarcon: () => {} }));

// A voice whose utterances end only when the test says so.
function fakeVoice() {
  const spoken: string[] = [];
  let pending: (() => void) | null = null;
  let speaking = false;
  const voice: BlindVoice = {
    speak(text, then) {
      spoken.push(text);
      speaking = true;
      pending = () => {
        speaking = false;
        then?.();
      };
    },
    spell: () => {},
    interrupt() {
      speaking = false;
      pending = null;
    },
    isSpeaking: () => speaking,
  };
  return { voice, spoken, finish: () => pending?.() };
}

// The microphone and the model cannot run here: the transcriber hears a fixed
// question and the assistant answers with scripted pieces.
function fakeServices(reply: string[]) {
  const asked: string[] = [];
  const services: BlindServices = {
    transcriber: () => ({
      start: async () => {},
      stop: async () => 'Quels cours ai-je demain ?',
      cancel: () => {},
    }),
    ask: async (question: string, cb: QuestionCallbacks) => {
      asked.push(question);
      cb.onStatus('Recherche dans Pronote...');
      for (const piece of reply) cb.onToken(piece);
      cb.onDone(reply.join(''));
    },
  };
  return { services, asked };
}

let v: ReturnType<typeof fakeVoice>;
beforeEach(() => {
  v = fakeVoice();
});

function setup(services: BlindServices, signedIn = true) {
  return renderHook(
    (props: { signedIn: boolean }) =>
      useBlindDialogue({
        voice: v.voice,
        services,
        token: 'tok',
        deviceId: null,
        signedIn: props.signedIn,
        logout: () => {},
        speakSentence: (text) => new Promise<void>((resolve) => v.voice.speak(text, resolve)),
      }),
    { initialProps: { signedIn } },
  );
}

describe('dialogue mode', () => {
  it('plays the introduction on a press before it was ever heard, then records on the next press', async () => {
    const { services } = fakeServices(['Demain, ', 'vous avez maths.']);
    const { result } = setup(services);
    await act(() => result.current.press());
    expect(v.spoken).toEqual([INTRODUCTION_TEXT]);
    expect(result.current.state).toBe('idle');
    // Pressing during the introduction cuts it and records at once.
    await act(() => result.current.press());
    expect(result.current.state).toBe('recording');
    expect(talkCaption(result.current.state)).toBe('Relacher pour envoyer');
  });

  it('asks the question heard, reads the reply, and a press while reading starts a new recording', async () => {
    const { services, asked } = fakeServices(['Demain, vous avez maths. ', 'Puis français.']);
    const { result } = setup(services);
    act(() => result.current.introduce());
    act(() => v.finish());
    expect(result.current.introHeard).toBe(true);
    await act(() => result.current.press());
    // The reply is still being read: the release does not end until it has.
    let released: Promise<void> = Promise.resolve();
    await act(async () => {
      released = result.current.release();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(asked).toEqual(['Quels cours ai-je demain ?']);
    expect(result.current.state).toBe('speaking');
    expect(v.spoken.at(-1)).toBe('Demain, vous avez maths.');
    await act(() => result.current.press());
    expect(result.current.state).toBe('recording');
    await act(() => released);
    expect(result.current.state).toBe('recording');
  });

  it('goes back to idle and says so when the session is lost during a question', async () => {
    const { services } = fakeServices([]);
    const { result, rerender } = setup(services);
    act(() => result.current.introduce());
    act(() => v.finish());
    await act(() => result.current.press());
    rerender({ signedIn: false });
    expect(result.current.state).toBe('idle');
    expect(v.spoken.at(-1)).toBe(SESSION_LOST_TEXT);
  });
});
