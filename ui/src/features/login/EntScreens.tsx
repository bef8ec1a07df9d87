// The screens of the ENT sign-in: the automation choice, the code chosen after
// a captured login, the loading screen, and the code block of a saved account
// with an automation (keypad, or the lockout countdown).
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { ArrowLeft } from 'lucide-react';
import { formatLockoutRemaining } from '../../shared/lockout';
import { CodeKeypad } from './CodeKeypad';
import { useFocusOnMount } from './useFocusOnMount';

interface CodeProps {
  digits: string;
  error: string;
  onDigit(digit: string): void;
  onErase(): void;
}

/** "Code secret", what the code is for, the keypad (which takes the focus) and its error. */
function CodeEntry({ titleId, text, ...code }: CodeProps & { titleId: string; text: string }) {
  const textId = useId();
  const errorId = useId();
  return (
    <>
      <h1 id={titleId} tabIndex={-1} className="login-title">
        Code secret
      </h1>
      <p id={textId} className="login-subtitle">
        {text}
      </p>
      <CodeKeypad
        digits={code.digits}
        onDigit={code.onDigit}
        onErase={code.onErase}
        describedBy={code.error ? `${textId} ${errorId}` : textId}
        focusFirst
      />
      {code.error && (
        <p id={errorId} className="login-error">
          {code.error}
        </p>
      )}
    </>
  );
}

interface ChoiceProps extends CodeProps {
  codeEntryShown: boolean;
  onEnable(): void;
  onManual(): void;
  onBack(): void;
  busy: boolean;
  error: string;
  progress: ReactNode;
}

export function AutomationChoiceScreen(p: ChoiceProps) {
  const heading = useRef<HTMLHeadingElement>(null);
  // The choices take the focus when they appear, and again when "Retour" leaves the keypad.
  useEffect(() => {
    if (!p.codeEntryShown) heading.current?.focus();
  }, [p.codeEntryShown]);
  return (
    <section aria-labelledby="login-auto-title">
      {p.codeEntryShown ? (
        <CodeEntry
          titleId="login-auto-title"
          text="Choisissez un code à 4 chiffres pour protéger vos identifiants."
          digits={p.digits}
          error={p.error}
          onDigit={p.onDigit}
          onErase={p.onErase}
        />
      ) : (
        <>
          <h1 id="login-auto-title" ref={heading} tabIndex={-1} className="login-title">
            Connexion automatique <span className="login-badge">Beta</span>
          </h1>
          <p className="login-subtitle">Souhaitez-vous automatiser vos futures connexions ENT ?</p>
          <p className="login-note">
            Vos actions dans la fenêtre de connexion seront enregistrées et reproduites automatiquement. Cette
            fonctionnalité est expérimentale. En cas de problème, utilisez la connexion manuelle.
          </p>
          {p.error && <p className="login-error">{p.error}</p>}
          {p.busy ? (
            p.progress
          ) : (
            <>
              <button type="button" className="login-primary" onClick={p.onEnable}>
                Activer l'automatisation
              </button>
              <button type="button" className="login-secondary" onClick={p.onManual}>
                Connexion manuelle
              </button>
            </>
          )}
        </>
      )}
      <button type="button" className="login-secondary" onClick={p.onBack}>
        <ArrowLeft aria-hidden="true" size={18} /> Retour
      </button>
    </section>
  );
}

export function SecretCodeScreen(p: CodeProps & { onSkip(): void }) {
  return (
    <section aria-labelledby="login-code-title">
      <CodeEntry
        titleId="login-code-title"
        text="Choisissez un code à 4 chiffres pour protéger votre connexion automatique."
        digits={p.digits}
        error={p.error}
        onDigit={p.onDigit}
        onErase={p.onErase}
      />
      <button type="button" className="login-secondary" onClick={p.onSkip}>
        Passer
      </button>
    </section>
  );
}

export function CasLoadingScreen({ progress, onCancel }: { progress: ReactNode; onCancel(): void }) {
  const heading = useFocusOnMount<HTMLHeadingElement>();
  return (
    <section aria-labelledby="login-cas-title">
      <h1 id="login-cas-title" ref={heading} tabIndex={-1} className="login-title">
        Connexion en cours
      </h1>
      {progress}
      <button type="button" className="login-secondary" onClick={onCancel}>
        Annuler
      </button>
    </section>
  );
}

interface ProfileCodeProps extends CodeProps {
  name: string;
  lockoutRemaining: number;
  busy: boolean;
  progress: ReactNode;
  onManual(): void;
  /** The keypad takes the focus when it appears. */
  focusFirst?: boolean;
}

/** Above the saved accounts: the code of the selected account with an automation. */
export function ProfileCodeBlock(p: ProfileCodeProps) {
  const errorId = useId();
  if (p.busy) return <div className="login-profile-code">{p.progress}</div>;
  if (p.lockoutRemaining > 0) {
    return (
      <div className="login-profile-code">
        <p className="login-error">
          Trop de tentatives. Réessayez dans {formatLockoutRemaining(p.lockoutRemaining)}.
        </p>
        <button type="button" className="login-secondary" onClick={p.onManual}>
          Connexion manuelle
        </button>
      </div>
    );
  }
  return (
    <div className="login-profile-code" role="group" aria-label={`Code secret de ${p.name}`}>
      <CodeKeypad
        digits={p.digits}
        onDigit={p.onDigit}
        onErase={p.onErase}
        describedBy={p.error ? errorId : undefined}
        focusFirst={p.focusFirst}
      />
      {p.error && (
        <p id={errorId} className="login-error">
          {p.error}
        </p>
      )}
    </div>
  );
}
