// The exploration's two faces over the same navigator: a list with its detail
// pane on wide windows, a grid of large buttons on narrow ones (with swipes on
// a touch screen).
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useMediaQuery } from '../../shared/hooks/useMediaQuery';
import type { BlindFeedback, Speak } from './blindFeedback';
import type { BlindNavigator } from './blindNavigator';
import { hasChildren } from './blindTree';
import { useConfirmPress } from './useConfirmPress';
import { useSwipe } from './useSwipe';
import './blind.css';

export const WIDE_WINDOW = '(min-width: 768px)';
export const COARSE_POINTER = '(pointer: coarse)';
const PRESSED_MS = 250;
const SEP = ' \u00a0 ';
export const KEY_LEGEND = [
  '←/→ Naviguer',
  'Entrée Ouvrir',
  'Échap Retour',
  '1-9 Sauter',
  'Espace Détails',
  'E Épeler',
  'R Répéter',
  '? Aide',
  '+/- Semaine',
  'D Dialogue',
].join(SEP);
export const NARROW_HELP_TOUCH =
  "En mode exploration, balayez l'écran à gauche ou à droite pour naviguer entre les éléments. Le bouton OK occupe la partie supérieure de l'écran. Le bouton Retour occupe la partie centrale. En bas, il y a trois boutons : DIALOGUE pour revenir au mode vocal, Aide, et Déconnexion.";
export const NARROW_HELP =
  "En mode exploration, l'interface se divise en sept boutons. En haut, les deux boutons sont précédent et suivant. Au milieu, on a RETOUR et OK. En bas, il y a trois boutons : DIALOGUE pour revenir au mode vocal, Aide, et Déconnexion.";
export const LOGOUT_CONFIRM_TEXT = 'Appuyez à nouveau sur déconnexion pour confirmer.';

export function weekText(offset: number): string {
  if (offset === 0) return '';
  return offset > 0 ? ` (sem. +${offset})` : ` (sem. ${offset})`;
}

export interface ExplorationProps {
  nav: BlindNavigator;
  feedback: BlindFeedback;
  speak: Speak;
  /** The letters typed ahead, for the header. */
  typed: string;
  onDialogue(): void;
  onStandard(): void;
  onLogout(): void;
}

function useNav(nav: BlindNavigator) {
  return useSyncExternalStore(nav.subscribe, nav.snapshot);
}

export function ExplorationView(props: ExplorationProps) {
  const wide = useMediaQuery(WIDE_WINDOW);
  return wide ? <WideExploration {...props} /> : <NarrowExploration {...props} />;
}

function WideExploration({ nav, feedback, typed, onDialogue, onStandard, onLogout }: ExplorationProps) {
  const state = useNav(nav);
  const list = useRef<HTMLUListElement>(null);
  const nodes = nav.currentLevelNodes;
  const index = nav.currentIndex;
  const current = nav.current;

  // The list takes the focus whenever the level changes.
  useEffect(() => {
    list.current?.focus();
  }, [state.levels.length]);
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [index, nodes]);

  const open = (i: number) => {
    nav.jumpToIndex(i);
    void nav.moveDown().then((n) => feedback.speakNode(n, 'enter'));
  };

  const detail = !current
    ? 'Sélectionnez un élément.'
    : current.detail ||
      (hasChildren(current)
        ? 'Appuyez sur Entrée pour entrer, Espace pour les détails.'
        : 'Pas de détails supplémentaires.');

  return (
    <div className="blind-explore">
      <header className="blind-explore-header">
        <h1>{state.loading ? 'Chargement...' : nav.breadcrumb || 'Exploration'}</h1>
        <p>
          {nav.position}
          {weekText(state.weekOffset)}
          {typed ? ` Recherche : ${typed}` : ''}
        </p>
      </header>
      <div className="blind-explore-body">
        {/* Keys are the exploration's own (document listener); the list only shows and takes clicks. */}
        <ul
          ref={list}
          className="blind-explore-list"
          role="listbox"
          aria-label="Liste des éléments"
          aria-activedescendant={current ? `blind-item-${index}` : undefined}
          tabIndex={-1}
        >
          {nodes.length === 0 ? (
            <li role="option" aria-selected={false}>
              Aucun élément.
            </li>
          ) : (
            nodes.map((n, i) => (
              <li
                key={n.id}
                id={`blind-item-${i}`}
                role="option"
                aria-selected={i === index}
                className={i === index ? 'is-selected' : undefined}
                onClick={() => open(i)}
                onKeyDown={() => {}}
              >
                {`${i + 1}. ${n.label}`}
                {hasChildren(n) ? <span aria-hidden="true"> ›</span> : null}
              </li>
            ))
          )}
        </ul>
        <div className="blind-explore-detail" aria-live="polite">
          {detail}
        </div>
      </div>
      <p className="blind-key-legend">{KEY_LEGEND}</p>
      <div className="blind-bar">
        <button type="button" onClick={onDialogue}>
          Dialogue
        </button>
        <button type="button" onClick={() => feedback.speakHelp()}>
          Aide
        </button>
        <button type="button" onClick={onStandard}>
          Mode standard
        </button>
        <button type="button" onClick={onLogout}>
          Déconnexion
        </button>
      </div>
    </div>
  );
}

