// The sign-in page: saved accounts, the Pronote address, the credentials,
// Pronote's own security step and the ENT sign-in with its automation. One
// screen shows at a time; every successful sign-in ends on the day overview.
import { useCallback, useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import { Accessibility, ArrowLeft, HelpCircle, Plus, Users } from 'lucide-react';
import { invoke, NativeSecurityError, type NativeLoginResult } from '../../shared/bridge';
import { useMirroredReducer } from '../../shared/hooks/useMirroredReducer';
import { nativeCompleteSecurity, nativeLoginCredentials } from '../../shared/nativeAuth';
import { loadActiveProfileId } from '../../shared/profiles';
import type { Profile } from '../../shared/profileTypes';
import { PRONOTE_URL_KEY } from '../../shared/storage';
import { TextField, type TextFieldProps } from '../../shared/widgets/TextField';
import { hasAutomation, type LoginAuth } from './authTypes';
import { checkLockout } from '../../shared/lockout';
import { AutomationChoiceScreen, CasLoadingScreen, ProfileCodeBlock, SecretCodeScreen } from './EntScreens';
import { useEntSignIn } from './useEntSignIn';
import { useFocusOnMount } from './useFocusOnMount';
import { detectEnt, loginErrorText, logLoginError, messageOf, normalizePronoteUrl } from './loginActions';
import {
  CODE_LENGTH,
  initialLoginState,
  loginReducer,
  shownScreen,
  type LoginField,
  type LoginScreen,
} from './loginState';
import { ProfileList } from './ProfileList';
import { ProgressDisplay } from './ProgressDisplay';
import { useLoginProgress } from './progress';
import { DeleteProfileDialog } from './DeleteProfileDialog';
import './login.css';

export const SCREEN_HEADINGS: Record<LoginScreen, string> = {
  profiles: 'Mes comptes',
  url: 'Ardelle',
  credentials: 'Identifiants',
  'security-pin': 'Validation Pronote',
  'automation-choice': 'Connexion automatique',
  'set-secret-code': 'Code secret',
  'cas-loading': 'Connexion en cours',
};

interface Props {
  auth: LoginAuth;
  adding: boolean;
  announce?: (text: string, politeness?: 'polite' | 'assertive') => void;
}

function readStoredUrl(): string {
  try {
    return localStorage.getItem(PRONOTE_URL_KEY) ?? '';
  } catch {
    return '';
  }
}

export function LoginView({ auth, adding: addingAtEntry, announce }: Props) {
  const navigate = useNavigate();
  const { profiles } = auth;
  const [state, send, latest] = useMirroredReducer(loginReducer, () =>
    initialLoginState({
      hasProfiles: profiles.length > 0,
      adding: addingAtEntry,
      storedUrl: readStoredUrl(),
    }),
  );
  const { url, username, password, pin, pending, busy, error } = state;
  const shown = shownScreen(state, profiles.length > 0);
  const { helpOpen } = state;
  const progress = useLoginProgress(busy, state.report, state.signedIn);
  const steps = useRef(0);
  const accountsHeading = useRef<HTMLHeadingElement>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const nextStep = (): number => {
    steps.current += 1;
    return steps.current;
  };
  const begin = (): number => {
    const step = nextStep();
    send({ type: 'stepStarted', step });
    return step;
  };
  const ent = useEntSignIn({ auth, send, latest, nextStep, navigate });
  /** Whether the page still waits for this step (the teacher has not left its screen). */
  const awaited = (step: number) => mounted.current && latest.current.awaiting === step;

  // The selected account: the stored active one when it is still saved, else the first.
  useEffect(() => {
    let live = true;
    void loadActiveProfileId().then((active) => {
      if (live) send({ type: 'selectionLoaded', ids: profiles.map((p) => p.id), active });
    });
    return () => {
      live = false;
    };
  }, [profiles, send]);

  useEffect(() => {
    announce?.(helpOpen && shown === 'url' ? 'Trouver mon URL' : SCREEN_HEADINGS[shown]);
  }, [shown, helpOpen, announce]);

  // Errors are spoken through the app's one announcer, not by a live region of their own.
  useEffect(() => {
    if (error) announce?.(error, 'assertive');
  }, [error, announce]);
  useEffect(() => {
    if (state.codeError) announce?.(state.codeError, 'assertive');
  }, [state.codeError, announce]);

  // The progress label changes a few times in a slow sign-in; say each one.
  useEffect(() => {
    if (progress.label) announce?.(progress.label);
  }, [progress.label, announce]);

  const finish = useCallback(
    async (result: NativeLoginResult, pronoteUrl: string, profileName?: string) => {
      await auth.setNativeSessionAction(result, profileName, pronoteUrl);
      navigate('/apercu');
    },
    [auth, navigate],
  );

  const edit = (field: LoginField) => (value: string) => send({ type: 'edited', field, value });
  const reset = () => send({ type: 'reset', hasProfiles: profiles.length > 0 });

  const submitUrl = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (!url.trim()) {
      send({ type: 'errorShown', error: "Entrez l'URL de votre Pronote" });
      return;
    }
    const step = begin();
    try {
      const normalized = await normalizePronoteUrl(url);
      if (!awaited(step)) return;
      send({ type: 'addressNormalized', step, url: normalized });
      try {
        localStorage.setItem(PRONOTE_URL_KEY, normalized);
      } catch (storageError) {
        console.warn('[Login] could not keep the address', messageOf(storageError));
      }
      send({ type: 'addressChecked', step, ent: await detectEnt(normalized) });
    } catch (err) {
      logLoginError(err);
      send({ type: 'stepFailed', step, error: loginErrorText(err, 'Erreur de connexion') });
    }
  };

  // A sign-in that succeeds after the teacher left its screen is still
  // recorded and opens the overview: Pronote has accepted it.
  const submitCredentials = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (!username.trim() || !password) {
      send({ type: 'errorShown', error: 'Identifiant et mot de passe requis' });
      return;
    }
    const step = begin();
    try {
      const normalized = await normalizePronoteUrl(url);
      let result: NativeLoginResult;
      try {
        result = await nativeLoginCredentials(normalized, username.trim(), password);
      } catch (err) {
        if (!(err instanceof NativeSecurityError)) throw err;
        if (err.pending.shouldEnterPIN !== false) {
          send({ type: 'pinRequested', step, pending: err.pending });
          return;
        }
        result = await nativeCompleteSecurity(err.pending);
      }
      send({ type: 'signedIn', step });
      await finish(result, normalized);
    } catch (err) {
      logLoginError(err);
      send({ type: 'stepFailed', step, error: loginErrorText(err, 'Erreur de connexion') });
    }
  };

  const submitPin = async (value: string) => {
    if (busy) return;
    if (value.length < 4) {
      send({ type: 'errorShown', error: 'Entrez un PIN de 4 chiffres' });
      return;
    }
    if (!pending) {
      send({ type: 'errorShown', error: 'Erreur interne: pas de session en attente' });
      return;
    }
    const step = begin();
    try {
      const result = await nativeCompleteSecurity(pending, value);
      send({ type: 'signedIn', step });
      if (latest.current.entSecurity) {
        await auth.setNativeSessionAction(result, undefined, url);
        await ent.finishAfterSecurity(step, value);
      } else {
        await finish(result, url);
      }
    } catch (err) {
      console.error('[Login] security step failed:', messageOf(err));
      send({
        type: 'stepFailed',
        step,
        error: messageOf(err) || 'Erreur de validation du PIN',
        clearPin: true,
      });
    }
  };

  const connectProfile = async (profile: Profile) => {
    if (auth.profileStatuses[profile.id] === 'connecting' || latest.current.connectingId) return;
    steps.current += 1;
    const step = steps.current;
    send({ type: 'connectStarted', step, id: profile.id });
    try {
      try {
        await auth.switchProfile(profile.id);
        navigate('/apercu');
        return;
      } catch (first) {
        if (!profile.pronoteToken) throw first;
        await auth.reconnectProfile(profile.id);
        await auth.switchProfile(profile.id);
        navigate('/apercu');
        return;
      }
    } catch (err) {
      console.info('[Login] reconnection failed for', profile.name, messageOf(err));
      // The saved token no longer works: sign in again on the same address.
      const normalized = await normalizePronoteUrl(profile.pronoteUrl).catch(() => profile.pronoteUrl);
      if (!awaited(step)) return;
      send({ type: 'reconnectionFailed', step, url: normalized, username: profile.username || '' });
      send({ type: 'addressChecked', step, ent: await detectEnt(normalized) });
    } finally {
      send({ type: 'connectEnded', id: profile.id });
    }
  };

  // Bumped when the teacher picks an account with an automation: its keypad takes the focus.
  const [codeAsks, setCodeAsks] = useState(0);
  const activateProfile = (profile: Profile) => {
    send({ type: 'profileSelected', id: profile.id });
    // An account with an automation asks for its code (the keypad above the list).
    if (!hasAutomation(profile)) void connectProfile(profile);
    else setCodeAsks((n) => n + 1);
  };

  const selected = profiles.find((p) => p.id === state.selectedId);
  const selectedAutomated = selected && hasAutomation(selected) ? selected : undefined;

  // The lockout of the selected account, counted down every second while it lasts.
  useEffect(() => {
    if (!selectedAutomated || shown !== 'profiles') return undefined;
    const check = () =>
      send({ type: 'lockoutChecked', remainingMs: checkLockout(selectedAutomated.id).remainingMs });
    check();
    const timer = setInterval(check, 1000);
    return () => clearInterval(timer);
  }, [selectedAutomated, shown, send]);

  /** A digit on whichever keypad shows; the fourth runs `complete` with the code. */
  const typeDigit = (digit: string, complete: (code: string) => unknown) => {
    const before = latest.current.codeDigits;
    send({ type: 'codeTyped', digit });
    const after = latest.current.codeDigits;
    if (after !== before && after.length === CODE_LENGTH) void complete(after);
  };
  const erase = () => send({ type: 'codeErased' });

  const renameProfile = async (profile: Profile, name: string) => {
    try {
      await auth.renameProfile(profile.id, name);
    } catch (err) {
      send({ type: 'errorShown', error: loginErrorText(err, 'Impossible de renommer le compte') });
    }
  };

  const deleteProfile = async (profile: Profile) => {
    const wasOnly = profiles.length === 1;
    try {
      await auth.removeProfile(profile.id);
      if (!mounted.current) return;
      if (wasOnly) send({ type: 'lastProfileRemoved' });
      // The row that held the focus is gone: go back to the list's heading
      // (the address field takes the focus by itself when no account is left).
      else setTimeout(() => accountsHeading.current?.focus(), 0);
    } catch (err) {
      send({ type: 'errorShown', error: loginErrorText(err, 'Impossible de supprimer le compte') });
    }
  };

  const signInDemo = async () => {
    if (latest.current.demoBusy) return;
    send({ type: 'demoStarted' });
    try {
      const settings = await invoke('app_settings');
      const result = await nativeLoginCredentials(
        settings.demoUrl,
        settings.demoUsername,
        settings.demoPassword,
      );
      await finish(result, settings.demoUrl, 'Demo Pronote');
      send({ type: 'demoEnded' });
    } catch (err) {
      logLoginError(err);
      send({ type: 'demoEnded', error: messageOf(err) || 'Erreur de connexion au demo' });
    }
  };

  const openMenu = useCallback((id: string | null) => send({ type: 'menuOpened', id }), [send]);
  const progressDisplay = <ProgressDisplay progress={progress} />;

  return (
    <div className="login-page">
      <div className="login-shapes" aria-hidden="true">
        <span />
        <span />
        <span />
      </div>
      <header className="login-topbar">
        <button
          type="button"
          className="login-topbar__button"
          title="Connexion au compte demo"
          onClick={() => void signInDemo()}
          disabled={state.demoBusy}
          aria-busy={state.demoBusy}
        >
          {state.demoBusy ? 'Connexion...' : 'Demo'}
        </button>
        <Link
          to="/accessibility"
          className="login-topbar__button"
          title="Accessibilité"
          aria-label="Accessibilité"
        >
          <Accessibility aria-hidden="true" size={20} />
        </Link>
      </header>
      <main id="main-content" className="login-main" tabIndex={-1}>
        <div className="login-card" key={shown + (helpOpen ? '-help' : '')}>
          {shown === 'profiles' && (
            <>
              <Brand />
              {selectedAutomated && (
                <ProfileCodeBlock
                  key={`${selectedAutomated.id}-${codeAsks}`}
                  focusFirst={codeAsks > 0}
                  name={selectedAutomated.name}
                  digits={state.codeDigits}
                  error={state.codeError}
                  onDigit={(d) => typeDigit(d, (code) => ent.unlock(selectedAutomated, code))}
                  onErase={erase}
                  lockoutRemaining={state.lockoutRemaining}
                  busy={busy}
                  progress={progressDisplay}
                  onManual={() => void ent.signInManually(selectedAutomated)}
                />
              )}
              <h2 ref={accountsHeading} tabIndex={-1} className="login-section-title">
                Mes comptes
              </h2>
              <ProfileList
                profiles={profiles}
                statuses={auth.profileStatuses}
                selectedId={state.selectedId}
                connectingId={state.connectingId}
                openMenuId={state.openMenuId}
                onOpenMenu={openMenu}
                onActivate={activateProfile}
                onRename={renameProfile}
                onDelete={(profile) => send({ type: 'deleteAsked', profile })}
                onManualSignIn={(profile) => void ent.signInManually(profile)}
                onAddAutomation={(profile) => void ent.addAutomation(profile)}
                onRemoveAutomation={(profile) => void ent.removeAutomation(profile)}
              />
              <ErrorText text={error} />
              <button
                type="button"
                className="login-secondary"
                onClick={() => send({ type: 'accountAdded' })}
              >
                <Plus aria-hidden="true" size={18} /> Ajouter un compte
              </button>
            </>
          )}
          {shown === 'url' && !helpOpen && (
            <UrlScreen
              url={url}
              onUrl={edit('url')}
              busy={busy}
              progress={progressDisplay}
              error={error}
              onSubmit={submitUrl}
              onHelp={() => send({ type: 'helpShown', open: true })}
              showAccounts={state.adding || profiles.length > 0}
              onAccounts={() => send({ type: 'accountsShown' })}
            />
          )}
          {shown === 'url' && helpOpen && (
            <HelpView onBack={() => send({ type: 'helpShown', open: false })} />
          )}
          {shown === 'credentials' && (
            <CredentialsScreen
              username={username}
              password={password}
              onUsername={edit('username')}
              onPassword={edit('password')}
              busy={busy}
              progress={progressDisplay}
              error={error}
              onSubmit={submitCredentials}
              onBack={reset}
            />
          )}
          {shown === 'security-pin' && (
            <PinScreen
              pin={pin}
              onPin={(value) => {
                send({ type: 'edited', field: 'pin', value });
                if (value.length === 4) void submitPin(value);
              }}
              busy={busy}
              progress={progressDisplay}
              error={error}
              onSubmit={(e) => {
                e.preventDefault();
                void submitPin(pin);
              }}
              onCancel={reset}
            />
          )}
          {shown === 'automation-choice' && (
            <AutomationChoiceScreen
              codeEntryShown={state.codeEntryShown}
              digits={state.codeDigits}
              error={state.codeEntryShown ? state.codeError : error}
              onDigit={(d) => typeDigit(d, (code) => ent.startFromChoice(code))}
              onErase={erase}
              onEnable={() => send({ type: 'codeEntryShown', shown: true })}
              onManual={() => void ent.startFromChoice(null)}
              onBack={() => (state.codeEntryShown ? send({ type: 'codeEntryShown', shown: false }) : reset())}
              busy={busy}
              progress={progressDisplay}
            />
          )}
          {shown === 'set-secret-code' && (
            <SecretCodeScreen
              digits={state.codeDigits}
              error={state.codeError}
              onDigit={(d) => typeDigit(d, (code) => ent.chooseCodeAfterwards(code))}
              onErase={erase}
              onSkip={reset}
            />
          )}
          {shown === 'cas-loading' && <CasLoadingScreen progress={progressDisplay} onCancel={reset} />}
        </div>
      </main>
      <DeleteProfileDialog
        profile={state.toDelete}
        onClose={() => send({ type: 'deleteAsked', profile: null })}
        onConfirm={(p) => void deleteProfile(p)}
      />
    </div>
  );
}

