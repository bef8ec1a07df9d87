// The sign-in page: saved accounts, the Pronote address, the credentials and
// Pronote's own security step. One screen shows at a time; every successful
// sign-in ends on the day overview.
import {
  useCallback,
  useEffect,
  useId,
  useRef,
  useState,
  type FormEvent,
  type InputHTMLAttributes,
  type ReactNode,
} from 'react';
import { Link, useNavigate } from 'react-router';
import { Accessibility, ArrowLeft, HelpCircle, Plus, Users } from 'lucide-react';
import {
  invoke,
  NativeSecurityError,
  type NativeLoginResult,
  type SecurityPending,
} from '../../shared/bridge';
import { nativeCompleteSecurity, nativeLoginCredentials } from '../../shared/nativeAuth';
import { loadActiveProfileId } from '../../shared/profiles';
import type { Profile } from '../../shared/profileTypes';
import { PRONOTE_URL_KEY } from '../../shared/storage';
import type { LoginAuth } from './authTypes';
import { detectEnt, loginErrorText, logLoginError, messageOf, normalizePronoteUrl } from './loginActions';
import { ProfileList } from './ProfileList';
import { ProgressDisplay } from './ProgressDisplay';
import { useLoginProgress } from './progress';
import { DeleteProfileDialog } from './DeleteProfileDialog';
import './login.css';

export type LoginScreen = 'profiles' | 'url' | 'credentials' | 'security-pin' | 'automation-choice';