function NarrowExploration({ nav, feedback, speak, onDialogue, onLogout }: ExplorationProps) {
  const state = useNav(nav);
  const coarse = useMediaQuery(COARSE_POINTER);
  const logout = useConfirmPress();
  const [pressed, setPressed] = useState<string | null>(null);
  const pressedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(pressedTimer.current), []);

  const next = () => feedback.speakNode(nav.moveRight(), 'next');
  const previous = () => feedback.speakNode(nav.moveLeft(), 'prev');
  const swipe = useSwipe(coarse, next, previous);

  const act = (name: string, action: () => void) => {
    if (name !== 'logout') logout.cancel();
    setPressed(name);
    clearTimeout(pressedTimer.current);
    pressedTimer.current = setTimeout(() => setPressed(null), PRESSED_MS);
    action();
  };
  // Buttons act when pressed, not on release; Enter and Space still work from the keyboard.
  const button = (
    name: string,
    label: string,
    action: () => void,
    extra: { disabled?: boolean; dim?: boolean; className?: string; ariaLabel?: string } = {},
  ) => (
    <button
      type="button"
      className={`blind-button${pressed === name ? ' is-pressed' : ''}${extra.dim ? ' is-dim' : ''} ${extra.className ?? ''}`}
      disabled={extra.disabled}
      aria-label={extra.ariaLabel}
      onPointerDown={(e) => {
        e.preventDefault();
        act(name, action);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          act(name, action);
        }
      }}
    >
      {label}
    </button>
  );

  const open = () => void nav.moveDown().then((n) => feedback.speakNode(n, 'enter'));
  const back = () => feedback.speakNode(nav.moveUp(), 'back');
  const help = () => speak(coarse ? NARROW_HELP_TOUCH : NARROW_HELP);
  const pressLogout = () => {
    if (logout.press()) onLogout();
    else speak(LOGOUT_CONFIRM_TEXT);
  };
  const status = state.loading
    ? 'Chargement...'
    : `${nav.breadcrumb || 'Explorer'} — ${nav.position}${weekText(state.weekOffset)}`;

  return (
    <div
      className={`blind-narrow${coarse ? ' is-touch' : ''}`}
      {...swipe.handlers}
      style={{ transform: swipe.offset ? `translateX(${swipe.offset}px)` : undefined }}
    >
      <p className="blind-status" role="status">
        {status}
      </p>
      {coarse ? null : (
        <div className="blind-row">
          {button('prev', 'Précédent', previous)}
          {button('next', 'Suivant', next)}
        </div>
      )}
      {coarse ? (
        <>
          {button('ok', state.loading ? '...' : 'OK', open, {
            disabled: state.loading,
            className: 'blind-ok',
          })}
          {button('back', 'Retour', back, { dim: !nav.canGoBack, className: 'blind-back' })}
        </>
      ) : (
        <div className="blind-row">
          {button('back', 'Retour', back, { dim: !nav.canGoBack })}
          {button('ok', state.loading ? '...' : 'OK', open, { disabled: state.loading })}
        </div>
      )}
      <div className="blind-row blind-bottom">
        {button('dialogue', 'Dialogue', onDialogue)}
        {button('help', 'Aide', help)}
        {button('logout', logout.pending ? 'Confirmer ?' : 'Déconnex.', pressLogout, {
          ariaLabel: logout.pending ? 'Confirmer la déconnexion' : 'Déconnexion',
        })}
      </div>
    </div>
  );
}
