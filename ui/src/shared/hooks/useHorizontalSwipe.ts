// A horizontal swipe on a touch screen: at least 50 px, and more across than
// down, so that scrolling the page never counts as one.
import { useRef, type TouchEvent } from 'react';

export const SWIPE_MIN_PX = 50;

/** Touch handlers that call `onSwipe(1)` for a swipe to the left (next) and `onSwipe(-1)` to the right. */
export function useHorizontalSwipe(onSwipe: (step: 1 | -1) => void, enabled = true) {
  const start = useRef<{ x: number; y: number } | null>(null);
  return {
    onTouchStart(e: TouchEvent) {
      const t = e.touches[0];
      start.current = t ? { x: t.clientX, y: t.clientY } : null;
    },
    onTouchEnd(e: TouchEvent) {
      const from = start.current;
      const t = e.changedTouches[0];
      start.current = null;
      if (!enabled || !from || !t) return;
      const dx = t.clientX - from.x;
      if (Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) <= Math.abs(t.clientY - from.y)) return;
      onSwipe(dx < 0 ? 1 : -1);
    },
  };
}
