import { describe, expect, it } from 'vitest';
import {
  initialLoginState,
  loginReducer,
  shownScreen,
  type LoginAction,
  type LoginState,
} from './loginState';

const idle = initialLoginState({ hasProfiles: true, adding: false, storedUrl: 'https://a/pronote/' });
const on = (over: Partial<LoginState>): LoginState => ({ ...idle, ...over });
const checking = on({ screen: 'url', adding: true, awaiting: 3, busy: true, url: '0123456A' });
const signingIn = on({ screen: 'credentials', awaiting: 4, busy: true, username: 'martin', password: 'pw' });
const pending = { deviceUUID: 'd1', shouldEnterPIN: true };

const run = (state: LoginState, ...actions: LoginAction[]) => actions.reduce(loginReducer, state);

describe('sign-in page state', () => {
  it('starts on the accounts when some are saved, on an empty address when adding one', () => {
    expect(idle).toMatchObject({ screen: 'profiles', url: 'https://a/pronote/', busy: false });
    expect(initialLoginState({ hasProfiles: true, adding: true, storedUrl: 'x' })).toMatchObject({
      screen: 'url',
      url: '',
      adding: true,
    });
    expect(shownScreen(on({ screen: 'url' }), true)).toBe('profiles');
    expect(shownScreen(on({ screen: 'url', adding: true }), true)).toBe('url');
    expect(shownScreen(on({ screen: 'url' }), false)).toBe('url');
  });

  // [what happens, from, actions, what must hold after]
  it.each<[string, LoginState, LoginAction[], Partial<LoginState>]>([
    [
      'a step clears the last error and disables the form',
      on({ screen: 'url', error: 'x' }),
      [{ type: 'stepStarted', step: 1 }],
      { awaiting: 1, busy: true, error: '' },
    ],
    [
      'the address check writes the normalised address back, then goes to the credentials',
      checking,
      [
        { type: 'addressNormalized', step: 3, url: 'https://n/pronote/' },
        { type: 'addressChecked', step: 3, ent: false },
      ],
      { screen: 'credentials', url: 'https://n/pronote/', busy: false, awaiting: null },
    ],
    [
      'an ENT goes to its own screen and closes the help',
      on({ ...checking, helpOpen: true }),
      [{ type: 'addressChecked', step: 3, ent: true }],
      { screen: 'automation-choice', helpOpen: false, busy: false },
    ],
    [
      'a failed step shows its error and frees the form',
      signingIn,
      [{ type: 'stepFailed', step: 4, error: 'Mot de passe incorrect' }],
      { screen: 'credentials', error: 'Mot de passe incorrect', busy: false, awaiting: null, password: 'pw' },
    ],
    [
      'a rejected PIN is emptied',
      on({ screen: 'security-pin', pin: '1234', pending, awaiting: 5, busy: true }),
      [{ type: 'stepFailed', step: 5, error: 'Code PIN incorrect', clearPin: true }],
      { pin: '', pending, busy: false },
    ],
    [
      "Pronote's security step opens the PIN screen",
      signingIn,
      [{ type: 'pinRequested', step: 4, pending }],
      { screen: 'security-pin', pending, pin: '', busy: false },
    ],
    [
      'a success keeps the page busy while it is recorded and drops the pending record',
      on({ screen: 'security-pin', pending, awaiting: 5, busy: true }),
      [{ type: 'signedIn', step: 5 }],
      { signedIn: true, busy: true, pending: null },
    ],
    [
      '"Mes comptes" during the address check frees the page',
      checking,
      [{ type: 'accountsShown' }],
      { screen: 'profiles', adding: false, busy: false, awaiting: null },
    ],
    [
      '"Ajouter un compte" during a reconnection check frees the page',
      on({ awaiting: 6, busy: true, connectingId: 'p1' }),
      [{ type: 'accountAdded' }],
      { screen: 'url', adding: true, url: '', busy: false, awaiting: null },
    ],
    [
      'Retour forgets what was typed and the pending record, not the address',
      on({ ...signingIn, pin: '12', pending, error: 'x', openMenuId: 'p1' }),
      [{ type: 'reset', hasProfiles: false }],
      {
        screen: 'url',
        username: '',
        password: '',
        pin: '',
        pending: null,
        error: '',
        openMenuId: null,
        busy: false,
        url: 'https://a/pronote/',
      },
    ],
    [
      'an answer for a step that was left changes nothing',
      checking,
      [
        { type: 'accountsShown' },
        { type: 'addressNormalized', step: 3, url: 'https://n/pronote/' },
        { type: 'addressChecked', step: 3, ent: false },
        { type: 'stepFailed', step: 3, error: 'trop tard' },
        { type: 'pinRequested', step: 3, pending },
        { type: 'signedIn', step: 3 },
      ],
      { screen: 'profiles', url: '0123456A', error: '', pending: null, signedIn: false, busy: false },
    ],
    [
      'an answer for an earlier step is dropped once a new one runs',
      checking,
      [
        { type: 'stepStarted', step: 7 },
        { type: 'stepFailed', step: 3, error: 'ancienne' },
      ],
      { awaiting: 7, busy: true, error: '' },
    ],
    [
      'a saved token that fails re-checks its address with the progress shown',
      idle,
      [
        { type: 'connectStarted', step: 2, id: 'p1' },
        { type: 'reconnectionFailed', step: 2, url: 'https://p/pronote/', username: 'martin' },
      ],
      { connectingId: 'p1', busy: true, awaiting: 2, url: 'https://p/pronote/', username: 'martin' },
    ],
    [
      'the connecting mark goes when its own connection ends',
      on({ connectingId: 'p1' }),
      [
        { type: 'connectEnded', id: 'p2' },
        { type: 'connectEnded', id: 'p1' },
      ],
      { connectingId: null },
    ],
    [
      'the selection keeps a saved choice, else takes the stored active account, else the first',
      on({ selectedId: 'gone' }),
      [{ type: 'selectionLoaded', ids: ['a', 'b'], active: 'b' }],
      { selectedId: 'b' },
    ],
    [
      'a stored active account that is no longer saved gives the first',
      idle,
      [{ type: 'selectionLoaded', ids: ['a', 'b'], active: 'gone' }],
      { selectedId: 'a' },
    ],
    [
      'a failed demonstration sign-in shows its error',
      idle,
      [{ type: 'demoStarted' }, { type: 'demoEnded', error: 'Erreur de connexion au demo' }],
      { demoBusy: false, error: 'Erreur de connexion au demo' },
    ],
  ])('%s', (_what, from, actions, expected) => {
    // Each member named is compared whole: a status or field left behind shows.
    const after = run(from, ...actions);
    for (const [key, value] of Object.entries(expected))
      expect(after[key as keyof typeof after]).toEqual(value);
  });
});

