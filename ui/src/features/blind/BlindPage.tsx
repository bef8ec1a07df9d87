// "/blind": the whole interface of the non-visual profile. Signed out, the
// voice sign-in; signed in, the dialogue with the assistant or the exploration
// of the teacher's data, by keys, buttons and speech.
import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useNavigate } from 'react-router';
import { useAuth } from '../../app/auth';
import { useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { readSettings, storeSettings } from '../../shared/storage';
import { createFeedback } from './blindFeedback';
import { BlindNavigator } from './blindNavigator';
import { BlindProfileSelector } from './BlindProfileSelector';
import type { BlindServices } from './blindServices';
import { createBlindVoice, type BlindVoice } from './blindVoice';
import { createExplorationKeys } from './explorationKeys';
import { ExplorationView, LOGOUT_CONFIRM_TEXT, WIDE_WINDOW } from './ExplorationView';
import { talkCaption, useBlindDialogue } from './useBlindDialogue';
import { useConfirmPress } from './useConfirmPress';
import './blind.css';

export const DIALOGUE_HELP_TEXT =
  "En mode dialogue, maintenez le bouton pour poser votre question. Relâchez pour envoyer. En bas de l'écran, trois boutons : Explorer, Aide, et Déconnexion.";
const VOICES_WAIT_MS = 1500;

/** Resolves when the speech voices are known, at most 1.5 s after the call. */
export function waitForVoices(): Promise<void> {
  const synth = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  if (!synth || synth.getVoices().length > 0) return new Promise((r) => setTimeout(r, 300));
  return new Promise((resolve) => {
    const cap = setTimeout(resolve, VOICES_WAIT_MS);
    synth.addEventListener(
      'voiceschanged',
      () => {
        clearTimeout(cap);
        setTimeout(resolve, 100);
      },
      { once: true },
    );
  });
}

export function BlindPage({ services }: { services: BlindServices }) {
  const auth = useAuth();
  const navigate = useNavigate();
  const voice = useMemo<BlindVoice>(() => createBlindVoice(() => readSettings().voice), []);

  const toStandard = () => {
    voice.interrupt();
    storeSettings({ ...readSettings(), accessibilityProfile: 0 });
    void navigate('/');
  };

  let body;
  if (auth.isLoading) {
    body = (
      <div className="blind-loading" role="status">
        <span className="blind-spinner" aria-hidden="true" />
        Connexion en cours...
      </div>
    );
  } else if (!auth.isAuthenticated) {
    body = <BlindProfileSelector voice={voice} services={services} onStandard={toStandard} />;
  } else {
    body = <SignedInBlind voice={voice} services={services} onStandard={toStandard} />;
  }
  return (
    // The landmark holds the application: a main region may not take that role itself.
    <main className="blind-app">
      <div className="blind-application" role="application" aria-label="Mode non-voyant Kalvio">
        {body}
      </div>
    </main>
  );
}

function SignedInBlind({
  voice,
  services,
  onStandard,
}: {
  voice: BlindVoice;
  services: BlindServices;
  onStandard(): void;
}) {
  const auth = useAuth();
  const navigate = useNavigate();
  const wide = useMediaQuery(WIDE_WINDOW);
  const [mode, setMode] = useState<'dialogue' | 'navigation'>('dialogue');
  const [typed, setTyped] = useState('');
  const logoutConfirm = useConfirmPress();
  const nav = useMemo(() => BlindNavigator.forData(), []);
  const feedback = useMemo(
    () =>
      createFeedback(
        nav,
        (text, then) => voice.speak(text, then),
        (text) => voice.spell(text),
      ),
    [nav, voice],
  );

  const logout = () => {
    voice.interrupt();
    auth.logoutAction();
    void navigate('/');
  };

  const dialogue = useBlindDialogue({
    voice,
    services,
    token: auth.token,
    deviceId: readSettings().audioDeviceId,
    signedIn: auth.isAuthenticated,
    logout,
    speakSentence: (text) => new Promise<void>((resolve) => voice.speak(text, resolve)),
  });

  // The introduction, once the voices are known.
  const introduced = useRef(false);
  useEffect(() => {
    if (introduced.current) return;
    introduced.current = true;
    void waitForVoices().then(() => dialogue.introduce());
    // Only when the screen is first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const toExploration = () => {
    logoutConfirm.cancel();
    setMode('navigation');
    voice.speak('Mode exploration.', () => feedback.speakNode(nav.init(0), 'init'));
  };
  const toDialogue = () => {
    logoutConfirm.cancel();
    setMode('dialogue');
    voice.speak('Mode dialogue.');
  };

  // The exploration's keys, only while exploring.
  useEffect(() => {
    if (mode !== 'navigation') return;
    const keys = createExplorationKeys(nav, feedback, toDialogue, setTyped);
    const onKey = (e: KeyboardEvent) => void keys.onKeyDown(e);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      keys.dispose();
      setTyped('');
    };
    // toDialogue only sets state and speaks.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode, nav, feedback]);

  if (mode === 'navigation') {
    return (
      <ExplorationView
        nav={nav}
        feedback={feedback}
        speak={(t) => voice.speak(t)}
        typed={typed}
        onDialogue={toDialogue}
        onStandard={onStandard}
        onLogout={logout}
      />
    );
  }

  const pressLogout = () => {
    if (logoutConfirm.press()) logout();
    else voice.speak(LOGOUT_CONFIRM_TEXT);
  };
  const help = () => {
    logoutConfirm.cancel();
    voice.speak(DIALOGUE_HELP_TEXT);
  };
  const caption = talkCaption(dialogue.state);
  const act = (action: () => void) => ({
    onPointerDown: (e: ReactPointerEvent) => {
      e.preventDefault();
      action();
    },
    onKeyDown: (e: ReactKeyboardEvent) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        action();
      }
    },
  });

  return (
    <div className={wide ? 'blind-dialogue is-wide' : 'blind-dialogue'}>
      <button
        type="button"
        className="blind-talk"
        aria-label={caption}
        disabled={dialogue.state === 'chatting'}
        onPointerDown={(e) => {
          e.preventDefault();
          void dialogue.press();
        }}
        onPointerUp={() => void dialogue.release()}
        onPointerLeave={() => void dialogue.release()}
        // Held Space or Enter works like a held press, for a keyboard without a pointer.
        onKeyDown={(e) => {
          if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) {
            e.preventDefault();
            void dialogue.press();
          }
        }}
        onKeyUp={(e) => {
          if (e.key === ' ' || e.key === 'Enter') void dialogue.release();
        }}
      >
        <span className="blind-big">{caption}</span>
      </button>
      {wide ? (
        <div className="blind-bar">
          <p className="blind-status" role="status">
            {dialogue.statusLine}
          </p>
          <button type="button" {...act(toExploration)}>
            Explorer
          </button>
          <button type="button" {...act(help)}>
            Aide
          </button>
          <button type="button" {...act(onStandard)}>
            Mode standard
          </button>
          <button type="button" {...act(pressLogout)}>
            {logoutConfirm.pending ? 'Confirmer ?' : 'Déconnexion'}
          </button>
        </div>
      ) : (
        <div className="blind-row blind-bottom">
          <button type="button" {...act(toExploration)}>
            Explorer
          </button>
          <button type="button" {...act(help)}>
            Aide
          </button>
          <button
            type="button"
            aria-label={logoutConfirm.pending ? 'Confirmer la déconnexion' : 'Déconnexion'}
            {...act(pressLogout)}
          >
            {logoutConfirm.pending ? 'Confirmer ?' : 'Déconnex.'}
          </button>
        </div>
      )}
    </div>
  );
}
