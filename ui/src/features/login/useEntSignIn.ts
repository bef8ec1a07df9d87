// The ENT sign-in of the sign-in page: the login in the ENT window, captured
// or replayed, the Pronote sign-in from its result, and the automation kept
// behind the teacher's 4-digit code. It shares the page's state and progress.
//
// Leaving the loading screen does not close the ENT window: an ENT login that
// succeeds later still signs in and opens the overview. Failures while saving
// or merging an automation never stop a sign-in; they are warnings only.
import { useRef, type RefObject } from 'react';
import type { NavigateFunction } from 'react-router';
import { NativeSecurityError, type NativeLoginResult } from '../../shared/bridge';
import {
  findProfileForUrl,
  newSteps,
  removeAutomation,
  saveAutomation,
  wrongCodeText,
} from '../../shared/ent/automation';
import { openCASWebView, type CasLoginOutcome } from '../../shared/ent/casWebView';
import { checkLockout, clearLockout, recordFailedAttempt } from '../../shared/lockout';
import {
  nativeCompleteSecurity,
  nativeLoginWithCAS,
  nativeLoginWithCASTicket,
} from '../../shared/nativeAuth';
import { loadNativeProfiles, updateNativeProfile } from '../../shared/profiles';
import type { LoginStep, Profile } from '../../shared/profileTypes';
import {
  needsWrapping,
  openAutomation,
  wrapRecord,
  WrongCodeError,
  type AutomationPayload,
} from '../../shared/vault';
import type { LoginAuth } from './authTypes';
import { messageOf, normalizePronoteUrl } from './loginActions';
import type { LoginAction, LoginState } from './loginState';

export interface EntSignInDeps {
  auth: LoginAuth;
  send(action: LoginAction): void;
  latest: RefObject<LoginState>;
  /** Numbers a new step and makes it the one the page waits for. */
  nextStep(): number;
  navigate: NavigateFunction;
}

const FALLBACK = {
  choice: 'Impossible de se connecter',
  automated: 'Impossible de se reconnecter',
  menu: 'Erreur de connexion',
} as const;

function signInFrom(outcome: CasLoginOutcome, url: string, knownDevice: boolean, navigator?: string) {
  return outcome.type === 'html'
    ? nativeLoginWithCAS(url, outcome.html, outcome.deviceUUID, knownDevice, navigator)
    : nativeLoginWithCASTicket(url, outcome.identifiant, outcome.deviceUUID, knownDevice, navigator);
}

const normalized = (url: string) => normalizePronoteUrl(url).catch(() => url);

