// What the sign-in page shows and what it waits for, as one value changed
// only by the actions below. A sign-in step (address check, sign-in, PIN,
// saved-account reconnection) is numbered when it starts; leaving its screen
// ends the wait, so its answer, arriving later, finds another number and
// changes nothing.
import type { SecurityPending } from '../../shared/bridge';
import type { Profile } from '../../shared/profileTypes';

export type LoginScreen = 'profiles' | 'url' | 'credentials' | 'security-pin' | 'automation-choice';

export type LoginField = 'url' | 'username' | 'password' | 'pin';

export interface LoginState {
  screen: LoginScreen;
  helpOpen: boolean;
  /** Opened to add an account: the saved accounts do not take over the address screen. */
  adding: boolean;
  url: string;
  username: string;
  password: string;
  pin: string;
  pending: SecurityPending | null;
  /** Number of the step whose answer the page waits for, or null. */
  awaiting: number | null;
  /** A step is running that the progress display follows (fields disabled). */
  busy: boolean;
  /** The awaited step signed the teacher in: the progress shows its end. */
  signedIn: boolean;
  error: string;
  demoBusy: boolean;
  selectedId: string | null;
  connectingId: string | null;
  openMenuId: string | null;
  toDelete: Profile | null;
}

export type LoginAction =
  | { type: 'edited'; field: LoginField; value: string }
  | { type: 'helpShown'; open: boolean }
  /** A failure outside any step (a field left empty, a rename refused). */
  | { type: 'errorShown'; error: string }
  | { type: 'stepStarted'; step: number }
  | { type: 'addressNormalized'; step: number; url: string }
  | { type: 'addressChecked'; step: number; ent: boolean }
  | { type: 'pinRequested'; step: number; pending: SecurityPending }
  | { type: 'signedIn'; step: number }
  | { type: 'stepFailed'; step: number; error: string; clearPin?: boolean }
  /** "Retour", "Annuler": back to the accounts or the address, everything typed forgotten. */
  | { type: 'reset'; hasProfiles: boolean }
  /** "Mes comptes" on the address screen. */
  | { type: 'accountsShown' }
  /** "Ajouter un compte" under the saved accounts. */
  | { type: 'accountAdded' }
  | { type: 'lastProfileRemoved' }
  | { type: 'selectionLoaded'; ids: string[]; active: string | null }
  | { type: 'profileSelected'; id: string }
  | { type: 'connectStarted'; step: number; id: string }
  /** The saved token no longer works: the address is checked again for a new sign-in. */
  | { type: 'reconnectionFailed'; step: number; url: string; username: string }
  | { type: 'connectEnded'; id: string }
  | { type: 'menuOpened'; id: string | null }
  | { type: 'deleteAsked'; profile: Profile | null }
  | { type: 'demoStarted' }
  | { type: 'demoEnded'; error?: string };

export function initialLoginState(options: {
  hasProfiles: boolean;
  adding: boolean;
  storedUrl: string;
}): LoginState {
  return {
    screen: options.hasProfiles && !options.adding ? 'profiles' : 'url',
    helpOpen: false,
    adding: options.adding,
    url: options.adding ? '' : options.storedUrl,
    username: '',
    password: '',
    pin: '',
    pending: null,
    awaiting: null,
    busy: false,
    signedIn: false,
    error: '',
    demoBusy: false,
    selectedId: null,
    connectingId: null,
    openMenuId: null,
    toDelete: null,
  };
}

/** Saved accounts take precedence over the address screen unless one is being added. */
export function shownScreen(state: LoginState, hasProfiles: boolean): LoginScreen {
  return hasProfiles && state.screen === 'url' && !state.adding ? 'profiles' : state.screen;
}

/** Whatever the page was waiting for is no longer its business. */
const left = { awaiting: null, busy: false, signedIn: false } as const;

function answers(state: LoginState, step: number): boolean {
  return state.awaiting === step;
}

export function loginReducer(state: LoginState, action: LoginAction): LoginState {
  switch (action.type) {
    case 'edited':
      return { ...state, [action.field]: action.value };
    case 'helpShown':
      return { ...state, helpOpen: action.open };
    case 'errorShown':
      return { ...state, error: action.error };
    case 'stepStarted':
      return { ...state, awaiting: action.step, busy: true, signedIn: false, error: '' };
    case 'addressNormalized':
      return answers(state, action.step) ? { ...state, url: action.url } : state;
    case 'addressChecked':
      if (!answers(state, action.step)) return state;
      return {
        ...state,
        ...left,
        helpOpen: false,
        screen: action.ent ? 'automation-choice' : 'credentials',
      };
    case 'pinRequested':
      if (!answers(state, action.step)) return state;
      return { ...state, ...left, pending: action.pending, pin: '', screen: 'security-pin' };
    case 'signedIn':
      // Still busy: the sign-in is being recorded, then the overview opens.
      return answers(state, action.step) ? { ...state, signedIn: true, pending: null } : state;
    case 'stepFailed':
      if (!answers(state, action.step)) return state;
      return { ...state, ...left, error: action.error, pin: action.clearPin ? '' : state.pin };
    case 'reset':
      return {
        ...state,
        ...left,
        username: '',
        password: '',
        pin: '',
        error: '',
        pending: null,
        adding: false,
        openMenuId: null,
        helpOpen: false,
        screen: action.hasProfiles ? 'profiles' : 'url',
      };
    case 'accountsShown':
      return { ...state, ...left, error: '', adding: false, screen: 'profiles' };
    case 'accountAdded':
      return { ...state, ...left, adding: true, url: '', error: '', openMenuId: null, screen: 'url' };
    case 'lastProfileRemoved':
      return { ...state, screen: 'url' };
    case 'selectionLoaded': {
      const { ids, active } = action;
      if (state.selectedId && ids.includes(state.selectedId)) return state;
      const selectedId = active && ids.includes(active) ? active : (ids[0] ?? null);
      return selectedId === state.selectedId ? state : { ...state, selectedId };
    }
    case 'profileSelected':
      return { ...state, selectedId: action.id };
    case 'connectStarted':
      // No progress display while the saved token is tried: the account's row shows a spinner.
      return {
        ...state,
        awaiting: action.step,
        busy: false,
        signedIn: false,
        connectingId: action.id,
        error: '',
      };
    case 'reconnectionFailed':
      if (!answers(state, action.step)) return state;
      return { ...state, url: action.url, username: action.username, busy: true };
    case 'connectEnded':
      return state.connectingId === action.id ? { ...state, connectingId: null } : state;
    case 'menuOpened':
      return { ...state, openMenuId: action.id };
    case 'deleteAsked':
      return { ...state, toDelete: action.profile };
    case 'demoStarted':
      return { ...state, demoBusy: true, error: '' };
    case 'demoEnded':
      return { ...state, demoBusy: false, error: action.error ?? state.error };
  }
}
