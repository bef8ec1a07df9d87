// The voice sign-in: pick a saved profile by swiping, hold the upper half and
// say its four-digit code. What was heard is never shown, said or logged; only
// how many digits were recognised.
import { useEffect, useRef, useState } from 'react';
import { useAuth } from '../../app/auth';
import { checkLockout, clearLockout, recordFailedAttempt, triesLeft } from '../../shared/lockout';
import { describeError } from '../../shared/errors';
import { openAutomation, WrongCodeError } from '../../shared/vault';
import { playEarcon } from './earcons';
import type { BlindServices, Transcriber } from './blindServices';
import type { BlindVoice } from './blindVoice';
import { useConfirmPress } from './useConfirmPress';
import { useSwipe } from './useSwipe';
import { useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { COARSE_POINTER } from './ExplorationView';
import { digitCountText, LOCKED_NOW_TEXT, lockedText, spokenDigits, wrongCodeText } from './voiceSignInTexts';

export const NO_PROFILE_TEXT =
  "L'ajout d'un profil doit être réalisé avec une assistance. L'application pourra ensuite être utilisée de façon totalement autonome. Cliquez n'importe où pour revenir au mode standard.";
export const NO_CODE_TEXT =
  "Ce profil n'a pas de code secret configuré. Veuillez le configurer depuis le mode standard.";
export const SEVERAL_PROFILES_TEXT =
  "Glissez à gauche ou à droite pour sélectionner le profil désiré, puis cliquez sur la partie supérieure de l'écran pour vous connecter.";
export const MIC_DENIED_TEXT = "Impossible d'accéder au micro. Vérifiez les permissions.";
export const SIGN_IN_HELP_TEXT =
  "Dans la partie basse de l'écran, cliquez à gauche pour passer en mode standard, par exemple si vous voulez ajouter un nouveau profil. Cliquez à droite pour supprimer le profil actif.";
const INTRO_DELAY_MS = 400;

export function introductionText(profiles: { name: string; automationBlob?: unknown }[]): string {
  if (profiles.length === 0) return NO_PROFILE_TEXT;
  if (profiles.length === 1) {
    return profiles[0].automationBlob
      ? `Cliquez sur la partie supérieure de l'écran pour vous connecter au profil ${profiles[0].name}. Cliquez au milieu de la partie inférieure pour d'autres fonctions.`
      : NO_CODE_TEXT;
  }
  return SEVERAL_PROFILES_TEXT;
}

export function BlindProfileSelector({
  voice,
  services,
  onStandard,
}: {
  voice: BlindVoice;
  services: BlindServices;
  onStandard(): void;
}) {
  const { profiles, activeProfileId, switchProfile, removeProfile } = useAuth();
  const coarse = useMediaQuery(COARSE_POINTER);
  const [selected, setSelected] = useState(() =>
    Math.max(
      0,
      profiles.findIndex((p) => p.id === activeProfileId),
    ),
  );
  const [listening, setListening] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const deletion = useConfirmPress(null);
  const transcriber = useRef<Transcriber | null>(null);
  const profile = profiles[Math.min(selected, profiles.length - 1)];

  // The introduction, once, a moment after the screen is shown.
  const introduced = useRef(false);
  useEffect(() => {
    if (introduced.current) return;
    introduced.current = true;
    const timer = setTimeout(() => voice.speak(introductionText(profiles)), INTRO_DELAY_MS);
    return () => clearTimeout(timer);
    // The profiles as they were when the screen was shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => () => transcriber.current?.cancel(), []);

  const choose = (delta: number) => {
    if (profiles.length < 2 || connecting) return;
    deletion.cancel();
    const next = (selected + delta + profiles.length) % profiles.length;
    setSelected(next);
    voice.speak(`${profiles[next].name}. Profil ${next + 1} sur ${profiles.length}.`);
  };
  const swipe = useSwipe(
    coarse,
    () => choose(1),
    () => choose(-1),
  );

  if (!profile) {
    return (
      <button type="button" className="blind-fullscreen" onClick={onStandard}>
        <span className="blind-big">Aucun profil configuré</span>
        <span>Cliquez n&apos;importe où pour revenir au mode standard</span>
      </button>
    );
  }

  const startListening = async () => {
    if (connecting) return;
    deletion.cancel();
    voice.interrupt();
    setListening(true);
    if (!profile.automationBlob) {
      voice.speak(NO_CODE_TEXT);
      setListening(false);
      return;
    }
    playEarcon('recordStart');
    const t = services.transcriber({});
    transcriber.current = t;
    try {
      await t.start();
    } catch {
      transcriber.current = null;
      setListening(false);
      voice.speak(MIC_DENIED_TEXT);
    }
  };

  const stopListening = async (cancel: boolean) => {
    const t = transcriber.current;
    if (!listening || !t) return;
    transcriber.current = null;
    setListening(false);
    playEarcon('recordStop');
    if (cancel) {
      t.cancel();
      return;
    }
    let text: string;
    try {
      text = await t.stop();
    } catch {
      voice.speak('Erreur lors de la transcription.');
      return;
    }
    // What was said is the secret code: only its length is written.
    console.info(`[BlindProfileSelector] Transcript: ${text.length} caractères`);
    await tryCode(text);
  };

  const tryCode = async (text: string) => {
    const { digits, valid } = spokenDigits(text);
    if (!valid) {
      voice.speak(digitCountText(digits.length));
      return;
    }
    const lock = checkLockout(profile.id);
    if (lock.locked) {
      voice.speak(lockedText(lock.remainingMs));
      return;
    }
    try {
      await openAutomation(profile.automationBlob!, digits);
    } catch (error) {
      // Only a wrong code counts towards the lockout; a host failure is said as it is.
      if (!(error instanceof WrongCodeError)) {
        voice.speak(describeError(error).message);
        return;
      }
      const record = recordFailedAttempt(profile.id);
      voice.speak(record.lockedUntil !== undefined ? LOCKED_NOW_TEXT : wrongCodeText(triesLeft(record)));
      return;
    }
    clearLockout(profile.id);
    setConnecting(true);
    voice.speak('Code correct. Connexion en cours...');
    try {
      await switchProfile(profile.id);
    } catch {
      setConnecting(false);
      voice.speak('La reconnexion a échoué. Veuillez vous reconnecter via le mode standard.');
    }
  };

  const pressDelete = async () => {
    if (!deletion.press()) {
      voice.speak(
        `Pour confirmer la suppression du profil ${profile.name}, appuyez de nouveau à droite. Appuyez ailleurs pour annuler.`,
      );
      return;
    }
    const before = profiles.length;
    await removeProfile(profile.id);
    voice.speak('Profil supprimé.');
    if (before > 1) setSelected((s) => Math.min(s, before - 2));
  };

  const caption = connecting
    ? 'Connexion en cours...'
    : listening
      ? 'Parlez maintenant...'
      : 'Maintenir pour dire le code';
  return (
    <div className="blind-signin" {...swipe.handlers}>
      <button
        type="button"
        className="blind-talk"
        onPointerDown={(e) => {
          e.preventDefault();
          void startListening();
        }}
        onPointerUp={() => void stopListening(false)}
        onPointerLeave={() => void stopListening(true)}
        onKeyDown={(e) => {
          if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) {
            e.preventDefault();
            void startListening();
          }
        }}
        onKeyUp={(e) => {
          if (e.key === ' ' || e.key === 'Enter') void stopListening(false);
        }}
        style={{ transform: swipe.offset ? `translateX(${swipe.offset}px)` : undefined }}
      >
        {/* Named by what it shows: the profile, then what to do. */}
        <span className="blind-big">{profile.name}</span> <span>{caption}</span>
      </button>
      {profiles.length > 1 ? (
        <p className="blind-status">{`Profil ${selected + 1} sur ${profiles.length} — Glissez pour changer`}</p>
      ) : null}
      <div className="blind-row blind-bottom">
        <button
          type="button"
          aria-label="Passer en mode standard"
          onPointerDown={() => {
            deletion.cancel();
            onStandard();
          }}
          onKeyDown={(e) => e.key === 'Enter' && onStandard()}
        >
          Mode standard
        </button>
        <button
          type="button"
          onPointerDown={() => {
            deletion.cancel();
            voice.speak(SIGN_IN_HELP_TEXT);
          }}
          onKeyDown={(e) => e.key === 'Enter' && voice.speak(SIGN_IN_HELP_TEXT)}
        >
          Aide
        </button>
        <button
          type="button"
          aria-label={deletion.pending ? 'Confirmer la suppression du profil' : 'Supprimer le profil'}
          onPointerDown={() => void pressDelete()}
          onKeyDown={(e) => e.key === 'Enter' && void pressDelete()}
        >
          {deletion.pending ? 'Confirmer' : 'Supprimer'}
        </button>
      </div>
    </div>
  );
}
