// The auth manager: saved profiles, their live sessions and the sign-in state
// the routes and screens read. The sessions themselves live in the core's
// registry; this provider decides which one is active and keeps the stored
// profiles, the stored sign-in pair and the statuses in step with it.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, type ReactNode } from 'react';
import type { NativeLoginResult, SignedInUser } from '../shared/bridge';
import { describeError } from '../shared/errors';
import { useMirroredReducer } from '../shared/hooks/useMirroredReducer';
import { nativeLoginCredentials, nativeLogout, nativeReconnectToken } from '../shared/nativeAuth';
import { getPlatform, isNativePlatform } from '../shared/platform';
import {
  addNativeProfile,
  describeProfileForLog,
  loadActiveProfileId,
  loadNativeProfiles,
  ProfileNotSavedError,
  removeNativeProfile,
  saveActiveProfileId,
  updateNativeProfile,
  type ProfileChanges,
} from '../shared/profiles';
import {
  DEFAULT_PROFILE_NAME,
  NATIVE_SESSION_MARKER,
  type Profile,
  type ProfileStatus,
} from '../shared/profileTypes';
import {
  activateSession,
  adoptDefaultSession,
  hasAnySession,
  hasSession,
  removeSession,
} from '../shared/sessionRegistry';
import { clearSignIn, loadSignIn, saveSignIn } from '../shared/storage';
import { authReducer, initialAuthState } from './authState';
import { Notice } from './Notice';

export const RECONNECTION_FAILED = 'RECONNECTION_FAILED';
export const NO_TOKEN = 'NO_TOKEN';

export interface AuthContextValue {
  token: string | null;
  user: SignedInUser | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  profiles: Profile[];
  activeProfileId: string | null;
  profileStatuses: Record<string, ProfileStatus>;
  loginAction(
    url: string,
    username: string,
    password: string,
    dateOfBirth?: string,
    pronotePin?: string,
    deviceUUID?: string,
  ): Promise<void>;
  /** Records a sign-in made elsewhere (ENT, security step, demonstration account). */
  setNativeSessionAction(result: NativeLoginResult, profileName?: string, pronoteUrl?: string): Promise<void>;
  refreshTokenAction(token: string): void;
  logoutAction(): void;
  logoutAllAction(): void;
  switchProfile(id: string): Promise<void>;
  reconnectProfile(id: string): Promise<void>;
  removeProfile(id: string): Promise<void>;
  renameProfile(id: string, name: string): Promise<void>;
  refreshProfiles(): Promise<Profile[]>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}

