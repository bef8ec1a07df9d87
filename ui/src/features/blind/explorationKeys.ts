// The exploration's keys, and the type-ahead that picks an item by the letters
// of its label.
import type { BlindFeedback } from './blindFeedback';
import type { BlindNavigator } from './blindNavigator';

export const TYPE_AHEAD_MS = 800;

export interface ExplorationKeys {
  /** Handles a key; true when it was the exploration's (its default is then suppressed). */
  onKeyDown(event: KeyboardEvent): boolean;
  /** The letters typed ahead so far. */
  buffer(): string;
  dispose(): void;
}

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable
  );
}

export function createExplorationKeys(
  nav: BlindNavigator,
  feedback: BlindFeedback,
  toDialogue: () => void,
  onBufferChange: (buffer: string) => void = () => {},
): ExplorationKeys {
  let typed = '';
  let timer: ReturnType<typeof setTimeout> | undefined;

  const setBuffer = (value: string) => {
    typed = value;
    onBufferChange(value);
  };
  const clear = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    if (typed) setBuffer('');
  };

  const act = (key: string, event: KeyboardEvent): boolean => {
    const modified = event.ctrlKey || event.altKey || event.metaKey;
    if (/^[0-9]$/.test(key) && !modified) {
      const index = key === '0' ? 9 : Number(key) - 1;
      if (index < nav.totalItems) feedback.speakNode(nav.jumpToIndex(index), 'next');
      return true;
    }
    switch (key) {
      case 'arrowleft':
        feedback.speakNode(nav.moveLeft(), 'prev');
        return true;
      case 'arrowright':
        feedback.speakNode(nav.moveRight(), 'next');
        return true;
      case 'arrowdown':
      case 'enter':
        void nav.moveDown().then((n) => feedback.speakNode(n, 'enter'));
        return true;
      case 'arrowup':
      case 'escape':
      case 'backspace':
        feedback.speakNode(nav.moveUp(), 'back');
        return true;
      case ' ':
        feedback.speakDetail();
        return true;
      case 'home':
        feedback.speakNode(nav.jumpToIndex(0), 'prev');
        return true;
      case 'end':
        feedback.speakNode(nav.jumpToIndex(nav.totalItems - 1), 'next');
        return true;
      case '+':
      case 'pagedown':
        void nav.nextWeek().then((n) => feedback.speakNode(n, 'enter'));
        return true;
      case '-':
      case 'pageup':
        void nav.prevWeek().then((n) => feedback.speakNode(n, 'enter'));
        return true;
      case 'f1':
        feedback.speakHelp();
        return true;
    }
    if (modified) return false;
    switch (key) {
      case 'e':
        feedback.speakSpell();
        return true;
      case 'h':
      case '?':
        feedback.speakHelp();
        return true;
      case 'r':
        feedback.speakRepeat();
        return true;
      case 'd':
        toDialogue();
        return true;
    }
    return false;
  };

  return {
    onKeyDown(event) {
      if (isTextEntry(event.target)) return false;
      const key = event.key.toLowerCase();
      if ((key === 'enter' || key === ' ') && event.target instanceof HTMLButtonElement) return false;
      if (act(key, event)) {
        event.preventDefault();
        clear();
        return true;
      }
      const modified = event.ctrlKey || event.altKey || event.metaKey;
      if (modified || [...key].length !== 1) return false;
      event.preventDefault();
      setBuffer(typed + key);
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        const found = nav.search(typed);
        setBuffer('');
        if (found) feedback.speakNode(found, 'next');
      }, TYPE_AHEAD_MS);
      return true;
    },
    buffer: () => typed,
    dispose: clear,
  };
}
