import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthProvider, useAuth, type AuthContextValue } from './auth';
import { setBridgeForTests, type JsonValue, type NativeLoginResult } from '../shared/bridge';
import { resetNativeStorageForTests } from '../shared/nativeStorage';
import { resetPlatformForTests } from '../shared/platform';
import type { Profile } from '../shared/profileTypes';
import { MemoryRouter } from 'react-router';
import { LiveAnnouncer } from '../shared/announcer';
import { ToastProvider } from '../shared/toast';
import { discussionList, timetable } from '../shared/testing/screenFixtures';
import { OverviewPage } from '../features/overview/OverviewPage';
import {
  fakeSecretHandlers,
  fakeStoreHandlers,
  installFakeBridge,
  type FakeBridge,
} from '../shared/testing/fakeBridge';

const profile = (id: string, over: Partial<Profile> = {}): Profile => ({
  id,
  name: `Lycée ${id}`,
  pronoteUrl: `https://${id}.example/pronote/`,
  username: `login-${id}`,
  pronoteToken: `tok-${id}`,
  deviceUUID: `device-${id}`,
  userName: `Old ${id}`,
  establishment: '',
  ...over,
});

const loginResult = (name: string, token: string, username = 'login'): NativeLoginResult => ({
  user: { name, establishment: '' },
  refreshInfo: { token, username, deviceUUID: 'dev', navigatorIdentifier: 'nav' },
});

let fake: FakeBridge;
let store: ReturnType<typeof fakeStoreHandlers>;
/** The core's registry as the fake sees it: profile id → session, plus the active key. */
let sessions: Set<string>;
let activeSession: string | null;

function seed(list: Profile[], active?: string) {
  const file = new Map<string, JsonValue>([['ardelle_profiles', JSON.stringify(list)]]);
  if (active) file.set('ardelle_active_profile', active);
  store.files.set('credentials.json', file);
}

const storedFile = () => store.files.get('credentials.json') as Map<string, JsonValue>;
const storedProfiles = () => JSON.parse(storedFile().get('ardelle_profiles') as string) as Profile[];

function installCore(working: Record<string, string>) {
  store = fakeStoreHandlers();
  sessions = new Set();
  activeSession = null;
  fake = installFakeBridge({
    ...store,
    ...fakeSecretHandlers(),
    auth_reconnect_token: async ({ token, profileId }) => {
      const name = working[token.replace(/\+*$/, '')];
      if (!name) throw { kind: 'BadCredentialsError', message: 'Unable to resolve the challenge' };
      sessions.add(profileId);
      activeSession = profileId;
      return loginResult(name, `${token}+`, `new-${profileId}`);
    },
    auth_login_credentials: ({ username }) => {
      sessions.add('__default__');
      activeSession ??= '__default__';
      return loginResult(`Nom de ${username}`, 'fresh-token', username);
    },
    session_adopt_default: ({ profileId }) => {
      sessions.delete('__default__');
      sessions.add(profileId);
      if (activeSession === '__default__') activeSession = profileId;
      return null;
    },
    session_activate: ({ profileId }) => {
      if (!sessions.has(profileId))
        throw { kind: 'DataError', message: `Pas de session pour le profil ${profileId}` };
      activeSession = profileId;
      return null;
    },
    session_has: ({ profileId }) =>
      profileId === undefined ? activeSession !== null : sessions.has(profileId),
    session_remove: ({ profileId }) => {
      sessions.delete(profileId);
      if (activeSession === profileId) activeSession = [...sessions][0] ?? null;
      return null;
    },
    auth_logout: () => {
      sessions.clear();
      activeSession = null;
      return null;
    },
  });
}

async function mount(): Promise<{ current: AuthContextValue }> {
  const ref = { current: null as unknown as AuthContextValue };
  function Probe() {
    ref.current = useAuth();
    return null;
  }
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  await waitFor(() => expect(ref.current.isLoading).toBe(false));
  return ref;
}

beforeEach(() => {
  resetNativeStorageForTests();
  resetPlatformForTests();
});
afterEach(() => setBridgeForTests(null));