function Brand() {
  return (
    <div className="login-brand">
      <img src="/logo-ardelle.svg" alt="" className="login-brand__logo" />
      <h1 className="login-brand__title">Ardelle</h1>
      <p className="login-brand__subtitle">Client Pronote léger pour les enseignants</p>
    </div>
  );
}

/** Drawn as plain text: the page's announcer speaks it; `id` ties it to the field to correct. */
function ErrorText({ text, id }: { text: string; id?: string }) {
  return text ? (
    <p id={id} className="login-error">
      {text}
    </p>
  ) : null;
}

interface FieldProps extends Omit<TextFieldProps, 'onChange' | 'value' | 'errorId' | 'error'> {
  value: string;
  onValue(v: string): void;
  /** The id of the form's failure text while there is one: the field is tied to it. */
  failure?: string;
  focusFirst?: boolean;
  /** Takes the focus back when a sign-in step ends in failure (the fields were disabled meanwhile). */
  focusOnFailure?: boolean;
}

function Field({
  value,
  onValue,
  failure,
  focusFirst = false,
  focusOnFailure = false,
  className = '',
  ...rest
}: FieldProps) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focusFirst) ref.current?.focus();
  }, [focusFirst]);
  const wasDisabled = useRef(false);
  const refocus = focusOnFailure && !!failure;
  useEffect(() => {
    if (wasDisabled.current && !rest.disabled && refocus) ref.current?.focus();
    wasDisabled.current = !!rest.disabled;
  }, [rest.disabled, refocus]);
  return (
    <TextField
      {...rest}
      ref={ref}
      className={`login-field ${className}`}
      errorId={failure}
      value={value}
      onChange={(e) => onValue(e.target.value)}
    />
  );
}