export const SCREEN_HEADINGS: Record<LoginScreen, string> = {
  profiles: 'Mes comptes',
  url: 'Ardelle',
  credentials: 'Identifiants',
  'security-pin': 'Validation Pronote',
  'automation-choice': 'Connexion ENT',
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
  const [adding, setAdding] = useState(addingAtEntry);
  const [screen, setScreen] = useState<LoginScreen>(() =>
    profiles.length > 0 && !addingAtEntry ? 'profiles' : 'url',
  );
  const [helpOpen, setHelpOpen] = useState(false);
  const [url, setUrl] = useState(() => (addingAtEntry ? '' : readStoredUrl()));
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [pin, setPin] = useState('');
  const [pending, setPending] = useState<SecurityPending | null>(null);
  const [busy, setBusy] = useState(false);
  const [demoBusy, setDemoBusy] = useState(false);
  const [error, setError] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [connectingId, setConnectingId] = useState<string | null>(null);
  const [openMenuId, setOpenMenuId] = useState<string | null>(null);
  const [toDelete, setToDelete] = useState<Profile | null>(null);
  const progress = useLoginProgress(busy, null);
  const mounted = useRef(true);
  // Bumped whenever the teacher leaves a screen by hand (Retour, Annuler, Mes
  // comptes, Ajouter un compte): a sign-in step still running then keeps its
  // success, but its errors and its next screen no longer pull the page back.
  const leftAt = useRef(0);
  const accountsHeading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The selected account: the stored active one when it is still saved, else the first.
  useEffect(() => {
    let live = true;
    void loadActiveProfileId().then((active) => {
      if (!live) return;
      setSelectedId((current) => {
        if (current && profiles.some((p) => p.id === current)) return current;
        if (active && profiles.some((p) => p.id === active)) return active;
        return profiles[0]?.id ?? null;
      });
    });
    return () => {
      live = false;
    };
  }, [profiles]);

  // Saved accounts take precedence over the address screen unless one is being added.
  const showProfiles = profiles.length > 0 && screen === 'url' && !adding;
  const shown: LoginScreen = showProfiles ? 'profiles' : screen;

  useEffect(() => {
    announce?.(helpOpen && shown === 'url' ? 'Trouver mon URL' : SCREEN_HEADINGS[shown]);
  }, [shown, helpOpen, announce]);

  // Errors are spoken through the app's one announcer, not by a live region of their own.
  useEffect(() => {
    if (error) announce?.(error, 'assertive');
  }, [error, announce]);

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

  const reset = () => {
    leftAt.current += 1;
    setUsername('');
    setPassword('');
    setPin('');
    setError('');
    setPending(null);
    setAdding(false);
    setOpenMenuId(null);
    setBusy(false);
    setHelpOpen(false);
    setScreen(profiles.length > 0 ? 'profiles' : 'url');
  };

  const submitUrl = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (!url.trim()) {
      setError("Entrez l'URL de votre Pronote");
      return;
    }
    setError('');
    setBusy(true);
    const at = leftAt.current;
    const stale = () => !mounted.current || at !== leftAt.current;
    try {
      const normalized = await normalizePronoteUrl(url);
      if (stale()) return;
      setUrl(normalized);
      try {
        localStorage.setItem(PRONOTE_URL_KEY, normalized);
      } catch (storageError) {
        console.warn('[Login] could not keep the address', messageOf(storageError));
      }
      const ent = await detectEnt(normalized);
      if (stale()) return;
      setHelpOpen(false);
      setScreen(ent ? 'automation-choice' : 'credentials');
    } catch (err) {
      logLoginError(err);
      if (!stale()) setError(loginErrorText(err, 'Erreur de connexion'));
    } finally {
      if (!stale()) setBusy(false);
    }
  };

  const submitCredentials = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (!username.trim() || !password) {
      setError('Identifiant et mot de passe requis');
      return;
    }
    setBusy(true);
    setError('');
    const at = leftAt.current;
    const stale = () => !mounted.current || at !== leftAt.current;
    try {
      const normalized = await normalizePronoteUrl(url);
      try {
        await finish(await nativeLoginCredentials(normalized, username.trim(), password), normalized);
        return;
      } catch (err) {
        if (!(err instanceof NativeSecurityError)) throw err;
        if (err.pending.shouldEnterPIN === false) {
          await finish(await nativeCompleteSecurity(err.pending), normalized);
          return;
        }
        if (stale()) return;
        setPending(err.pending);
        setPin('');
        setScreen('security-pin');
        setBusy(false);
      }
    } catch (err) {
      logLoginError(err);
      if (stale()) return;
      setError(loginErrorText(err, 'Erreur de connexion'));
      setBusy(false);
    }
  };

  const submitPin = async (value: string) => {
    if (busy) return;
    if (value.length < 4) {
      setError('Entrez un PIN de 4 chiffres');
      return;
    }
    if (!pending) {
      setError('Erreur interne: pas de session en attente');
      return;
    }
    setBusy(true);
    setError('');
    const at = leftAt.current;
    try {
      const result = await nativeCompleteSecurity(pending, value);
      setPending(null);
      await finish(result, url);
    } catch (err) {
      console.error('[Login] security step failed:', messageOf(err));
      if (!mounted.current || at !== leftAt.current) return;
      setError(messageOf(err) || 'Erreur de validation du PIN');
      setPin('');
      setBusy(false);
    }
  };

  const connectProfile = async (profile: Profile) => {
    if (auth.profileStatuses[profile.id] === 'connecting' || connectingId) return;
    setConnectingId(profile.id);
    setError('');
    const at = leftAt.current;
    const stale = () => !mounted.current || at !== leftAt.current;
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
      if (stale()) return;
      setUrl(normalized);
      setUsername(profile.username || '');
      setBusy(true);
      const ent = await detectEnt(normalized);
      if (stale()) return;
      setBusy(false);
      setScreen(ent ? 'automation-choice' : 'credentials');
    } finally {
      if (mounted.current) setConnectingId(null);
    }
  };

  const activateProfile = (profile: Profile) => {
    setSelectedId(profile.id);
    void connectProfile(profile);
  };

  const renameProfile = async (profile: Profile, name: string) => {
    try {
      await auth.renameProfile(profile.id, name);
    } catch (err) {
      setError(loginErrorText(err, 'Impossible de renommer le compte'));
    }
  };

  const deleteProfile = async (profile: Profile) => {
    const wasOnly = profiles.length === 1;
    try {
      await auth.removeProfile(profile.id);
      if (!mounted.current) return;
      if (wasOnly) setScreen('url');
      // The row that held the focus is gone: go back to the list's heading
      // (the address field takes the focus by itself when no account is left).
      else setTimeout(() => accountsHeading.current?.focus(), 0);
    } catch (err) {
      setError(loginErrorText(err, 'Impossible de supprimer le compte'));
    }
  };

  const signInDemo = async () => {
    if (demoBusy) return;
    setDemoBusy(true);
    setError('');
    try {
      const settings = await invoke('app_settings');
      const result = await nativeLoginCredentials(
        settings.demoUrl,
        settings.demoUsername,
        settings.demoPassword,
      );
      await finish(result, settings.demoUrl, 'Demo Pronote');
    } catch (err) {
      logLoginError(err);
      if (mounted.current) setError(messageOf(err) || 'Erreur de connexion au demo');
    } finally {
      if (mounted.current) setDemoBusy(false);
    }
  };

  const addAccount = () => {
    leftAt.current += 1;
    setAdding(true);
    setUrl('');
    setError('');
    setOpenMenuId(null);
    setScreen('url');
  };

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
          disabled={demoBusy}
          aria-busy={demoBusy}
        >
          {demoBusy ? 'Connexion...' : 'Demo'}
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
              <h2 ref={accountsHeading} tabIndex={-1} className="login-section-title">
                Mes comptes
              </h2>
              <ProfileList
                profiles={profiles}
                statuses={auth.profileStatuses}
                selectedId={selectedId}
                connectingId={connectingId}
                openMenuId={openMenuId}
                onOpenMenu={setOpenMenuId}
                onActivate={activateProfile}
                onRename={renameProfile}
                onDelete={setToDelete}
              />
              <ErrorText text={error} />
              <button type="button" className="login-secondary" onClick={addAccount}>
                <Plus aria-hidden="true" size={18} /> Ajouter un compte
              </button>
            </>
          )}
          {shown === 'url' && !helpOpen && (
            <UrlScreen
              url={url}
              onUrl={setUrl}
              busy={busy}
              progress={<ProgressDisplay progress={progress} />}
              error={error}
              onSubmit={submitUrl}
              onHelp={() => setHelpOpen(true)}
              showAccounts={adding || profiles.length > 0}
              onAccounts={() => {
                leftAt.current += 1;
                setError('');
                setAdding(false);
                setScreen('profiles');
              }}
            />
          )}
          {shown === 'url' && helpOpen && <HelpView onBack={() => setHelpOpen(false)} />}
          {shown === 'credentials' && (
            <CredentialsScreen
              username={username}
              password={password}
              onUsername={setUsername}
              onPassword={setPassword}
              busy={busy}
              progress={<ProgressDisplay progress={progress} />}
              error={error}
              onSubmit={submitCredentials}
              onBack={reset}
            />
          )}
          {shown === 'security-pin' && (
            <PinScreen
              pin={pin}
              onPin={(value) => {
                setPin(value);
                if (value.length === 4) void submitPin(value);
              }}
              busy={busy}
              progress={<ProgressDisplay progress={progress} />}
              error={error}
              onSubmit={(e) => {
                e.preventDefault();
                void submitPin(pin);
              }}
              onCancel={reset}
            />
          )}
          {shown === 'automation-choice' && <EntUnavailable url={url} onBack={reset} />}
        </div>
      </main>
      <DeleteProfileDialog
        profile={toDelete}
        onClose={() => setToDelete(null)}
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