describe('start-up restore', () => {
  it('reconnects every profile at once and activates the stored one', async () => {
    installCore({ 'tok-a': 'Mme A', 'tok-b': 'M. B' });
    seed([profile('a'), profile('b')], 'b');
    const auth = await mount();
    expect(auth.current.profileStatuses).toEqual({ a: 'connected', b: 'connected' });
    expect(auth.current.activeProfileId).toBe('b');
    expect(activeSession).toBe('b');
    expect(auth.current).toMatchObject({ isAuthenticated: true, token: '__hostside_login__' });
    expect(auth.current.user).toEqual({ name: 'M. B', establishment: '' });
    expect(JSON.parse(localStorage.getItem('kalvio_user') ?? '')).toEqual({
      name: 'M. B',
      establishment: '',
    });
    // Both reconnections ran before either finished, and both updates reached the store.
    const calls = fake.calls.map((c) => c.cmd).filter((c) => c === 'auth_reconnect_token');
    expect(calls).toHaveLength(2);
    expect(storedProfiles().map((p) => [p.userName, p.pronoteToken, p.username])).toEqual([
      ['Mme A', 'P:tok-a+', 'new-a'],
      ['M. B', 'P:tok-b+', 'new-b'],
    ]);
  });

  it('falls back to the first reconnected profile when the preferred one fails', async () => {
    installCore({ 'tok-b': 'M. B' });
    seed([profile('a'), profile('b'), profile('c', { pronoteToken: '' })], 'a');
    const auth = await mount();
    expect(auth.current.profileStatuses).toEqual({ a: 'disconnected', b: 'connected', c: 'disconnected' });
    expect(auth.current.activeProfileId).toBe('b');
    expect(storedFile().get('ardelle_active_profile')).toBe('b');
    // The failing profile stays saved with its token.
    expect(storedProfiles()[0]).toMatchObject({ id: 'a', pronoteToken: 'P:tok-a' });
  });

  it('shows every profile disconnected and nobody signed in when no token works', async () => {
    installCore({});
    seed([profile('a'), profile('b')], 'a');
    const auth = await mount();
    expect(auth.current).toMatchObject({ isAuthenticated: false, activeProfileId: null, token: null });
    expect(auth.current.profileStatuses).toEqual({ a: 'disconnected', b: 'disconnected' });
    expect(auth.current.profiles).toHaveLength(2);
  });

  it('ends loading with no saved profile and with an unreachable store', async () => {
    installCore({});
    expect((await mount()).current).toMatchObject({ isAuthenticated: false, profiles: [] });
    setBridgeForTests(null);
    resetNativeStorageForTests();
    installFakeBridge({});
    expect((await mount()).current.isLoading).toBe(false);
  });
});

describe('logs', () => {
  it('never hold a token or a password, only whether they are there', async () => {
    const lines: string[] = [];
    for (const level of ['log', 'info', 'warn', 'error'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
        lines.push(JSON.stringify(args));
      });
    }
    try {
      installCore({ 'tok-a': 'Mme A' });
      seed([profile('a'), profile('b')], 'a');
      const auth = await mount();
      await act(() => auth.current.loginAction('https://c.example/pronote/', 'jdoe', 'mot-de-passe'));
      await act(() =>
        auth.current.setNativeSessionAction({ ...loginResult('M. D', 'ent-token'), url: 'https://d/' }),
      );
      await act(() => auth.current.switchProfile('b').catch(() => undefined));
    } finally {
      vi.restoreAllMocks();
    }
    const log = lines.join('\n');
    expect(log).toContain('[Auth] Loaded profiles:');
    expect(log).toContain('hasToken');
    for (const secret of ['tok-a', 'tok-b', 'mot-de-passe', 'fresh-token', 'ent-token'])
      expect(log).not.toContain(secret);
  });
});