/** For the few helpers that work with or without a provider (the page-relative API client). */
export function useOptionalAuth(): AuthContextValue | null {
  return useContext(AuthContext);
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function userOf(p: Profile): SignedInUser {
  return { name: p.userName ?? '', establishment: p.establishment ?? '' };
}

function sessionUrlOf(result: NativeLoginResult): string {
  const url = result.url || result.session?.url;
  return typeof url === 'string' ? url : '';
}

/** What a successful token reconnection changes in the stored profile. */
function reconnectionChanges(result: NativeLoginResult): ProfileChanges {
  const changes: ProfileChanges = { userName: result.user.name, establishment: result.user.establishment };
  const refresh = result.refreshInfo;
  if (refresh) {
    // An empty token would erase a working one; keep the stored token then.
    if (refresh.token) changes.pronoteToken = refresh.token;
    if (refresh.username) changes.username = refresh.username;
    if (refresh.deviceUUID) changes.deviceUUID = refresh.deviceUUID;
  }
  return changes;
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, send, latest] = useMirroredReducer(authReducer, () => initialAuthState);
  const restoreStarted = useRef(false);
  // Profiles whose last change could not be written: they live in memory for
  // this run, over what the store holds.
  const unsaved = useRef(new Map<string, Profile>());

  const loadProfiles = useCallback(async () => {
    const stored = await loadNativeProfiles();
    const held = unsaved.current;
    const list = stored.map((p) => held.get(p.id) ?? p);
    for (const p of held.values()) if (!stored.some((s) => s.id === p.id)) list.push(p);
    return list;
  }, []);

  const refreshProfiles = useCallback(async () => {
    const list = await loadProfiles();
    send({ type: 'profilesLoaded', profiles: list });
    return list;
  }, [loadProfiles, send]);

  /**
   * Writes a change of the saved profiles. When it cannot be written the
   * profile as changed (`inMemory`) is kept for this run and the teacher is
   * told why; the caller goes on either way.
   */
  const save = useCallback(
    async (write: () => Promise<void>, inMemory: Profile) => {
      try {
        await write();
        unsaved.current.delete(inMemory.id);
      } catch (error) {
        if (!(error instanceof ProfileNotSavedError)) throw error;
        unsaved.current.set(inMemory.id, inMemory);
        send({ type: 'saveFailed', message: describeError(error).message });
      }
    },
    [send],
  );

  /** Makes this account the one the screens show and remembers it. */
  const showAccount = useCallback(
    async (id: string, accountUser: SignedInUser) => {
      send({ type: 'accountShown', id, user: accountUser });
      saveSignIn(NATIVE_SESSION_MARKER, accountUser);
      await saveActiveProfileId(id);
    },
    [send],
  );

  // Start-up restore: every saved profile reconnects at once with its token.
  useEffect(() => {
    if (restoreStarted.current) return;
    restoreStarted.current = true;
    (async () => {
      console.info('[Auth] Platform:', getPlatform());
      const list = await loadNativeProfiles();
      console.info('[Auth] Loaded profiles:', list.length, list.map(describeProfileForLog));
      if (list.length === 0) {
        console.info('[Auth] No profiles found, showing login');
        return;
      }
      send({ type: 'restoreStarted', profiles: list });
      const storedActive = await loadActiveProfileId();
      const preferred = list.find((p) => p.id === storedActive) ?? list[0];

      const outcomes = await Promise.all(
        list.map(async (p) => {
          if (!p.pronoteToken) return null;
          let result: NativeLoginResult;
          try {
            result = await nativeReconnectToken(p.pronoteUrl, p.username, p.pronoteToken, p.deviceUUID, p.id);
          } catch (error) {
            console.warn('[Auth] Token reconnect failed for', `${p.name}:`, errorText(error));
            return { id: p.id, failed: true as const };
          }
          const changes = reconnectionChanges(result);
          await save(() => updateNativeProfile(p.id, changes), { ...p, ...changes });
          return { id: p.id, changes };
        }),
      );

      const connected = new Map<string, ProfileChanges>();
      const statuses: Record<string, ProfileStatus> = {};
      for (const o of outcomes) {
        if (!o) continue;
        if ('failed' in o) statuses[o.id] = 'disconnected';
        else {
          statuses[o.id] = 'connected';
          connected.set(o.id, o.changes);
        }
      }
      const merged = list.map((p) =>
        connected.has(p.id) ? ({ ...p, ...connected.get(p.id) } as Profile) : p,
      );
      send({ type: 'restoreSettled', profiles: merged, statuses });

      const chosen = connected.has(preferred.id) ? preferred : merged.find((p) => connected.has(p.id));
      if (chosen) {
        const profile = merged.find((p) => p.id === chosen.id) as Profile;
        await activateSession(profile.id);
        await showAccount(profile.id, userOf(profile));
      }
    })()
      .catch((error) => console.error('[Auth] Restore failed:', errorText(error)))
      .finally(() => send({ type: 'loadingEnded' }));
  }, [save, send, showAccount]);

  /** Records a sign-in whose session waits in the registry under the default key. */
  const recordSignIn = useCallback(
    async (
      result: NativeLoginResult,
      url: string,
      via: { typedUsername: string; deviceUUID?: string } | { proposedName?: string },
    ) => {
      // The stored list decides: a profile saved there under this address keeps
      // its id even when the list in memory missed it (a failed read at start).
      const sameUrl = (p: Profile) => p.pronoteUrl === url;
      const existing = latest.current.profiles.find(sameUrl) ?? (await loadNativeProfiles()).find(sameUrl);
      const id = existing?.id ?? crypto.randomUUID();
      await adoptDefaultSession(id);
      // An account added while another one is signed in was registered beside
      // the active session; the screens must now read the account they show.
      await activateSession(id);
      send({ type: 'signedIn', id, user: result.user });
      saveSignIn(NATIVE_SESSION_MARKER, result.user);

      const refresh = result.refreshInfo ?? null;
      const fromLogin = 'typedUsername' in via;
      const profile: Profile = {
        id,
        name:
          existing?.name ||
          (!fromLogin && via.proposedName) ||
          result.user.establishment ||
          result.user.name ||
          DEFAULT_PROFILE_NAME,
        pronoteUrl: url,
        username: refresh?.username || (fromLogin ? via.typedUsername : result.user.name) || '',
        pronoteToken: refresh?.token ?? '',
        deviceUUID: refresh?.deviceUUID || (fromLogin ? via.deviceUUID : '') || '',
        userName: result.user.name,
        establishment: result.user.establishment,
      };
      const navigator = refresh?.navigatorIdentifier || existing?.navigatorIdentifier;
      if (navigator) profile.navigatorIdentifier = navigator;
      // Merged by address, so an existing profile keeps its automation members.
      await save(() => addNativeProfile(profile), { ...existing, ...profile });
      await saveActiveProfileId(id);
      send({ type: 'profileRecorded', id, profiles: await loadProfiles() });
    },
    [latest, loadProfiles, save, send],
  );

  const loginAction = useCallback<AuthContextValue['loginAction']>(
    async (url, username, password, _dateOfBirth, _pronotePin, deviceUUID) => {
      const result = await nativeLoginCredentials(url, username, password, deviceUUID);
      await recordSignIn(result, sessionUrlOf(result) || url, { typedUsername: username, deviceUUID });
    },
    [recordSignIn],
  );

  const setNativeSessionAction = useCallback<AuthContextValue['setNativeSessionAction']>(
    async (result, profileName, pronoteUrl) => {
      const refresh = result.refreshInfo;
      console.info('[Auth] setNativeSessionAction called. refreshInfo:', {
        present: Boolean(refresh),
        hasToken: Boolean(refresh?.token),
        username: refresh?.username,
        deviceUUID: `${(refresh?.deviceUUID ?? '').slice(0, 8)}...`,
      });
      await recordSignIn(result, sessionUrlOf(result) || pronoteUrl || '', { proposedName: profileName });
    },
    [recordSignIn],
  );

  const refreshTokenAction = useCallback(
    (next: string) => {
      send({ type: 'tokenRefreshed', token: next });
      const stored = loadSignIn();
      if (stored) saveSignIn(next, stored.user);
    },
    [send],
  );

  const logoutAction = useCallback(() => {
    nativeLogout().catch((error) => console.error('[Auth] Logout failed:', errorText(error)));
    send({ type: 'signedOut' });
    clearSignIn();
  }, [send]);

  /** Token reconnection of one profile; the caller decides what it shows. */
  const reconnect = useCallback(
    async (p: Profile) => {
      send({ type: 'statusChanged', id: p.id, status: 'connecting' });
      let result: NativeLoginResult;
      try {
        result = await nativeReconnectToken(p.pronoteUrl, p.username, p.pronoteToken, p.deviceUUID, p.id);
      } catch (error) {
        console.warn('[Auth] Token reconnect failed for', `${p.name}:`, errorText(error));
        send({ type: 'statusChanged', id: p.id, status: 'disconnected' });
        return null;
      }
      if (result.refreshInfo) {
        const changes = reconnectionChanges(result);
        await save(() => updateNativeProfile(p.id, changes), { ...p, ...changes });
        await refreshProfiles();
      }
      send({ type: 'reconnected', id: p.id });
      return result;
    },
    [refreshProfiles, save, send],
  );

  const switchProfile = useCallback(
    async (id: string) => {
      const p = latest.current.profiles.find((x) => x.id === id);
      if (!p) return;
      if (await hasSession(id)) {
        await activateSession(id);
        await showAccount(id, userOf(p));
        return;
      }
      if (p.pronoteToken) {
        const result = await reconnect(p);
        if (result) {
          await showAccount(id, result.user);
          return;
        }
      }
      send({ type: 'statusChanged', id, status: 'disconnected' });
      throw new Error(RECONNECTION_FAILED);
    },
    [latest, reconnect, send, showAccount],
  );

  const reconnectProfile = useCallback(
    async (id: string) => {
      const p = latest.current.profiles.find((x) => x.id === id);
      if (!p || !p.pronoteToken) throw new Error(NO_TOKEN);
      const shown = latest.current.activeProfileId;
      const result = await reconnect(p);
      if (!result) throw new Error(RECONNECTION_FAILED);
      // Registering the new session made it the core's active one; the screens
      // must keep reading the account they show until the user switches.
      if (shown && shown !== id && (await hasSession(shown))) await activateSession(shown);
    },
    [latest, reconnect],
  );

  const removeProfile = useCallback(
    async (id: string) => {
      // The stored profile goes first: when it cannot be removed, the account
      // and its session stay as they were and the caller shows why.
      await removeNativeProfile(id);
      unsaved.current.delete(id);
      await removeSession(id).catch((error) =>
        console.warn('[Auth] Session removal failed:', errorText(error)),
      );
      const list = await loadProfiles();
      let next: Profile | null = null;
      if (latest.current.activeProfileId === id) {
        for (const p of list) {
          if (await hasSession(p.id)) {
            next = p;
            break;
          }
        }
        if (next) {
          await activateSession(next.id);
          saveSignIn(NATIVE_SESSION_MARKER, userOf(next));
          await saveActiveProfileId(next.id);
        } else {
          clearSignIn();
        }
      }
      send({
        type: 'profileRemoved',
        id,
        profiles: list,
        next: next && { id: next.id, user: userOf(next) },
        registryHasSession: await hasAnySession().catch(() => false),
      });
    },
    [latest, loadProfiles, send],
  );

  const renameProfile = useCallback(
    async (id: string, name: string) => {
      const p = latest.current.profiles.find((x) => x.id === id);
      if (p && unsaved.current.has(id)) unsaved.current.set(id, { ...p, name });
      else if (p) await save(() => updateNativeProfile(id, { name }), { ...p, name });
      await refreshProfiles();
    },
    [latest, refreshProfiles, save],
  );

  const { token, user, registryHasSession, isLoading, profiles, activeProfileId, profileStatuses } = state;
  const value = useMemo<AuthContextValue>(
    () => ({
      token,
      user,
      isAuthenticated: (isNativePlatform() && registryHasSession) || token !== null,
      isLoading,
      profiles,
      activeProfileId,
      profileStatuses,
      loginAction,
      setNativeSessionAction,
      refreshTokenAction,
      logoutAction,
      logoutAllAction: logoutAction,
      switchProfile,
      reconnectProfile,
      removeProfile,
      renameProfile,
      refreshProfiles,
    }),
    [
      token,
      user,
      registryHasSession,
      isLoading,
      profiles,
      activeProfileId,
      profileStatuses,
      loginAction,
      setNativeSessionAction,
      refreshTokenAction,
      logoutAction,
      switchProfile,
      reconnectProfile,
      removeProfile,
      renameProfile,
      refreshProfiles,
    ],
  );

  return (
    <AuthContext.Provider value={value}>
      {children}
      <Notice message={state.saveFailure} onClose={() => send({ type: 'saveFailureClosed' })} />
    </AuthContext.Provider>
  );
}

/** A provider value for screens' tests that need a signed-in account without the restore. */
export { AuthContext };