export function useEntSignIn({ auth, send, latest, nextStep, navigate }: EntSignInDeps) {
  const awaited = (step: number) => latest.current.awaiting === step;
  const hasProfiles = () => auth.profiles.length > 0;
  // One code is checked at a time, whatever the keypad lets through meanwhile.
  const unlocking = useRef(false);

  const begin = (wanted: boolean, code: string | null) => {
    const step = nextStep();
    send({ type: 'entStarted', step, wanted, code });
    const report = (percent: number, label: string) =>
      send({ type: 'progressReported', step, percent, label });
    return { step, report };
  };

  const record = (result: NativeLoginResult, url: string) =>
    auth.setNativeSessionAction(result, undefined, url);

  /** Seals the steps with the code into the profile saved for the address. */
  const storeAutomation = async (url: string, payload: AutomationPayload, code: string) => {
    const profile = findProfileForUrl(await loadNativeProfiles(), url);
    if (!profile) return;
    console.info('[Login] Saving encrypted automation blob to profile', profile.id);
    await saveAutomation(profile.id, payload, code);
    await auth.refreshProfiles();
  };

  /** After a sign-in: save the automation when one is wanted, then the overview. */
  const finishing = async (step: number, url: string, captured: readonly LoginStep[]) => {
    const state = latest.current;
    // A sign-in the teacher walked away from saves nothing: the wish went with the screen.
    const wanted = awaited(step) && state.automationWanted && captured.length > 0;
    if (wanted && state.chosenCode) {
      try {
        await storeAutomation(
          url,
          { entFormSteps: [...captured], pronotePin: state.rememberedPin ?? undefined },
          state.chosenCode,
        );
      } catch (error) {
        console.warn('[Login] Failed to encrypt automation data:', messageOf(error));
      }
    } else if (wanted) {
      send({ type: 'codeAsked', step, url });
      return;
    }
    send({ type: 'automationDone' });
    navigate('/apercu');
  };

  /** The ENT login in the window, capturing what the teacher types. */
  const signInWithCapture = async (
    address: string,
    options: { wanted: boolean; code: string | null; fallback: string },
  ) => {
    const url = await normalized(address);
    const profile = findProfileForUrl(auth.profiles, url);
    const device = profile?.deviceUUID || undefined;
    const navigator = profile?.navigatorIdentifier;
    const { step, report } = begin(options.wanted, options.code);
    try {
      const outcome = await openCASWebView(url, device, undefined, undefined, report);
      const captured = outcome.capturedFormSteps ?? [];
      send({ type: 'stepsCaptured', step, steps: captured.length ? captured : null });
      report(85, 'Création de la session Pronote...');
      let result: NativeLoginResult;
      try {
        result = await signInFrom(outcome, url, !!device, navigator);
        report(95, 'Finalisation...');
      } catch (error) {
        if (!(error instanceof NativeSecurityError)) throw error;
        if (error.pending.shouldEnterPIN !== false) {
          send({ type: 'pinRequested', step, pending: error.pending });
          return;
        }
        result = await nativeCompleteSecurity(error.pending);
      }
      await record(result, url);
      send({ type: 'signedIn', step });
      await finishing(step, url, captured);
    } catch (error) {
      console.error('[Login] ENT sign-in failed:', messageOf(error));
      send({
        type: 'entFailed',
        step,
        error: messageOf(error) || options.fallback,
        hasProfiles: hasProfiles(),
      });
    }
  };

  /** New steps of a replayed login join the sealed ones, sealed again with the code just typed. */
  const merge = async (
    payload: AutomationPayload,
    captured: readonly LoginStep[],
    code: string,
    profileId: string,
    pinPath: boolean,
  ) => {
    if (!captured.length || !payload.entFormSteps.length) return;
    const added = newSteps(payload.entFormSteps, captured);
    if (!added.length) return;
    console.info(
      '[Login] Merging',
      added.length,
      pinPath ? 'new step(s) into automation (PIN path)' : 'new step(s) into automation',
    );
    try {
      await saveAutomation(
        profileId,
        { entFormSteps: [...payload.entFormSteps, ...added], pronotePin: payload.pronotePin },
        code,
      );
      await auth.refreshProfiles();
    } catch (error) {
      console.warn(
        pinPath
          ? '[Login] Failed to merge new steps (PIN path):'
          : '[Login] Failed to merge new automation steps:',
        messageOf(error),
      );
    }
  };

  /** The recorded login replayed unseen in the ENT window. */
  const automatedSignIn = async (profile: Profile, url: string, payload: AutomationPayload, code: string) => {
    const { step, report } = begin(false, null);
    const steps = payload.entFormSteps;
    if (steps.length) console.info('[Login] Passing', steps.length, 'ENT form steps for replay');
    const device = profile.deviceUUID || undefined;
    try {
      const outcome = await openCASWebView(url, device, undefined, steps, report);
      const captured = outcome.capturedFormSteps ?? [];
      report(85, 'Création de la session Pronote...');
      let result: NativeLoginResult;
      let pinPath = false;
      try {
        result = await signInFrom(outcome, url, !!device, profile.navigatorIdentifier);
        report(95, 'Finalisation...');
      } catch (error) {
        if (!(error instanceof NativeSecurityError)) throw error;
        const { pending } = error;
        if (pending.shouldEnterPIN === false) {
          result = await nativeCompleteSecurity(pending);
        } else {
          const saved = payload.pronotePin ? await savedPinResult(pending, payload.pronotePin) : null;
          if (!saved) {
            send({ type: 'pinRequested', step, pending });
            return;
          }
          result = saved;
          pinPath = true;
        }
      }
      await record(result, url);
      send({ type: 'signedIn', step });
      await merge(payload, captured, code, profile.id, pinPath);
      send({ type: 'automationDone' });
      navigate('/apercu');
    } catch (error) {
      console.error('[Login] automated ENT sign-in failed:', messageOf(error));
      send({ type: 'entFailed', step, error: messageOf(error) || FALLBACK.automated, hasProfiles: true });
    }
  };

  const savedPinResult = async (pending: NativeSecurityError['pending'], pin: string) => {
    console.info('[Login] Auto-submitting saved PIN from automation data');
    try {
      return await nativeCompleteSecurity(pending, pin);
    } catch (error) {
      console.warn('[Login] Auto-PIN failed, falling back to manual input:', messageOf(error));
      return null;
    }
  };

  return {
    /** "Connexion manuelle" (code null) or the chosen code on "automation-choice". */
    startFromChoice: (code: string | null) =>
      signInWithCapture(latest.current.url, { wanted: code !== null, code, fallback: FALLBACK.choice }),

    /** "Se connecter manuellement" in a profile's menu, "Connexion manuelle" while it is locked. */
    signInManually: (profile: Profile) =>
      signInWithCapture(profile.pronoteUrl, { wanted: false, code: null, fallback: FALLBACK.menu }),

    /** "Ajouter l'automatisation": the code is asked once the login is captured. */
    addAutomation: (profile: Profile) =>
      signInWithCapture(profile.pronoteUrl, { wanted: true, code: null, fallback: FALLBACK.menu }),

    removeAutomation: async (profile: Profile) => {
      try {
        await removeAutomation(profile.id);
        await auth.refreshProfiles();
      } catch (error) {
        send({ type: 'errorShown', error: messageOf(error) || FALLBACK.menu });
      }
    },

    /** The fourth digit on a profile's keypad. */
    unlock: async (profile: Profile, code: string) => {
      if (unlocking.current || !profile.automationBlob) return;
      if (checkLockout(profile.id).locked) {
        send({ type: 'codeCleared', error: 'Trop de tentatives' });
        return;
      }
      unlocking.current = true;
      let payload: AutomationPayload;
      try {
        payload = await openAutomation(profile.automationBlob, code);
      } catch (error) {
        if (error instanceof WrongCodeError) {
          send({ type: 'codeCleared', error: wrongCodeText(recordFailedAttempt(profile.id)) });
          send({ type: 'lockoutChecked', remainingMs: checkLockout(profile.id).remainingMs });
        } else {
          // Not the teacher's fault (the protection key is missing): not counted.
          send({ type: 'codeCleared', error: messageOf(error) || FALLBACK.automated });
        }
        return;
      } finally {
        unlocking.current = false;
      }
      clearLockout(profile.id);
      send({ type: 'codeCleared' });
      const stored = profile.automationBlob;
      if (needsWrapping(stored)) {
        // Saved before the wrapping existed: the same sealed record, wrapped now.
        try {
          await updateNativeProfile(profile.id, { automationBlob: await wrapRecord(stored) });
        } catch (error) {
          console.warn('[Login] could not protect the saved automation:', messageOf(error));
        }
      }
      const url = await normalized(profile.pronoteUrl);
      send({ type: 'edited', field: 'url', value: url });
      await automatedSignIn(profile, url, payload, code);
    },

    /** The code chosen on "set-secret-code", after the login was captured. */
    chooseCodeAfterwards: async (code: string) => {
      const state = latest.current;
      const captured = state.capturedSteps ?? [];
      if (!captured.length) {
        send({ type: 'codeCleared', error: 'Aucune étape ENT capturée' });
        return;
      }
      try {
        await storeAutomation(
          await normalized(state.url),
          { entFormSteps: captured, pronotePin: state.rememberedPin ?? undefined },
          code,
        );
      } catch (error) {
        send({ type: 'codeCleared', error: messageOf(error) || 'Erreur lors du chiffrement' });
        return;
      }
      send({ type: 'automationDone' });
      navigate('/apercu');
    },

    /** Pronote's security step accepted during an ENT sign-in: remember the PIN, then finish. */
    finishAfterSecurity: async (step: number, pin: string) => {
      send({ type: 'pinRemembered', pin });
      const state = latest.current;
      await finishing(step, await normalized(state.url), state.capturedSteps ?? []);
    },
  };
}
