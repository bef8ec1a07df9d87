// The microphone is a stand-in (none can run here); the speech is the host's,
// through a fake bridge whose "speech-end" events the test sends.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useChatContext } from '../../app/chat';
import { LiveAnnouncer } from '../../shared/announcer';
import { setBridgeForTests } from '../../shared/bridge';
import { setAppSettingsForTests } from '../../shared/companion';
import { resetSpeechForTests } from '../../shared/speech/speech';
import { SETTINGS_KEY } from '../../shared/storage';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { installFakeMicrophone } from '../../shared/testing/fakeMicrophone';
import { PSEUDONYMS_KEY } from './assistantSettings';
import { renderOpenPanel, TEST_APP_SETTINGS } from './testSupport';

let fake: FakeBridge;
let logout: ReturnType<typeof vi.fn<() => void>>;
let sttStatus: number;
let shown: { sender: string; text: string }[] = [];

function Messages() {
  const { messages } = useChatContext();
  useEffect(() => {
    shown = messages.map((m) => ({ sender: m.sender, text: m.text }));
  }, [messages]);
  return null;
}

function renderVoice() {
  logout = vi.fn<() => void>();
  return renderOpenPanel(
    { logoutAction: logout },
    <>
      <LiveAnnouncer />
      <Messages />
    </>,
  );
}

const statusLine = () => document.querySelector('.assistant-voice-status')?.textContent;
const spoken = () => fake.callsOf('speech_speak').map((a) => a.text);

beforeEach(() => {
  shown = [];
  sttStatus = 200;
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ startupMode: 'vocal' }));
  localStorage.setItem(PSEUDONYMS_KEY, 'false');
  installFakeMicrophone();
  setAppSettingsForTests(TEST_APP_SETTINGS);
  let n = 0;
  fake = installFakeBridge({
    speech_voices: () => ({ available: true, voices: [{ name: 'French (France)', language: 'fr-FR' }] }),
    speech_speak: () => ({ utteranceId: `u${++n}` }),
    speech_stop: () => null,
    assistant_tools: () => [],
    assistant_tool_status: () => '',
  });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      if (url.endsWith('/api/vocal/stt')) {
        return sttStatus === 200
          ? new Response(JSON.stringify({ text: ' Quels cours ai-je demain ? ' }), { status: 200 })
          : new Response(JSON.stringify({ error: 'Token invalide' }), { status: sttStatus });
      }
      const content = 'Vous avez **deux** cours. Le premier à 8h.';
      return new Response(
        JSON.stringify({ choices: [{ finish_reason: 'stop', message: { role: 'assistant', content } }] }),
        { status: 200 },
      );
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  setBridgeForTests(null);
  setAppSettingsForTests(null);
  resetSpeechForTests();
});

async function holdAndRelease() {
  const button = await screen.findByRole('button', { name: 'Maintenir pour parler' });
  fireEvent.pointerDown(button);
  const recording = await screen.findByRole('button', { name: 'Relacher pour envoyer' });
  fireEvent.pointerUp(recording);
}

describe('VoiceView', () => {
  it('asks the spoken question through the local tools and reads the answer sentence by sentence', async () => {
    renderVoice();
    await holdAndRelease();
    await waitFor(() => expect(spoken()).toEqual(['Vous avez deux cours.']));
    expect(statusLine()).toBe('Lecture de la reponse...');
    act(() => fake.emit('speech-end', { utteranceId: 'u1', interrupted: false }));
    await waitFor(() => expect(spoken()).toEqual(['Vous avez deux cours.', 'Le premier à 8h.']));
    act(() => fake.emit('speech-end', { utteranceId: 'u2', interrupted: false }));
    await waitFor(() => expect(statusLine()).toBe('Reponse prete !'));
    expect(screen.getByText('Quels cours ai-je demain ?')).toBeTruthy();
    expect(shown).toEqual([
      { sender: 'user', text: 'Quels cours ai-je demain ?' },
      { sender: 'bot', text: 'Vous avez **deux** cours. Le premier à 8h.' },
    ]);
  });

  it('a new press while reading stops the reading first', async () => {
    renderVoice();
    await holdAndRelease();
    await waitFor(() => expect(spoken()).toHaveLength(1));
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Maintenir pour parler' }));
    await screen.findByRole('button', { name: 'Relacher pour envoyer' });
    expect(fake.callsOf('speech_stop').length).toBeGreaterThan(0);
    act(() => fake.emit('speech-end', { utteranceId: 'u1', interrupted: true }));
    await new Promise((r) => setTimeout(r, 30));
    expect(spoken()).toEqual(['Vous avez deux cours.']);
  });

  it('a refused microphone shows and says the error, and the release does nothing more', async () => {
    installFakeMicrophone(() => false);
    renderVoice();
    const button = await screen.findByRole('button', { name: 'Maintenir pour parler' });
    fireEvent.pointerDown(button);
    await waitFor(() =>
      expect(statusLine()).toBe(
        "Impossible d'acceder au microphone. Verifiez les permissions de votre navigateur.",
      ),
    );
    fireEvent.pointerUp(button);
    await waitFor(() => expect(spoken()).toHaveLength(1));
    expect(fetch).not.toHaveBeenCalled();
  });

  it('a transcription refused with 401 is spoken in the non-visual profile, then signs out', async () => {
    sttStatus = 401;
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ startupMode: 'vocal', accessibilityProfile: 2 }));
    renderVoice();
    await holdAndRelease();
    await waitFor(() => expect(logout).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(spoken()).toEqual(['Votre session a expire. Veuillez vous reconnecter.']));
  });
});
