// The auth manager's state as one value changed only by the actions below:
// the account the screens show, the saved profiles and their statuses. The
// sessions themselves live in the core's registry; `registryHasSession`
// mirrors whether it holds any.
import type { SignedInUser } from '../shared/bridge';
import { NATIVE_SESSION_MARKER, type Profile, type ProfileStatus } from '../shared/profileTypes';

export interface AuthState {
  token: string | null;
  user: SignedInUser | null;
  isLoading: boolean;
  profiles: Profile[];
  activeProfileId: string | null;
  profileStatuses: Record<string, ProfileStatus>;
  registryHasSession: boolean;
  /** Why a change of the saved accounts could not be written, until the teacher closes it. */
  saveFailure: string | null;
}

export type AuthAction =
  /** The saved profiles as read at start: those with a token are reconnecting. */
  | { type: 'restoreStarted'; profiles: Profile[] }
  | { type: 'restoreSettled'; profiles: Profile[]; statuses: Record<string, ProfileStatus> }
  | { type: 'loadingEnded' }
  | { type: 'profilesLoaded'; profiles: Profile[] }
  | { type: 'statusChanged'; id: string; status: ProfileStatus }
  | { type: 'reconnected'; id: string }
  /**
   * A sign-in whose session the registry now holds. Its profile is recorded
   * next, but its id is known already: the screens open on it at once, so
   * nothing they load is keyed by an account that is about to change.
   */
  | { type: 'signedIn'; id: string; user: SignedInUser }
  | { type: 'profileRecorded'; id: string; profiles: Profile[] }
  /** This profile's session is the one the screens read. */
  | { type: 'accountShown'; id: string; user: SignedInUser }
  /**
   * A profile is gone; when it was the one shown, `next` (a profile with a
   * live session) takes its place, or nobody is signed in any more.
   */
  | {
      type: 'profileRemoved';
      id: string;
      profiles: Profile[];
      next: { id: string; user: SignedInUser } | null;
      registryHasSession: boolean;
    }
  | { type: 'tokenRefreshed'; token: string }
  | { type: 'signedOut' }
  | { type: 'saveFailed'; message: string }
  | { type: 'saveFailureClosed' };

export const initialAuthState: AuthState = {
  token: null,
  user: null,
  isLoading: true,
  profiles: [],
  activeProfileId: null,
  profileStatuses: {},
  registryHasSession: false,
  saveFailure: null,
};

export function authReducer(state: AuthState, action: AuthAction): AuthState {
  switch (action.type) {
    case 'restoreStarted':
      return {
        ...state,
        profiles: action.profiles,
        profileStatuses: Object.fromEntries(
          action.profiles.map((p) => [p.id, p.pronoteToken ? 'connecting' : 'disconnected']),
        ),
      };
    case 'restoreSettled':
      return {
        ...state,
        profiles: action.profiles,
        profileStatuses: { ...state.profileStatuses, ...action.statuses },
      };
    case 'loadingEnded':
      return { ...state, isLoading: false };
    case 'profilesLoaded':
      return { ...state, profiles: action.profiles };
    case 'statusChanged':
      return { ...state, profileStatuses: { ...state.profileStatuses, [action.id]: action.status } };
    case 'reconnected':
      return {
        ...state,
        registryHasSession: true,
        profileStatuses: { ...state.profileStatuses, [action.id]: 'connected' },
      };
    case 'signedIn':
      return {
        ...state,
        token: NATIVE_SESSION_MARKER,
        user: action.user,
        activeProfileId: action.id,
        registryHasSession: true,
      };
    case 'profileRecorded':
      return {
        ...state,
        profiles: action.profiles,
        activeProfileId: action.id,
        profileStatuses: { ...state.profileStatuses, [action.id]: 'connected' },
      };
    case 'accountShown':
      return {
        ...state,
        activeProfileId: action.id,
        token: NATIVE_SESSION_MARKER,
        user: action.user,
        registryHasSession: true,
      };
    case 'profileRemoved': {
      const profileStatuses = { ...state.profileStatuses };
      delete profileStatuses[action.id];
      const base = {
        ...state,
        profiles: action.profiles,
        profileStatuses,
        registryHasSession: action.registryHasSession,
      };
      if (state.activeProfileId !== action.id) return base;
      // The token stays as it is while another account is shown.
      if (action.next) return { ...base, activeProfileId: action.next.id, user: action.next.user };
      return { ...base, activeProfileId: null, token: null, user: null };
    }
    case 'tokenRefreshed':
      return { ...state, token: action.token };
    case 'signedOut':
      return {
        ...state,
        token: null,
        user: null,
        activeProfileId: null,
        registryHasSession: false,
        profileStatuses: Object.fromEntries(
          Object.keys(state.profileStatuses).map((id) => [id, 'disconnected' as const]),
        ),
      };
    case 'saveFailed':
      return { ...state, saveFailure: action.message };
    case 'saveFailureClosed':
      return { ...state, saveFailure: null };
  }
}
