import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter } from 'react-router';
import { AppProviders } from '../../app/App';
import { NativeCommandError, setBridgeForTests, type JsonValue } from '../../shared/bridge';
import { resetNativeStorageForTests } from '../../shared/nativeStorage';
import { fakeSecretHandlers, fakeStoreHandlers, installFakeBridge } from '../../shared/testing/fakeBridge';
import { BlindProfileSelector } from './BlindProfileSelector';
import type { BlindServices } from './blindServices';
import type { BlindVoice } from './blindVoice';

// The microphone cannot run here: the transcriber is a fake that "hears" the
// text the test gives it.
let heard = '';
const services: BlindServices = {
  transcriber: () => ({ start: async () => {}, stop: async () => heard, cancel: () => {} }),
  ask: async () => {},
};

let spoken: string[];
const voice: BlindVoice = {
  speak: (t, then) => {
    spoken.push(t);
    then?.();
  },
  spell: () => {},
  interrupt: () => {},
  isSpeaking: () => false,
};

function installProfiles() {
  const store = fakeStoreHandlers();
  store.files.set(
    'credentials.json',
    new Map<string, JsonValue>([
      [
        'ardelle_profiles',
        JSON.stringify([
          {
            id: 'p1',
            name: 'Collège Jean Moulin',
            pronoteUrl: 'https://p1/pronote/',
            username: 'cmartin',
            pronoteToken: 'tok',
            deviceUUID: 'd',
            userName: 'Mme Claire Martin',
            establishment: '',
            automationBlob: { v: 1, salt: 's', iv: 'i', data: 'd' },
          },
        ]),
      ],
    ]),
  );
  return installFakeBridge({
    ...store,
    ...fakeSecretHandlers(),
    // No session comes back at start, so the sign-in screen stays.
    auth_reconnect_token: () => {
      throw new NativeCommandError('SessionExpiredError', 'expired');
    },
    vault_open: ({ code }) => {
      if (code !== '4721') throw new NativeCommandError('VaultCodeError', 'Code incorrect');
      return { entFormSteps: [] };
    },
    session_activate: () => null,
  });
}

async function say(text: string) {
  heard = text;
  const talk = screen.getByRole('button', { name: / Maintenir pour dire le code$/ });
  await act(async () => {
    fireEvent.pointerDown(talk);
  });
  await act(async () => {
    fireEvent.pointerUp(talk);
  });
}

beforeEach(() => {
  spoken = [];
  localStorage.clear();
  resetNativeStorageForTests();
});
afterEach(() => {
  setBridgeForTests(null);
  vi.restoreAllMocks();
});

describe('voice sign-in', () => {
  it('counts the digits it heard, locks after four wrong codes, and never logs the code', async () => {
    installProfiles();
    const info = vi.spyOn(console, 'info');
    render(
      <MemoryRouter>
        <AppProviders>
          <BlindProfileSelector voice={voice} services={services} onStandard={() => {}} />
        </AppProviders>
      </MemoryRouter>,
    );
    await screen.findByRole('button', {
      name: 'Collège Jean Moulin Maintenir pour dire le code',
    });

    await say('douze trente');
    expect(spoken.at(-1)).toBe('0 chiffre reconnu. Veuillez prononcer 4 chiffres.');
    for (const wrong of ['un deux trois quatre', '1 1 1 1', 'neuf neuf neuf neuf']) await say(wrong);
    expect(spoken.slice(-3)).toEqual([
      'Code incorrect. 3 essais restants.',
      'Code incorrect. 2 essais restants.',
      'Code incorrect. 1 essai restant.',
    ]);
    await say('zéro zéro zéro zéro');
    expect(spoken.at(-1)).toBe('Code incorrect. Trop de tentatives. Compte verrouillé pendant 10 minutes.');
    await say('quatre sept deux un');
    expect(spoken.at(-1)).toBe('Trop de tentatives. Veuillez patienter 10 minutes.');

    const logged = info.mock.calls.map((c) => c.join(' ')).join('\n');
    expect(logged).toContain('[BlindProfileSelector] Transcript:');
    for (const secret of ['4721', 'quatre sept', 'un deux']) expect(logged).not.toContain(secret);
  });

  it('opens with the right code, clears the count and reconnects the profile, saying when that fails', async () => {
    installProfiles();
    render(
      <MemoryRouter>
        <AppProviders>
          <BlindProfileSelector voice={voice} services={services} onStandard={() => {}} />
        </AppProviders>
      </MemoryRouter>,
    );
    await screen.findByRole('button', { name: /Maintenir pour dire le code$/ });
    await say('1 2 3 4');
    expect(localStorage.getItem('ardelle_lockout_p1')).not.toBeNull();
    await say('quatre sept deux un');
    expect(localStorage.getItem('ardelle_lockout_p1')).toBeNull();
    expect(spoken.slice(-2)).toEqual([
      'Code correct. Connexion en cours...',
      'La reconnexion a échoué. Veuillez vous reconnecter via le mode standard.',
    ]);
  });
});