describe('operations', () => {
  it('signing in again to a known address keeps id, name and automation and refreshes the token', async () => {
    installCore({});
    const blob = { salt: 's', iv: 'i', ciphertext: 'c' };
    seed([profile('a', { name: 'Mon lycée', automationBlob: blob, autoFillENT: true })]);
    const auth = await mount();
    await act(() => auth.current.loginAction(profile('a').pronoteUrl, 'jdoe', 'secret'));
    expect(auth.current.activeProfileId).toBe('a');
    expect(auth.current.profileStatuses.a).toBe('connected');
    expect(activeSession).toBe('a');
    expect(storedProfiles()).toEqual([
      expect.objectContaining({
        id: 'a',
        name: 'Mon lycée',
        automationBlob: blob,
        autoFillENT: true,
        pronoteToken: 'P:fresh-token',
        username: 'jdoe',
        userName: 'Nom de jdoe',
        navigatorIdentifier: 'nav',
      }),
    ]);
    // The password goes to the core and nowhere else.
    expect(JSON.stringify([...storedFile().values()])).not.toContain('secret');
  });

  it('an account added while another is signed in becomes the session the screens read', async () => {
    installCore({ 'tok-a': 'Mme A' });
    seed([profile('a')], 'a');
    const auth = await mount();
    expect(activeSession).toBe('a');
    await act(() => auth.current.loginAction('https://b.example/pronote/', 'jdoe', 'secret'));
    const added = auth.current.activeProfileId;
    expect(added).not.toBe('a');
    expect(activeSession).toBe(added);
    expect(auth.current.user?.name).toBe('Nom de jdoe');
    expect(storedProfiles().map((p) => p.id)).toEqual(['a', added]);
  });

  it('a sign-in to an address the store knows keeps its id when the first read of the list failed', async () => {
    installCore({});
    seed([profile('a', { name: 'Mon lycée' })]);
    let failures = 1;
    fake.on('store_get', (args) => {
      if (args.key === 'ardelle_profiles' && failures-- > 0) throw 'disque indisponible';
      return store.store_get!(args);
    });
    const auth = await mount();
    expect(auth.current.profiles).toEqual([]);
    await act(() => auth.current.loginAction(profile('a').pronoteUrl, 'jdoe', 'secret'));
    expect(auth.current.activeProfileId).toBe('a');
    expect(activeSession).toBe('a');
    expect(storedFile().get('ardelle_active_profile')).toBe('a');
    expect(auth.current.profiles.map((p) => [p.id, p.name])).toEqual([['a', 'Mon lycée']]);
  });

  it('removing the active profile activates another live one, or signs out when none is left', async () => {
    installCore({ 'tok-a': 'Mme A', 'tok-b': 'M. B' });
    seed([profile('a'), profile('b'), profile('c', { pronoteToken: '' })], 'a');
    const auth = await mount();
    await act(() => auth.current.removeProfile('a'));
    expect(auth.current.activeProfileId).toBe('b');
    expect(activeSession).toBe('b');
    expect(auth.current.user?.name).toBe('M. B');
    expect(auth.current.profileStatuses).not.toHaveProperty('a');
    await act(() => auth.current.removeProfile('b'));
    expect(auth.current).toMatchObject({
      activeProfileId: null,
      token: null,
      user: null,
      isAuthenticated: false,
    });
    expect(storedProfiles().map((p) => p.id)).toEqual(['c']);
  });

  it('reconnectProfile needs a token and keeps the account shown; switching falls back on failure', async () => {
    installCore({ 'tok-a': 'Mme A', 'tok-b': 'M. B' });
    seed([profile('a'), profile('b'), profile('c', { pronoteToken: '' })], 'a');
    const auth = await mount();
    await expect(auth.current.reconnectProfile('c')).rejects.toThrow('NO_TOKEN');
    expect(auth.current.profileStatuses.c).toBe('disconnected');

    await act(() => auth.current.reconnectProfile('b'));
    expect(activeSession).toBe('a');
    expect(auth.current.activeProfileId).toBe('a');

    await act(() => auth.current.switchProfile('b'));
    expect(auth.current.activeProfileId).toBe('b');
    expect(activeSession).toBe('b');
    await act(async () => {
      await expect(auth.current.switchProfile('c')).rejects.toThrow('RECONNECTION_FAILED');
    });
    expect(auth.current.activeProfileId).toBe('b');
  });

  it('signing out drops sessions and the stored pair but keeps profiles and tokens', async () => {
    installCore({ 'tok-a': 'Mme A' });
    seed([profile('a')], 'a');
    const auth = await mount();
    act(() => auth.current.logoutAction());
    await waitFor(() => expect(sessions.size).toBe(0));
    expect(auth.current).toMatchObject({ isAuthenticated: false, token: null, activeProfileId: null });
    expect(auth.current.profileStatuses).toEqual({ a: 'disconnected' });
    expect(localStorage.getItem('kalvio_token')).toBeNull();
    expect(storedProfiles()[0].pronoteToken).toBe('P:tok-a+');
    expect(storedFile().get('ardelle_active_profile')).toBe('a');
  });
});