/** Drawn as plain text: the page's announcer speaks it. */
function ErrorText({ text }: { text: string }) {
  return text ? <p className="login-error">{text}</p> : null;
}

function useFocusOnMount<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return ref;
}

interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'value'> {
  label: string;
  value: string;
  onValue(v: string): void;
  focusFirst?: boolean;
  /** Takes the focus back when a sign-in step ends in failure (the fields were disabled meanwhile). */
  focusOnFailure?: boolean;
}

function Field({
  label,
  value,
  onValue,
  focusFirst = false,
  focusOnFailure = false,
  className = '',
  ...rest
}: FieldProps) {
  const id = useId();
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focusFirst) ref.current?.focus();
  }, [focusFirst]);
  const wasDisabled = useRef(false);
  useEffect(() => {
    if (wasDisabled.current && !rest.disabled && focusOnFailure) ref.current?.focus();
    wasDisabled.current = !!rest.disabled;
  }, [rest.disabled, focusOnFailure]);
  return (
    <>
      <label htmlFor={id} className="login-label">
        {label}
      </label>
      <input
        id={id}
        ref={ref}
        className={`login-input ${className}`}
        value={value}
        onChange={(e) => onValue(e.target.value)}
        {...rest}
      />
    </>
  );
}

/** The error under a form and its submit button, replaced by the progress display while busy. */
function SubmitArea({
  error,
  busy,
  progress,
  label,
}: {
  error: string;
  busy: boolean;
  progress: ReactNode;
  label: string;
}) {
  return (
    <>
      <ErrorText text={error} />
      {busy ? (
        progress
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

interface UrlProps extends FormState {
  url: string;
  onUrl(v: string): void;
  onHelp(): void;
  showAccounts: boolean;
  onAccounts(): void;
}

function UrlScreen(p: UrlProps) {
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
        focusOnFailure={!!p.error}
      />
      <SubmitArea error={p.error} busy={p.busy} progress={p.progress} label="Se connecter" />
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
      />
      <Field
        label="Mot de passe"
        type="password"
        autoComplete="current-password"
        value={p.password}
        onValue={p.onPassword}
        disabled={p.busy}
        focusOnFailure={!!p.error}
      />
      <SubmitArea error={p.error} busy={p.busy} progress={p.progress} label="Se connecter" />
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
  return (
    <form onSubmit={p.onSubmit} noValidate>
      <h1 className="login-title">Validation Pronote</h1>
      <p className="login-subtitle">
        Pronote demande votre <strong>PIN de sécurité mobile</strong> pour autoriser cet appareil.
      </p>
      <Field
        label="PIN Pronote"
        focusFirst
        className="login-input--pin"
        type="password"
        inputMode="numeric"
        autoComplete="one-time-code"
        placeholder="****"
        maxLength={4}
        value={p.pin}
        onValue={(v) => p.onPin(v.replace(/\D/g, '').slice(0, 4))}
        disabled={p.busy}
        focusOnFailure={!!p.error}
      />
      <SubmitArea error={p.error} busy={p.busy} progress={p.progress} label="Valider" />
      <button type="button" className="login-secondary" onClick={p.onCancel}>
        Annuler
      </button>
    </form>
  );
}

function EntUnavailable({ url, onBack }: { url: string; onBack(): void }) {
  const heading = useFocusOnMount<HTMLHeadingElement>();
  return (
    <section aria-labelledby="login-ent-title">
      <h1 id="login-ent-title" ref={heading} tabIndex={-1} className="login-title">
        Connexion ENT
      </h1>
      <p className="login-subtitle">
        Votre établissement passe par un ENT pour se connecter à Pronote. La connexion par ENT n'est pas
        encore disponible dans cette version d'Ardelle.
      </p>
      {url && <p className="login-help__example">{url}</p>}
      <button type="button" className="login-secondary" onClick={onBack}>
        <ArrowLeft aria-hidden="true" size={18} /> Retour
      </button>
    </section>
  );
}
