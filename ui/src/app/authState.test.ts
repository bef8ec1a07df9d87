import { describe, expect, it } from 'vitest';
import { authReducer, initialAuthState, type AuthAction, type AuthState } from './authState';
import type { Profile } from '../shared/profileTypes';

const profile = (id: string, token = `tok-${id}`): Profile => ({
  id,
  name: `Lycée ${id}`,
  pronoteUrl: `https://${id}/`,
  username: id,
  pronoteToken: token,
  deviceUUID: '',
  userName: `Nom ${id}`,
  establishment: '',
});
const userA = { name: 'Mme A', establishment: '' };
const userB = { name: 'M. B', establishment: '' };
const MARKER = '__hostside_login__';

const loaded: AuthState = { ...initialAuthState, isLoading: false, profiles: [profile('a'), profile('b')] };
const showingA: AuthState = {
  ...loaded,
  token: MARKER,
  user: userA,
  activeProfileId: 'a',
  registryHasSession: true,
  profileStatuses: { a: 'connected', b: 'connected' },
};

const run = (state: AuthState, ...actions: AuthAction[]) => actions.reduce(authReducer, state);

describe('auth manager state', () => {
  // [what happens, from, actions, what must hold after]
  it.each<[string, AuthState, AuthAction[], Partial<AuthState>]>([
    [
      'the restore marks profiles with a token as connecting, the others as disconnected',
      initialAuthState,
      [{ type: 'restoreStarted', profiles: [profile('a'), profile('b', '')] }],
      { profileStatuses: { a: 'connecting', b: 'disconnected' }, isLoading: true },
    ],
    [
      'its outcomes are merged over the statuses it started with',
      initialAuthState,
      [
        { type: 'restoreStarted', profiles: [profile('a'), profile('b', '')] },
        { type: 'restoreSettled', profiles: [profile('a')], statuses: { a: 'connected' } },
        { type: 'loadingEnded' },
      ],
      { profileStatuses: { a: 'connected', b: 'disconnected' }, isLoading: false },
    ],
    [
      'showing an account signs in with the marker',
      loaded,
      [{ type: 'accountShown', id: 'b', user: userB }],
      { activeProfileId: 'b', token: MARKER, user: userB, registryHasSession: true },
    ],
    [
      'a sign-in is shown at once with its profile already the active one',
      showingA,
      [{ type: 'signedIn', id: 'c', user: userB }],
      { token: MARKER, user: userB, activeProfileId: 'c', profiles: loaded.profiles },
    ],
    [
      'recording the sign-in keeps it active and marks it connected',
      loaded,
      [
        { type: 'signedIn', id: 'c', user: userB },
        { type: 'profileRecorded', id: 'c', profiles: [profile('c')] },
      ],
      {
        token: MARKER,
        user: userB,
        registryHasSession: true,
        activeProfileId: 'c',
        profileStatuses: { c: 'connected' },
      },
    ],
    [
      'a reconnection says the registry holds a session, without changing the account shown',
      showingA,
      [
        { type: 'statusChanged', id: 'b', status: 'connecting' },
        { type: 'reconnected', id: 'b' },
      ],
      { activeProfileId: 'a', user: userA, profileStatuses: { a: 'connected', b: 'connected' } },
    ],
    [
      'removing the shown profile shows the next live one and keeps the token',
      { ...showingA, token: 'replacement' },
      [
        {
          type: 'profileRemoved',
          id: 'a',
          profiles: [profile('b')],
          next: { id: 'b', user: userB },
          registryHasSession: true,
        },
      ],
      { activeProfileId: 'b', user: userB, token: 'replacement', profileStatuses: { b: 'connected' } },
    ],
    [
      'removing the shown profile with no other live one signs out',
      showingA,
      [{ type: 'profileRemoved', id: 'a', profiles: [profile('b')], next: null, registryHasSession: false }],
      { activeProfileId: null, user: null, token: null, registryHasSession: false },
    ],
    [
      'removing another profile leaves the account shown alone',
      showingA,
      [{ type: 'profileRemoved', id: 'b', profiles: [profile('a')], next: null, registryHasSession: true }],
      { activeProfileId: 'a', user: userA, token: MARKER, profileStatuses: { a: 'connected' } },
    ],
    [
      'signing out disconnects every profile and keeps the list',
      showingA,
      [{ type: 'signedOut' }],
      {
        token: null,
        user: null,
        activeProfileId: null,
        registryHasSession: false,
        profileStatuses: { a: 'disconnected', b: 'disconnected' },
        profiles: loaded.profiles,
      },
    ],
    [
      'a failed save is told until closed',
      loaded,
      [{ type: 'saveFailed', message: 'non enregistré' }],
      { saveFailure: 'non enregistré' },
    ],
    [
      'closing the failure forgets it',
      { ...loaded, saveFailure: 'non enregistré' },
      [{ type: 'saveFailureClosed' }],
      { saveFailure: null },
    ],
  ])('%s', (_what, from, actions, expected) => {
    // Each member named is compared whole: a status or field left behind shows.
    const after = run(from, ...actions);
    for (const [key, value] of Object.entries(expected))
      expect(after[key as keyof typeof after]).toEqual(value);
  });
});