/** The error under a form and its submit button, replaced by the progress display while busy. */
function SubmitArea({ form, errorId, label }: { form: FormState; errorId: string; label: string }) {
  return (
    <>
      <ErrorText text={form.error} id={errorId} />
      {form.busy ? (
        form.progress
      ) : (
        <button type="submit" className="login-primary">
          {label}
        </button>
      )}
    </>
  );
}

interface FormState {
  busy: boolean;
  progress: ReactNode;
  error: string;
  onSubmit(e: FormEvent): void;
}

/** The id of the form's failure text, and what its fields point to while it shows. */
function useFailureId(error: string): [string, string | undefined] {
  const id = useId();
  return [id, error ? id : undefined];
}

interface UrlProps extends FormState {
  url: string;
  onUrl(v: string): void;
  onHelp(): void;
  showAccounts: boolean;
  onAccounts(): void;
}

function UrlScreen(p: UrlProps) {
  const [errorId, failure] = useFailureId(p.error);
  return (
    <form onSubmit={p.onSubmit} noValidate>
      <Brand />
      <Field
        label="URL Pronote"
        focusFirst
        type="text"
        inputMode="url"
        autoComplete="url"
        placeholder="UAI ou URL complète"
        value={p.url}
        onValue={p.onUrl}
        disabled={p.busy}
        failure={failure}
        focusOnFailure
      />
      <SubmitArea form={p} errorId={errorId} label="Se connecter" />
      <div className="login-links">
        <button type="button" className="login-link" onClick={p.onHelp}>
          <HelpCircle aria-hidden="true" size={16} /> Besoin d'aide ?
        </button>
        {p.showAccounts && (
          <button type="button" className="login-link" onClick={p.onAccounts}>
            <Users aria-hidden="true" size={16} /> Mes comptes
          </button>
        )}
      </div>
    </form>
  );
}