describe('ENT sign-in state', () => {
  const STEP = { signature: 'password|username', type: 'form' };
  const choosing = on({ screen: 'automation-choice', url: 'https://e/pronote/', codeEntryShown: true });
  const loading = run(choosing, { type: 'entStarted', step: 9, wanted: true, code: '1234' });

  it('starts an ENT sign-in on the loading screen with its wish, its code and the first progress', () => {
    expect(loading).toMatchObject({
      screen: 'cas-loading',
      busy: true,
      awaiting: 9,
      automationWanted: true,
      chosenCode: '1234',
      capturedSteps: null,
      codeDigits: '',
      codeEntryShown: false,
      report: { percent: 5, label: "Ouverture de l'ENT..." },
    });
  });

  it('types at most four digits, erases one at a time and clears on selection', () => {
    const typed = run(
      idle,
      ...'12345'.split('').map((digit) => ({ type: 'codeTyped', digit }) as LoginAction),
    );
    expect(typed.codeDigits).toBe('1234');
    expect(run(typed, { type: 'codeTyped', digit: 'a' }).codeDigits).toBe('1234');
    expect(run(typed, { type: 'codeErased' }, { type: 'codeErased' }).codeDigits).toBe('12');
    expect(run(on({ codeDigits: '' }), { type: 'codeErased' }).codeDigits).toBe('');
    expect(
      run(on({ codeDigits: '12', codeError: 'Code incorrect (2 essais restants)' }), {
        type: 'profileSelected',
        id: 'p2',
      }),
    ).toMatchObject({ codeDigits: '', codeError: '' });
  });

  // [what happens, from, actions, what must hold after]
  it.each<[string, LoginState, LoginAction[], Partial<LoginState>]>([
    [
      'the window reports progress and the steps it captured',
      loading,
      [
        { type: 'progressReported', step: 9, percent: 15, label: "Chargement de l'ENT..." },
        { type: 'stepsCaptured', step: 9, steps: [STEP] },
      ],
      { report: { percent: 15, label: "Chargement de l'ENT..." }, capturedSteps: [STEP] },
    ],
    [
      'signed in with the automation wanted but no code: the code is asked, the steps kept',
      run(on({}), { type: 'entStarted', step: 4, wanted: true, code: null }),
      [
        { type: 'stepsCaptured', step: 4, steps: [STEP] },
        { type: 'codeAsked', step: 4, url: 'https://e/pronote/' },
      ],
      { screen: 'set-secret-code', busy: false, capturedSteps: [STEP], url: 'https://e/pronote/' },
    ],
    [
      "Pronote's security step during an ENT sign-in belongs to it, and its PIN is remembered",
      loading,
      [
        { type: 'pinRequested', step: 9, pending },
        { type: 'pinRemembered', pin: '0000' },
      ],
      { screen: 'security-pin', entSecurity: true, rememberedPin: '0000', chosenCode: '1234' },
    ],
    [
      'a PIN is not remembered when no automation is wanted',
      run(on({}), { type: 'entStarted', step: 2, wanted: false, code: null }),
      [{ type: 'pinRemembered', pin: '0000' }],
      { rememberedPin: null },
    ],
    [
      'a failure goes back to the accounts with its message and drops the automation',
      run(loading, { type: 'stepsCaptured', step: 9, steps: [STEP] }),
      [{ type: 'entFailed', step: 9, error: 'Authentification annulée', hasProfiles: true }],
      {
        screen: 'profiles',
        error: 'Authentification annulée',
        busy: false,
        capturedSteps: null,
        chosenCode: null,
        automationWanted: false,
      },
    ],
    [
      '"Annuler" leaves the loading screen and the wish; a later answer changes no screen',
      loading,
      [
        { type: 'reset', hasProfiles: false },
        { type: 'stepsCaptured', step: 9, steps: [STEP] },
        { type: 'codeAsked', step: 9, url: 'x' },
        { type: 'entFailed', step: 9, error: 'trop tard', hasProfiles: true },
      ],
      { screen: 'url', automationWanted: false, chosenCode: null, capturedSteps: null, error: '' },
    ],
    [
      'a saved automation drops its secrets',
      on({ automationWanted: true, chosenCode: '1234', capturedSteps: [STEP], rememberedPin: '0000' }),
      [{ type: 'automationDone' }],
      { automationWanted: false, chosenCode: null, capturedSteps: null, rememberedPin: null },
    ],
    [
      '"Retour" on the choice keypad shows the two choices again',
      on({ ...choosing, codeDigits: '12' }),
      [{ type: 'codeEntryShown', shown: false }],
      { screen: 'automation-choice', codeEntryShown: false, codeDigits: '' },
    ],
  ])('%s', (_what, from, actions, expected) => {
    const after = run(from, ...actions);
    for (const [key, value] of Object.entries(expected))
      expect(after[key as keyof typeof after]).toEqual(value);
  });
});