describe('the screens after a sign-in', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('open with the new account already chosen, so the overview loads its day once', async () => {
    installCore({});
    fake.on('data_fetch_timetable', () => timetable([]));
    fake.on('data_fetch_discussions_list', () => discussionList([]));
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('[]', { status: 200, headers: { 'Content-Type': 'application/json' } })),
    );
    const auth = { current: null as unknown as AuthContextValue };
    // Like the route guard: the overview is drawn as soon as somebody is signed in.
    function Screens() {
      auth.current = useAuth();
      return auth.current.isAuthenticated ? <OverviewPage /> : null;
    }
    render(
      <MemoryRouter>
        <LiveAnnouncer />
        <ToastProvider>
          <AuthProvider>
            <Screens />
          </AuthProvider>
        </ToastProvider>
      </MemoryRouter>,
    );
    await waitFor(() => expect(auth.current.isLoading).toBe(false));
    // The profile's write is held, so the screens draw while the sign-in is still being recorded.
    let written: () => void = () => {};
    let writing: () => void = () => {};
    const reachedWrite = new Promise<void>((r) => (writing = r));
    fake.on('secret_protect', async ({ value }) => {
      writing();
      await new Promise<void>((r) => (written = r));
      return `P:${value}`;
    });
    let signingIn: Promise<void> = Promise.resolve();
    await act(async () => {
      signingIn = auth.current.loginAction('https://b.example/pronote/', 'jdoe', 'secret');
      await reachedWrite;
    });
    expect(await screen.findByRole('heading', { name: 'Emploi du temps' })).toBeTruthy();
    await act(async () => {
      written();
      await signingIn;
    });
    await waitFor(() => expect(fake.callsOf('data_fetch_discussions_list')).not.toHaveLength(0));
    expect(fake.callsOf('data_fetch_timetable')).toHaveLength(1);
    expect(fake.callsOf('data_fetch_discussions_list')).toHaveLength(1);
  });
});

describe('an account that cannot be saved on this computer', () => {
  const refuseProtection = () =>
    fake.on('secret_protect', () => {
      throw { kind: 'SecretError', message: 'no place to keep the protection key' };
    });
  const NOT_SAVED = "Le compte n'a pas pu être enregistré sur cet ordinateur";

  it('stays signed in for this run, says why, and writes no token in clear', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installCore({});
    seed([profile('a', { pronoteToken: '' })]);
    refuseProtection();
    const auth = await mount();
    await act(() => auth.current.loginAction('https://b.example/pronote/', 'jdoe', 'secret'));
    const added = auth.current.activeProfileId as string;
    expect(auth.current).toMatchObject({ isAuthenticated: true, user: { name: 'Nom de jdoe' } });
    expect(auth.current.profileStatuses[added]).toBe('connected');
    expect(activeSession).toBe(added);
    expect((await screen.findByText(new RegExp(NOT_SAVED))).className).toBe('notice__text');
    // Nothing of the new account reached the file, its token least of all.
    expect(storedProfiles().map((p) => p.id)).toEqual(['a']);
    expect(JSON.stringify([...storedFile().values()])).not.toContain('fresh-token');

    // The account stays in the list for this run, reloads and renames included.
    await act(() => auth.current.renameProfile(added, 'Lycée B'));
    expect(auth.current.profiles.map((p) => [p.id, p.name])).toEqual([
      ['a', 'Lycée a'],
      [added, 'Lycée B'],
    ]);
    await act(() => auth.current.switchProfile('a').catch(() => undefined));
    await act(() => auth.current.switchProfile(added));
    expect(auth.current.activeProfileId).toBe(added);

    await userEvent.setup().click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByText(new RegExp(NOT_SAVED))).toBeNull();
    vi.restoreAllMocks();
  });

  it('keeps a reconnection made at start whose renewed token cannot be saved', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installCore({ 'tok-a': 'Mme A' });
    seed([profile('a', { pronoteToken: 'P:tok-a' })], 'a');
    refuseProtection();
    const auth = await mount();
    expect(auth.current).toMatchObject({ activeProfileId: 'a', isAuthenticated: true });
    expect(auth.current.profileStatuses.a).toBe('connected');
    expect(auth.current.profiles[0]).toMatchObject({ userName: 'Mme A', pronoteToken: 'tok-a+' });
    expect(await screen.findByText(new RegExp(NOT_SAVED))).toBeTruthy();
    expect(storedProfiles()[0].pronoteToken).toBe('P:tok-a');
    vi.restoreAllMocks();
  });
});
