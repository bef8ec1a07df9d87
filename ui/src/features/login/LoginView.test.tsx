import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { setBridgeForTests, type JsonValue, type NativeLoginResult } from '../../shared/bridge';
import { resetNativeStorageForTests } from '../../shared/nativeStorage';
import {
  fakeSecretHandlers,
  fakeStoreHandlers,
  installFakeBridge,
  type FakeBridge,
} from '../../shared/testing/fakeBridge';
import type { Profile } from '../../shared/profileTypes';
import { PRONOTE_URL_KEY } from '../../shared/storage';
import { LoginView } from './LoginView';
import type { LoginAuth } from './authTypes';

// Role queries over a whole screen are slow on a busy machine; these tests drive several screens each.
vi.setConfig({ testTimeout: 30_000 });

const URL = 'https://0123456a.example.net/pronote/';
const RESULT: NativeLoginResult = { user: { name: 'Mme Martin', establishment: '' }, session: { url: URL } };

function fakeAuth(profiles: Profile[] = []): LoginAuth & { [K in keyof LoginAuth]: LoginAuth[K] } {
  return {
    profiles,
    profileStatuses: {},
    setNativeSessionAction: vi.fn(async () => {}),
    switchProfile: vi.fn(async () => {}),
    reconnectProfile: vi.fn(async () => {}),
    removeProfile: vi.fn(async () => {}),
    renameProfile: vi.fn(async () => {}),
    refreshProfiles: vi.fn(async () => profiles),
  };
}

const profile = (over: Partial<Profile> = {}): Profile => ({
  id: 'p1',
  name: 'Collège Jean Moulin',
  pronoteUrl: URL,
  username: 'martin',
  pronoteToken: 'tok',
  deviceUUID: 'dev',
  userName: 'Mme Martin',
  establishment: '',
  ...over,
});

let bridge: FakeBridge;
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  bridge = installFakeBridge({
    ...fakeStoreHandlers(),
    pronote_normalize_url: ({ url }) => (url.includes('/') ? url : URL),
    pronote_instance_info: () => ({ casActif: false }),
    app_settings: () => ({
      companionUrl: '',
      companionApiKey: '',
      pronoteDomain: 'example.net',
      demoUrl: 'http://127.0.0.1:9/pronote/',
      demoUsername: 'demo',
      demoPassword: 'demopass',
      academyDomains: [],
    }),
  });
});
afterEach(() => {
  setBridgeForTests(null);
  vi.restoreAllMocks();
});

function renderLogin(auth: LoginAuth, adding = false, announce?: (text: string) => void) {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<LoginView auth={auth} adding={adding} announce={announce} />} />
        <Route path="/apercu" element={<h1>Aperçu</h1>} />
      </Routes>
    </MemoryRouter>,
  );
  return user;
}

/** The error under the form: plain text, spoken through the page's announcer. */
const errorText = () => document.querySelector('.login-error')?.textContent;

async function reachCredentials(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText('URL Pronote'), '0123456A');
  await user.click(screen.getByRole('button', { name: 'Se connecter' }));
  await screen.findByRole('heading', { name: 'Identifiants' });
}

async function signIn(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText('Identifiant'), 'martin');
  await user.type(screen.getByLabelText('Mot de passe'), 's3cret');
  await user.click(screen.getByRole('button', { name: 'Se connecter' }));
}

/** The field reads as invalid and its description is the error text shown. */
function expectTiedToError(field: HTMLElement) {
  const error = document.querySelector('.login-error');
  if (!error) throw new Error('no error under the form');
  expect(field.getAttribute('aria-invalid')).toBe('true');
  expect(error.id).not.toBe('');
  expect(field.getAttribute('aria-describedby')?.split(' ')).toContain(error.id);
}

/** A bridge answer the test gives by hand, once the page is waiting for it. */
function heldAnswer() {
  let give: (value: unknown) => void = () => {};
  const promise = new Promise((resolve) => (give = resolve));
  return { promise: promise as never, give: (value: unknown) => act(async () => give(value)) };
}

