// What the exploration says after each move: the earcon of the move, then the
// level's name, the item and its detail, as one sentence.
import { hasChildren, type BlindNode } from './blindTree';
import type { BlindNavigator } from './blindNavigator';
import { playEarcon, type Earcon } from './earcons';

export type SpeakKind = 'next' | 'prev' | 'enter' | 'back' | 'init';
export type Speak = (text: string, then?: () => void) => void;

const KIND_EARCON: Record<SpeakKind, Earcon> = {
  next: 'next',
  init: 'next',
  prev: 'prev',
  enter: 'enter',
  back: 'back',
};
const NOTHING: Record<SpeakKind, string> = {
  enter: 'Pas de sous-éléments.',
  back: 'Vous êtes au niveau principal.',
  next: 'Aucun élément.',
  prev: 'Aucun élément.',
  init: 'Aucun élément.',
};

export interface BlindFeedback {
  speakNode(node: BlindNode | null, kind: SpeakKind): void;
  speakDetail(): void;
  speakSpell(): void;
  speakRepeat(): void;
  speakHelp(): void;
}

export function nodeSentence(nav: BlindNavigator, node: BlindNode, kind: SpeakKind): string {
  const parts: string[] = [];
  if (kind === 'init' || kind === 'enter' || kind === 'back') parts.push(nav.levelName);
  parts.push(node.label);
  if (node.detail && !hasChildren(node)) parts.push(node.detail);
  return `${parts.join('. ')}.`;
}

export function helpText(nav: BlindNavigator): string {
  const sentences: string[] = [];
  const nodes = nav.currentLevelNodes;
  if (nav.depth <= 1) {
    const n = nodes.length;
    sentences.push(
      'Mode exploration.',
      'Vous êtes au niveau principal.',
      `${n} sections disponibles.`,
      'Flèches gauche et droite pour naviguer.',
      'Entrée pour ouvrir.',
      'Échap pour revenir.',
      `Touches 1 à ${Math.min(n, 9)} pour sauter directement.`,
      'Espace pour les détails.',
      'E pour épeler.',
    );
  } else {
    sentences.push(`Vous êtes dans ${nav.breadcrumb}.`);
    if (nav.position) sentences.push(`Élément ${nav.position}.`);
    sentences.push(
      'Flèches pour parcourir.',
      'Entrée pour ouvrir.',
      'Échap pour remonter.',
      'Espace pour les détails.',
    );
  }
  const family = (nodes[0]?.id ?? '').split('-')[0];
  if (family === 'edt' || family === 'cahier') sentences.push('Plus et Moins pour changer de semaine.');
  if (nav.depth > 1 && !nav.currentHasChildren) sentences.push("Cet élément n'a pas de sous-éléments.");
  return sentences.join(' ');
}

export function createFeedback(
  nav: BlindNavigator,
  speak: Speak,
  spell: (text: string) => void,
  earcon: (e: Earcon) => void = playEarcon,
): BlindFeedback {
  return {
    speakNode(node, kind) {
      if (!node) {
        earcon('empty');
        speak(NOTHING[kind]);
        return;
      }
      earcon(KIND_EARCON[kind]);
      speak(nodeSentence(nav, node, kind));
    },
    speakDetail() {
      speak(nav.current?.detail || 'Pas de détails disponibles.');
    },
    speakSpell() {
      const node = nav.current;
      const what = node?.spellable || node?.label;
      if (what) spell(what);
      else speak('Rien à épeler.');
    },
    speakRepeat() {
      speak(nav.current?.label ?? 'Aucun élément sélectionné.');
    },
    speakHelp() {
      speak(helpText(nav));
    },
  };
}