function HelpView({ onBack }: { onBack(): void }) {
  const heading = useFocusOnMount<HTMLHeadingElement>();
  const [domain, setDomain] = useState('');
  useEffect(() => {
    let live = true;
    invoke('app_settings')
      .then((s) => live && setDomain(s.pronoteDomain))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return (
    <section className="login-help" aria-labelledby="login-help-title">
      <h1 id="login-help-title" ref={heading} tabIndex={-1} className="login-title">
        Trouver mon URL
      </h1>
      <h2 className="login-help__heading">Numéro UAI</h2>
      <p>
        Code à <strong>7 chiffres + 1 lettre</strong> identifiant votre établissement (ex : 0123456A). En cas
        de doute, renseignez-vous auprès de votre direction ou du rectorat.
      </p>
      <h2 className="login-help__heading">URL complète</h2>
      <p>
        Quand vous vous connectez à Pronote avec votre navigateur, regardez votre{' '}
        <strong>barre d'adresse</strong> : vous verrez une adresse de type
      </p>
      <p className="login-help__example">https://0123456a.{domain || '…'}/pronote/</p>
      <p>Collez-la directement dans le champ.</p>
      <button type="button" className="login-secondary" onClick={onBack}>
        <ArrowLeft aria-hidden="true" size={18} /> Retour
      </button>
    </section>
  );
}

interface CredentialsProps extends FormState {
  username: string;
  password: string;
  onUsername(v: string): void;
  onPassword(v: string): void;
  onBack(): void;
}

function CredentialsScreen(p: CredentialsProps) {
  const [errorId, failure] = useFailureId(p.error);
  return (
    <form onSubmit={p.onSubmit} noValidate>
      <h1 className="login-title">Identifiants</h1>
      <p className="login-subtitle">Identifiants ENT ou Pronote</p>
      <Field
        label="Identifiant"
        focusFirst
        autoComplete="username"
        value={p.username}
        onValue={p.onUsername}
        disabled={p.busy}
        failure={failure}
      />
      <Field
        label="Mot de passe"
        type="password"
        autoComplete="current-password"
        value={p.password}
        onValue={p.onPassword}
        disabled={p.busy}
        failure={failure}
        focusOnFailure
      />
      <SubmitArea form={p} errorId={errorId} label="Se connecter" />
      <button type="button" className="login-secondary" onClick={p.onBack}>
        <ArrowLeft aria-hidden="true" size={18} /> Retour
      </button>
    </form>
  );
}

interface PinProps extends FormState {
  pin: string;
  onPin(v: string): void;
  onCancel(): void;
}

function PinScreen(p: PinProps) {
  const [errorId, failure] = useFailureId(p.error);
  return (
    <form onSubmit={p.onSubmit} noValidate>
      <h1 className="login-title">Validation Pronote</h1>
      <p className="login-subtitle">
        Pronote demande votre <strong>PIN de sécurité mobile</strong> pour autoriser cet appareil.
      </p>
      <Field
        label="PIN Pronote"
        focusFirst
        className="login-field--pin"
        type="password"
        inputMode="numeric"
        autoComplete="one-time-code"
        placeholder="****"
        maxLength={4}
        value={p.pin}
        onValue={(v) => p.onPin(v.replace(/\D/g, '').slice(0, 4))}
        disabled={p.busy}
        failure={failure}
        focusOnFailure
      />
      <SubmitArea form={p} errorId={errorId} label="Valider" />
      <button type="button" className="login-secondary" onClick={p.onCancel}>
        Annuler
      </button>
    </form>
  );
}