/** The address screen is ready for a new check: nothing left running from the one abandoned. */
function expectAddressScreenFree() {
  expect(screen.getByLabelText('URL Pronote') as HTMLInputElement).toHaveProperty('disabled', false);
  expect(screen.getByRole('button', { name: 'Se connecter' })).toBeTruthy();
  expect(screen.queryByRole('progressbar')).toBeNull();
}

describe('sign-in page', () => {
  it('checks the address, normalises and keeps it, then asks for the credentials', async () => {
    const announce = vi.fn();
    const user = renderLogin(fakeAuth(), false, announce);
    expect(document.activeElement).toBe(screen.getByLabelText('URL Pronote'));
    await user.click(screen.getByRole('button', { name: 'Se connecter' }));
    expect(errorText()).toContain("Entrez l'URL de votre Pronote");
    expect(announce).toHaveBeenCalledWith("Entrez l'URL de votre Pronote", 'assertive');
    expectTiedToError(screen.getByLabelText('URL Pronote'));
    await reachCredentials(user);
    expect(localStorage.getItem(PRONOTE_URL_KEY)).toBe(URL);
    expect(document.activeElement).toBe(screen.getByLabelText('Identifiant'));
    await user.click(screen.getByRole('button', { name: 'Se connecter' }));
    expect(errorText()).toContain('Identifiant et mot de passe requis');
    expect(bridge.callsOf('auth_login_credentials')).toHaveLength(0);
  });

  it.each([
    ['instance information says CAS', { info: () => ({ casActif: true, casURL: 'https://ent' }) }, true],
    [
      'teacher page redirects',
      {
        info: () => {
          throw 'no JSON';
        },
        probe: () => ({ status: 302 }),
      },
      true,
    ],
    [
      'neither answers',
      {
        info: () => {
          throw 'cut';
        },
        probe: () => {
          throw 'cut';
        },
      },
      false,
    ],
  ])('ENT detection: %s', async (_name, handlers, ent) => {
    bridge.on('pronote_instance_info', handlers.info);
    if ('probe' in handlers) bridge.on('pronote_probe_ent', handlers.probe);
    const user = renderLogin(fakeAuth());
    await user.type(screen.getByLabelText('URL Pronote'), '0123456A');
    await user.click(screen.getByRole('button', { name: 'Se connecter' }));
    const heading = await screen.findByRole('heading', {
      name: ent ? 'Connexion automatique Beta' : 'Identifiants',
    });
    expect(heading).toBeTruthy();
    if (ent) {
      expect(screen.getByRole('button', { name: "Activer l'automatisation" })).toBeTruthy();
      await user.click(screen.getByRole('button', { name: 'Retour' }));
      expect(screen.getByLabelText('URL Pronote')).toBeTruthy();
    }
  });

  it('signs in with credentials, records the profile and opens the overview', async () => {
    bridge.on('auth_login_credentials', () => RESULT);
    const auth = fakeAuth();
    const user = renderLogin(auth);
    await reachCredentials(user);
    await signIn(user);
    await screen.findByRole('heading', { name: 'Aperçu' });
    expect(bridge.callsOf('auth_login_credentials')).toEqual([
      { url: URL, username: 'martin', password: 's3cret' },
    ]);
    expect(auth.setNativeSessionAction).toHaveBeenCalledWith(RESULT, undefined, URL);
  });

  it('completes a security step that needs no PIN without showing it', async () => {
    const pending = { deviceUUID: 'd1', shouldEnterPIN: false };
    bridge.on('auth_login_credentials', () => {
      throw { kind: 'NativeSecurityError', message: 'Pronote demande un PIN de sécurité', pending };
    });
    bridge.on('auth_complete_security', () => RESULT);
    const user = renderLogin(fakeAuth());
    await reachCredentials(user);
    await signIn(user);
    await screen.findByRole('heading', { name: 'Aperçu' });
    expect(bridge.callsOf('auth_complete_security')).toEqual([{ pending }]);
  });

  it('asks for the PIN, keeps digits only and submits at the fourth', async () => {
    const pending = { deviceUUID: 'd1', shouldEnterPIN: true };
    bridge.on('auth_login_credentials', () => {
      throw { kind: 'NativeSecurityError', message: 'Pronote demande un PIN de sécurité', pending };
    });
    let attempts = 0;
    bridge.on('auth_complete_security', () => {
      attempts += 1;
      if (attempts === 1) throw { kind: 'SecurityError', message: 'Code PIN incorrect' };
      return RESULT;
    });
    const auth = fakeAuth();
    const user = renderLogin(auth);
    await reachCredentials(user);
    await signIn(user);
    const field = await screen.findByLabelText('PIN Pronote');
    expect(document.activeElement).toBe(field);
    await user.type(field, '1a2');
    expect(field as HTMLInputElement).toHaveProperty('value', '12');
    await user.click(screen.getByRole('button', { name: 'Valider' }));
    expect(errorText()).toContain('Entrez un PIN de 4 chiffres');
    await user.type(field, '34');
    await waitFor(() => expect(errorText()).toContain('Code PIN incorrect'));
    // The field was disabled while Pronote checked the PIN: it takes the focus back.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('PIN Pronote')));
    expectTiedToError(screen.getByLabelText('PIN Pronote'));
    await user.type(screen.getByLabelText('PIN Pronote'), '5678');
    await screen.findByRole('heading', { name: 'Aperçu' });
    expect(bridge.callsOf('auth_complete_security')).toEqual([
      { pending, pin: '1234' },
      { pending, pin: '5678' },
    ]);
    expect(auth.setNativeSessionAction).toHaveBeenCalledTimes(1);
  });

  it('announces the progress, and forgets the failure of a sign-in left with Retour', async () => {
    let answer: (value: unknown) => void = () => {};
    bridge.on('auth_login_credentials', () => new Promise((resolve) => (answer = resolve)) as never);
    const announce = vi.fn();
    const user = renderLogin(fakeAuth(), false, announce);
    await reachCredentials(user);
    await signIn(user);
    await waitFor(() => expect(announce).toHaveBeenCalledWith('Connexion au serveur...'));
    await user.click(screen.getByRole('button', { name: 'Retour' }));
    await act(async () => answer(Promise.reject({ kind: 'NativeSecurityError', message: '', pending: {} })));
    // The security step of the abandoned attempt does not pull the page back.
    expect(screen.queryByLabelText('PIN Pronote')).toBeNull();
    expect(errorText()).toBeUndefined();
    expect(screen.getByLabelText('URL Pronote')).toBeTruthy();
  });

  it('shows the progress at 100 % once signed in, while the account is recorded', async () => {
    bridge.on('auth_login_credentials', () => RESULT);
    const auth = fakeAuth();
    const recorded = heldAnswer();
    vi.mocked(auth.setNativeSessionAction).mockReturnValue(recorded.promise);
    const user = renderLogin(auth);
    await reachCredentials(user);
    await signIn(user);
    await waitFor(() => expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100'));
    expect(screen.getByText('100%')).toBeTruthy();
    await recorded.give(undefined);
    await screen.findByRole('heading', { name: 'Aperçu' });
  });

  it('never stays busy after "Mes comptes" or "Ajouter un compte" during a check, and drops its answer', async () => {
    const check = heldAnswer();
    bridge.on('pronote_instance_info', () => check.promise);
    const user = renderLogin(fakeAuth([profile()]), true);
    await user.type(screen.getByLabelText('URL Pronote'), '0123456A');
    await user.click(screen.getByRole('button', { name: 'Se connecter' }));
    await screen.findByRole('progressbar');
    await user.click(screen.getByRole('button', { name: 'Mes comptes' }));
    await user.click(screen.getByRole('button', { name: 'Ajouter un compte' }));
    expectAddressScreenFree();
    await check.give({ casActif: false });
    // The abandoned check does not move the page on to the credentials.
    expect(screen.queryByRole('heading', { name: 'Identifiants' })).toBeNull();
    expectAddressScreenFree();
  });

  it.each([
    [
      { kind: 'BadCredentialsError', message: 'Unable to resolve the challenge', details: 'compte inconnu' },
      'Unable to resolve the challenge — compte inconnu',
    ],
    [
      { kind: 'BadCredentialsError', message: 'Unable to resolve the challenge' },
      'Unable to resolve the challenge',
    ],
    [{ kind: 'X', message: '' }, 'Erreur de connexion'],
  ])('shows a failed sign-in as Pronote words it (%#)', async (rejection, shown) => {
    bridge.on('auth_login_credentials', () => {
      throw rejection;
    });
    const user = renderLogin(fakeAuth());
    await reachCredentials(user);
    await signIn(user);
    await waitFor(() => expect(errorText()).toContain(shown));
    expect(screen.getByRole('button', { name: 'Se connecter' }) as HTMLButtonElement).toHaveProperty(
      'disabled',
      false,
    );
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Mot de passe')));
    expectTiedToError(screen.getByLabelText('Mot de passe'));
    expectTiedToError(screen.getByLabelText('Identifiant'));
    expect(JSON.stringify(vi.mocked(console.error).mock.calls)).not.toContain('s3cret');
  });
});

describe('saved accounts', () => {
  it('writes out which account signs in to its ENT automatically, besides the mark', () => {
    renderLogin(
      fakeAuth([
        profile(),
        profile({
          id: 'p2',
          name: 'Lycée Hugo',
          automationBlob: { salt: 's', iv: 'i', ciphertext: 'c' },
          autoFillENT: true,
        }),
      ]),
    );
    expect(screen.getByRole('button', { name: /^Lycée Hugo .*ENT automatique, / })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Collège Jean Moulin/ }).textContent).not.toContain('ENT');
  });

  it('reconnects with the saved token when switching fails, then opens the overview', async () => {
    const auth = fakeAuth([profile()]);
    vi.mocked(auth.switchProfile).mockRejectedValueOnce(new Error('RECONNECTION_FAILED'));
    const user = renderLogin(auth);
    // Named by its visible lines, as words, then its state.
    await user.click(screen.getByRole('button', { name: 'Collège Jean Moulin Mme Martin, déconnecté' }));
    await screen.findByRole('heading', { name: 'Aperçu' });
    expect(auth.reconnectProfile).toHaveBeenCalledWith('p1');
    expect(auth.switchProfile).toHaveBeenCalledTimes(2);
  });

  it('offers a new sign-in on the same address when the token no longer works', async () => {
    const auth = fakeAuth([profile()]);
    vi.mocked(auth.switchProfile).mockRejectedValue(new Error('RECONNECTION_FAILED'));
    vi.mocked(auth.reconnectProfile).mockRejectedValue(new Error('RECONNECTION_FAILED'));
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: /^Collège Jean Moulin/ }));
    await screen.findByRole('heading', { name: 'Identifiants' });
    expect(screen.getByLabelText('Identifiant') as HTMLInputElement).toHaveProperty('value', 'martin');
    expect(errorText()).toBeUndefined();
  });

  it('never stays busy after "Ajouter un compte" while a failed reconnection checks its address', async () => {
    const check = heldAnswer();
    bridge.on('pronote_instance_info', () => check.promise);
    const auth = fakeAuth([profile({ pronoteToken: '' })]);
    vi.mocked(auth.switchProfile).mockRejectedValue(new Error('RECONNECTION_FAILED'));
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: /^Collège Jean Moulin/ }));
    await waitFor(() => expect(bridge.callsOf('pronote_instance_info')).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Ajouter un compte' }));
    expectAddressScreenFree();
    await check.give({ casActif: false });
    expect(screen.queryByRole('heading', { name: 'Identifiants' })).toBeNull();
    expect(screen.getByLabelText('URL Pronote') as HTMLInputElement).toHaveProperty('value', '');
    expectAddressScreenFree();
  });

  it('renames from the menu by keyboard, and deletes after confirmation', async () => {
    const auth = fakeAuth([profile(), profile({ id: 'p2', name: 'Lycée Hugo', pronoteUrl: 'https://b/' })]);
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: 'Options du compte Collège Jean Moulin' }));
    const menu = screen.getByRole('menu');
    expect(document.activeElement).toBe(within(menu).getByRole('menuitem', { name: 'Renommer' }));
    await user.keyboard('{Enter}');
    const field = screen.getByLabelText('Nouveau nom du compte');
    await user.clear(field);
    await user.type(field, '   {Enter}');
    expect(auth.renameProfile).not.toHaveBeenCalled();
    await user.type(field, 'Lycée{Enter}');
    expect(auth.renameProfile).toHaveBeenCalledWith('p1', 'Lycée');
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole('button', { name: /^Collège Jean Moulin/ })),
    );

    await user.click(screen.getByRole('button', { name: 'Options du compte Collège Jean Moulin' }));
    await user.click(screen.getByRole('menuitem', { name: 'Supprimer' }));
    const dialog = await screen.findByRole('dialog');
    await user.click(within(dialog).getByRole('button', { name: 'Supprimer' }));
    await waitFor(() => expect(auth.removeProfile).toHaveBeenCalledWith('p1'));
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Mes comptes' })),
    );
  });

  it('signs in to the demonstration account from the top bar', async () => {
    bridge.on('auth_login_credentials', () => RESULT);
    const auth = fakeAuth([profile()]);
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: 'Demo' }));
    await screen.findByRole('heading', { name: 'Aperçu' });
    expect(bridge.callsOf('auth_login_credentials')).toEqual([
      { url: 'http://127.0.0.1:9/pronote/', username: 'demo', password: 'demopass' },
    ]);
    expect(auth.setNativeSessionAction).toHaveBeenCalledWith(
      RESULT,
      'Demo Pronote',
      'http://127.0.0.1:9/pronote/',
    );
  });

  it('adds an account from the list and comes back to it', async () => {
    localStorage.setItem(PRONOTE_URL_KEY, URL);
    const user = renderLogin(fakeAuth([profile()]));
    await user.click(screen.getByRole('button', { name: 'Ajouter un compte' }));
    expect(screen.getByLabelText('URL Pronote') as HTMLInputElement).toHaveProperty('value', '');
    await user.click(screen.getByRole('button', { name: 'Mes comptes' }));
    expect(screen.getByRole('heading', { name: 'Mes comptes' })).toBeTruthy();
  });
});

