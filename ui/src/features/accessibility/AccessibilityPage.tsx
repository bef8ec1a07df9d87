// "/accessibility": the profile choice. Opens with or without a session, so a
// teacher who needs a profile to use the sign-in page can set it first.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { PROFILE_CHOICES, useSettings } from '../../shared/accessibilityProfile';
import type { AccessibilityProfile } from '../../shared/storage';
import './accessibility.css';

const SAVED_TEXT = 'Paramètres enregistrés avec succès !';
const SAVED_SHOWN_MS = 2000;

/** The choice the arrow key moves to, wrapping round; from no choice, the first or last. */
export function nextChoice(current: number, key: string): AccessibilityProfile | null {
  const count = PROFILE_CHOICES.length;
  const at = PROFILE_CHOICES.findIndex((c) => c.value === current);
  if (key === 'ArrowDown' || key === 'ArrowRight') return PROFILE_CHOICES[(at + 1) % count].value;
  if (key === 'ArrowUp' || key === 'ArrowLeft') {
    return PROFILE_CHOICES[at < 0 ? count - 1 : (at - 1 + count) % count].value;
  }
  return null;
}

export function AccessibilityPage() {
  const { settings, updateSettings } = useSettings();
  const navigate = useNavigate();
  const [saved, setSaved] = useState(false);
  const radios = useRef<(HTMLDivElement | null)[]>([]);
  const current = settings.accessibilityProfile;
  const checkedIndex = PROFILE_CHOICES.findIndex((c) => c.value === current);

  useEffect(() => {
    if (!saved) return;
    const timer = window.setTimeout(() => setSaved(false), SAVED_SHOWN_MS);
    return () => window.clearTimeout(timer);
  }, [saved]);

  const choose = (value: AccessibilityProfile, focus: boolean) => {
    updateSettings({ accessibilityProfile: value });
    if (focus) radios.current[PROFILE_CHOICES.findIndex((c) => c.value === value)]?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>, value: AccessibilityProfile) => {
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      choose(value, false);
      return;
    }
    const next = nextChoice(current, event.key);
    if (next === null) return;
    event.preventDefault();
    choose(next, true);
  };

  const save = () => {
    if (current === 2) {
      void navigate('/blind');
      return;
    }
    setSaved(true);
  };

  return (
    <section className="accessibility-page" aria-labelledby="accessibility-title">
      <h1 id="accessibility-title">Accessibilité</h1>
      <p id="accessibility-help" className="accessibility-help">
        Le profil change l&apos;affichage de tous les écrans, pour tous les comptes de cet ordinateur.
      </p>
      <div
        role="radiogroup"
        aria-label="Profil d'accessibilité"
        aria-describedby="accessibility-help"
        className="profile-choices"
      >
        {PROFILE_CHOICES.map((choice, index) => {
          const checked = choice.value === current;
          const focusable = checked || (checkedIndex < 0 && index === 0);
          return (
            <div
              key={choice.value}
              ref={(el) => {
                radios.current[index] = el;
              }}
              role="radio"
              aria-checked={checked}
              aria-label={choice.title}
              aria-describedby={`profile-desc-${choice.value}`}
              tabIndex={focusable ? 0 : -1}
              className={`profile-choice${checked ? ' is-checked' : ''}`}
              onClick={() => choose(choice.value, true)}
              onKeyDown={(e) => onKeyDown(e, choice.value)}
            >
              <span className="profile-choice-mark" aria-hidden="true" />
              <span className="profile-choice-text">
                <span className="profile-choice-title">{choice.title}</span>
                <span id={`profile-desc-${choice.value}`} className="profile-choice-desc">
                  {choice.description}
                </span>
              </span>
            </div>
          );
        })}
      </div>
      <button type="button" className="accessibility-save" onClick={save}>
        Enregistrer
      </button>
      <p role="status" aria-live="polite" className="accessibility-status">
        {saved ? SAVED_TEXT : ''}
      </p>
    </section>
  );
}
