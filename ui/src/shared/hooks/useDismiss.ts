// Closing what floats over the page (dialogs, sheets, menus, pickers, cards):
// Escape, and a press outside it. One listener pair per open overlay, set up
// once while it is open, calling the latest handlers.
import { useEffect, useRef, type RefObject } from 'react';

export interface DismissHandlers {
  /** Escape anywhere in the document. */
  onEscape?: (event: KeyboardEvent) => void;
  /** A mouse press whose target is not inside the overlay. */
  onOutsidePress?: (event: MouseEvent) => void;
  /**
   * What counts as inside; by default the overlay element and its descendants.
   * A menu drawn elsewhere that belongs to the overlay can be claimed here.
   */
  isInside?: (target: Node) => boolean;
  /**
   * Handle Escape before the page's own handlers and stop it there, so that
   * an overlay over another one closes alone.
   */
  escapeFirst?: boolean;
}

export function useDismiss(
  ref: RefObject<HTMLElement | null>,
  handlers: DismissHandlers,
  active = true,
): void {
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  const escapeFirst = handlers.escapeFirst ?? false;

  useEffect(() => {
    if (!active) return undefined;
    const onKey = (event: KeyboardEvent) => {
      const { onEscape } = latest.current;
      if (event.key !== 'Escape' || !onEscape) return;
      if (escapeFirst) {
        event.stopPropagation();
        event.preventDefault();
      }
      onEscape(event);
    };
    const onDown = (event: MouseEvent) => {
      const { onOutsidePress, isInside } = latest.current;
      if (!onOutsidePress || !(event.target instanceof Node)) return;
      const inside = isInside ? isInside(event.target) : (ref.current?.contains(event.target) ?? false);
      if (!inside) onOutsidePress(event);
    };
    document.addEventListener('keydown', onKey, escapeFirst);
    document.addEventListener('mousedown', onDown);
    return () => {
      document.removeEventListener('keydown', onKey, escapeFirst);
      document.removeEventListener('mousedown', onDown);
    };
  }, [active, escapeFirst, ref]);
}