describe('ENT sign-in and automation', () => {
  const STEP = {
    type: 'form',
    url: 'https://ent.example.org/login',
    signature: 'password|username',
    fields: [{ name: 'password', type: 'password', value: 'ent-s3cret', tagName: 'INPUT', index: 1 }],
  };
  const NEW_STEP = { type: 'click', url: 'https://ent.example.org/', signature: 'click:Enseignant' };
  const PAGE = { html: '<html>Pronote</html>', ticket: null, error: null };
  let files: Map<string, Map<string, JsonValue>>;

  /** The store file holds these profiles; the page's own list is the same. */
  function seed(profiles: Profile[]) {
    files = new Map([
      ['credentials.json', new Map<string, JsonValue>([['ardelle_profiles', JSON.stringify(profiles)]])],
    ]);
    const store = fakeStoreHandlers(files);
    bridge.on('store_load', store.store_load!);
    bridge.on('store_get', store.store_get!);
    bridge.on('store_set', store.store_set!);
    bridge.on('store_delete', store.store_delete!);
    bridge.on('store_save', store.store_save!);
    const secrets = fakeSecretHandlers();
    bridge.on('secret_protect', secrets.secret_protect!);
    bridge.on('secret_reveal', secrets.secret_reveal!);
    return fakeAuth(profiles);
  }
  const storedProfiles = () =>
    JSON.parse(String(files.get('credentials.json')?.get('ardelle_profiles'))) as Profile[];

  /** Waits until the ENT window was asked for, then plays what the window sends. */
  async function windowSends(...events: [string, unknown][]) {
    await waitFor(() => expect(bridge.callsOf('open_cas_webview').length).toBeGreaterThan(0));
    await act(async () => {
      for (const [event, payload] of events) bridge.emit(event, payload);
    });
  }
  const digits = async (user: ReturnType<typeof userEvent.setup>, code: string) => {
    for (const d of code) await user.click(screen.getByRole('button', { name: d }));
  };

  beforeEach(() => {
    resetNativeStorageForTests();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.on('open_cas_webview', () => null);
    bridge.on('auth_login_cas_html', () => RESULT);
    bridge.on('vault_seal', () => ({ salt: 'c2FsdA==', iv: 'aXY=', ciphertext: 'Y3Q=' }));
  });

  it('records the first ENT login and seals it with the code chosen before, then opens the overview', async () => {
    const auth = seed([profile({ pronoteToken: '' })]);
    bridge.on('pronote_instance_info', () => ({ casActif: true }));
    const user = renderLogin(auth, true);
    await user.type(screen.getByLabelText('URL Pronote'), '0123456A');
    await user.click(screen.getByRole('button', { name: 'Se connecter' }));
    await user.click(await screen.findByRole('button', { name: "Activer l'automatisation" }));
    expect(screen.getByText('Choisissez un code à 4 chiffres pour protéger vos identifiants.')).toBeTruthy();
    await digits(user, '2580');
    expect(await screen.findByRole('heading', { name: 'Connexion en cours' })).toBeTruthy();
    await windowSends(
      ['cas-form-captured', STEP],
      ['cas-auth-result', PAGE],
      ['cas-auth-result', { error: 'x' }],
    );
    expect(await screen.findByRole('heading', { name: 'Aperçu' })).toBeTruthy();
    expect(bridge.callsOf('auth_login_cas_html')[0]).toMatchObject({
      url: URL,
      html: PAGE.html,
      knownDevice: true,
    });
    expect(bridge.callsOf('vault_seal')).toEqual([{ payload: { entFormSteps: [STEP] }, code: '2580' }]);
    const [stored] = storedProfiles();
    expect(stored).toMatchObject({
      autoFillENT: true,
      automationBlob: { protected: expect.stringMatching(/^P:/) },
    });
    expect(JSON.stringify(files.get('credentials.json')?.get('ardelle_profiles'))).not.toContain(
      'ent-s3cret',
    );
    expect(auth.refreshProfiles).toHaveBeenCalled();
  });

  it('asks for the code after the login when the automation is added from the menu', async () => {
    const auth = seed([profile()]);
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: 'Options du compte Collège Jean Moulin' }));
    await user.click(screen.getByRole('menuitem', { name: "Ajouter l'automatisation" }));
    await windowSends(['cas-form-captured', STEP], ['cas-auth-result', PAGE]);
    expect(await screen.findByRole('heading', { name: 'Code secret' })).toBeTruthy();
    await digits(user, '1357');
    expect(await screen.findByRole('heading', { name: 'Aperçu' })).toBeTruthy();
    expect(bridge.callsOf('vault_seal')).toEqual([{ payload: { entFormSteps: [STEP] }, code: '1357' }]);
  });

  it('signs in from a login finished after "Annuler", saving nothing', async () => {
    const auth = seed([]);
    bridge.on('pronote_instance_info', () => ({ casActif: true }));
    const user = renderLogin(auth);
    await user.type(screen.getByLabelText('URL Pronote'), '0123456A');
    await user.click(screen.getByRole('button', { name: 'Se connecter' }));
    await user.click(await screen.findByRole('button', { name: "Activer l'automatisation" }));
    await digits(user, '2580');
    await user.click(await screen.findByRole('button', { name: 'Annuler' }));
    expect(screen.getByLabelText('URL Pronote')).toBeTruthy();
    await windowSends(['cas-form-captured', STEP], ['cas-auth-result', PAGE]);
    expect(await screen.findByRole('heading', { name: 'Aperçu' })).toBeTruthy();
    expect(auth.setNativeSessionAction).toHaveBeenCalled();
    expect(bridge.callsOf('vault_seal')).toEqual([]);
  });

  it('shows the tries left after wrong codes, then the lockout countdown in place of the keypad', async () => {
    const auth = seed([profile({ automationBlob: { protected: 'P:{}' }, autoFillENT: true })]);
    bridge.on('vault_open', () => {
      throw { kind: 'VaultCodeError', message: 'Code incorrect' };
    });
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: /^Collège Jean Moulin/ }));
    expect(auth.switchProfile).not.toHaveBeenCalled();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Code secret')));
    for (const shown of [
      'Code incorrect (3 essais restants)',
      'Code incorrect (2 essais restants)',
      'Code incorrect (1 essai restant)',
    ]) {
      await digits(user, '0000');
      await waitFor(() => expect(errorText()).toBe(shown));
      expect(screen.getByLabelText('Code secret')).toHaveProperty('value', '');
    }
    await digits(user, '0000');
    await waitFor(() =>
      expect(errorText()).toMatch(/^Trop de tentatives\. Réessayez dans (10 min 00|9 min \d\d) s\.$/),
    );
    expect(screen.queryByLabelText('Code secret')).toBeNull();
    expect(screen.getByRole('button', { name: 'Connexion manuelle' })).toBeTruthy();
    expect(bridge.callsOf('vault_open')).toHaveLength(4);
  });

  it('replays the sealed steps, gives the saved PIN when Pronote asks, and seals the new steps in', async () => {
    const auth = seed([
      profile({ automationBlob: { salt: 's', iv: 'i', ciphertext: 'c' }, autoFillENT: true }),
    ]);
    bridge.on('vault_open', ({ code }) => {
      if (code !== '2580') throw { kind: 'VaultCodeError', message: 'Code incorrect' };
      return { entFormSteps: [STEP], pronotePin: '1111' };
    });
    bridge.on('auth_login_cas_html', () => {
      throw { kind: 'NativeSecurityError', message: 'PIN', pending: { id: 'h1', shouldEnterPIN: true } };
    });
    bridge.on('auth_complete_security', () => RESULT);
    const user = renderLogin(auth);
    await user.click(screen.getByRole('button', { name: /^Collège Jean Moulin/ }));
    await digits(user, '2580');
    await windowSends(
      ['cas-form-captured', STEP],
      ['cas-form-captured', NEW_STEP],
      ['cas-auth-result', PAGE],
    );
    expect(await screen.findByRole('heading', { name: 'Aperçu' })).toBeTruthy();
    expect(String(bridge.callsOf('open_cas_webview')[0].initScript)).toContain('password|username');
    expect(bridge.callsOf('auth_complete_security')).toEqual([
      { pending: { id: 'h1', shouldEnterPIN: true }, pin: '1111' },
    ]);
    expect(bridge.callsOf('vault_seal')).toEqual([
      { payload: { entFormSteps: [STEP, NEW_STEP], pronotePin: '1111' }, code: '2580' },
    ]);
    // The record saved before the wrapping is wrapped now.
    expect(storedProfiles()[0].automationBlob).toEqual({ protected: expect.stringMatching(/^P:/) });
  });
});
