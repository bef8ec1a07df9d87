// What the sign-in page shows and what it waits for, as one value changed
// only by the actions below. A sign-in step (address check, sign-in, PIN,
// saved-account reconnection) is numbered when it starts; leaving its screen
// ends the wait, so its answer, arriving later, finds another number and
// changes nothing.
//
// The ENT sign-in keeps its working state here too: the code typed on a
// keypad, whether the running ENT sign-in should end by saving an automation,
// the code chosen for it, the steps the ENT window captured and Pronote's
// security PIN typed on the way. The last three hold secrets: they live only
// in memory and are dropped as soon as the automation is saved or given up.
import type { SecurityPending } from '../../shared/bridge';
import type { LoginStep, Profile } from '../../shared/profileTypes';
import type { ProgressReport } from './progress';

export type LoginScreen =
  | 'profiles'
  | 'url'
  | 'credentials'
  | 'security-pin'
  | 'automation-choice'
  | 'set-secret-code'
  | 'cas-loading';

export const CODE_LENGTH = 4;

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
  /** Digits typed on the code keypad (choice screen, code screen or selected account). */
  codeDigits: string;
  codeError: string;
  /** On "automation-choice": the keypad replaced the two choice buttons. */
  codeEntryShown: boolean;
  /** The running ENT sign-in should end by saving an automation. */
  automationWanted: boolean;
  /** The code chosen before the ENT sign-in, or null. */
  chosenCode: string | null;
  /** The steps the ENT window captured during the last ENT sign-in. */
  capturedSteps: LoginStep[] | null;
  /** Pronote's security PIN typed during an ENT sign-in that will save an automation. */
  rememberedPin: string | null;
  /** The security step on screen belongs to an ENT sign-in. */
  entSecurity: boolean;
  /** The progress the running sign-in reported itself, or null (the clock decides). */
  report: ProgressReport | null;
  /** Milliseconds the selected account stays locked, 0 when it is not. */
  lockoutRemaining: number;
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
  | { type: 'demoEnded'; error?: string }
  // -- ENT sign-in and automation
  | { type: 'codeTyped'; digit: string }
  | { type: 'codeErased' }
  /** The keypad starts again: no digit, and the error given (none by default). */
  | { type: 'codeCleared'; error?: string }
  | { type: 'codeEntryShown'; shown: boolean }
  | { type: 'entStarted'; step: number; wanted: boolean; code: string | null }
  | { type: 'progressReported'; step: number; percent: number; label: string }
  | { type: 'stepsCaptured'; step: number; steps: LoginStep[] | null }
  /** Signed in, the automation wanted but no code chosen yet: ask for one. */
  | { type: 'codeAsked'; step: number; url: string }
  | { type: 'entFailed'; step: number; error: string; hasProfiles: boolean }
  | { type: 'pinRemembered'; pin: string }
  /** The automation was saved or given up: its secrets are dropped. */
  | { type: 'automationDone' }
  | { type: 'lockoutChecked'; remainingMs: number };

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
    ...noAutomation,
    codeDigits: '',
    codeError: '',
    codeEntryShown: false,
    entSecurity: false,
    report: null,
    lockoutRemaining: 0,
  };
}

/** Nothing of an automation to save is kept. */
const noAutomation = {
  automationWanted: false,
  chosenCode: null,
  capturedSteps: null,
  rememberedPin: null,
} as const;

/** Saved accounts take precedence over the address screen unless one is being added. */
export function shownScreen(state: LoginState, hasProfiles: boolean): LoginScreen {
  return hasProfiles && state.screen === 'url' && !state.adding ? 'profiles' : state.screen;
}

/** Whatever the page was waiting for is no longer its business. */
const left = { awaiting: null, busy: false, signedIn: false, report: null } as const;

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
      return { ...state, awaiting: action.step, busy: true, signedIn: false, error: '', report: null };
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
      return {
        ...state,
        ...left,
        pending: action.pending,
        pin: '',
        screen: 'security-pin',
        entSecurity: state.screen === 'cas-loading',
      };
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
        ...noAutomation,
        codeDigits: '',
        codeError: '',
        codeEntryShown: false,
        entSecurity: false,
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
      return { ...state, selectedId: action.id, codeDigits: '', codeError: '' };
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
    case 'codeTyped':
      if (!/^[0-9]$/.test(action.digit) || state.codeDigits.length >= CODE_LENGTH) return state;
      return { ...state, codeDigits: state.codeDigits + action.digit, codeError: '' };
    case 'codeErased':
      return state.codeDigits ? { ...state, codeDigits: state.codeDigits.slice(0, -1) } : state;
    case 'codeCleared':
      return { ...state, codeDigits: '', codeError: action.error ?? '' };
    case 'codeEntryShown':
      return { ...state, codeEntryShown: action.shown, codeDigits: '', codeError: '' };
    case 'entStarted':
      return {
        ...state,
        awaiting: action.step,
        busy: true,
        signedIn: false,
        error: '',
        screen: 'cas-loading',
        ...noAutomation,
        automationWanted: action.wanted,
        chosenCode: action.code,
        codeDigits: '',
        codeError: '',
        codeEntryShown: false,
        entSecurity: false,
        openMenuId: null,
        report: { percent: 5, label: "Ouverture de l'ENT..." },
      };
    case 'progressReported':
      return answers(state, action.step)
        ? { ...state, report: { percent: action.percent, label: action.label } }
        : state;
    case 'stepsCaptured':
      return answers(state, action.step) ? { ...state, capturedSteps: action.steps } : state;
    case 'codeAsked':
      if (!answers(state, action.step)) return state;
      return {
        ...state,
        ...left,
        url: action.url,
        screen: 'set-secret-code',
        codeDigits: '',
        codeError: '',
        entSecurity: false,
      };
    case 'entFailed':
      if (!answers(state, action.step)) return state;
      return {
        ...state,
        ...left,
        ...noAutomation,
        error: action.error,
        entSecurity: false,
        codeEntryShown: false,
        screen: action.hasProfiles ? 'profiles' : 'url',
      };
    case 'pinRemembered':
      return state.automationWanted ? { ...state, rememberedPin: action.pin } : state;
    case 'automationDone':
      return { ...state, ...noAutomation, entSecurity: false };
    case 'lockoutChecked':
      return state.lockoutRemaining === action.remainingMs
        ? state
        : { ...state, lockoutRemaining: action.remainingMs };
  }
}
