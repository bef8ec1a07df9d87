// A horizontal swipe on a touch screen: at least `minPx` sideways, and more
// sideways than up or down, so scrolling the page is never taken for one.
import { useRef, type TouchEvent } from 'react';

export const SWIPE_MIN_PX = 50;

/** `onSwipe(1)` for a swipe to the left (what comes next), `onSwipe(-1)` to the right. */
export function useSwipe(onSwipe: (delta: 1 | -1) => void, minPx = SWIPE_MIN_PX) {
  const start = useRef<{ x: number; y: number } | null>(null);
  return {
    onTouchStart: (e: TouchEvent) => {
      const t = e.touches[0];
      start.current = t ? { x: t.clientX, y: t.clientY } : null;
    },
    onTouchEnd: (e: TouchEvent) => {
      const from = start.current;
      const t = e.changedTouches[0];
      start.current = null;
      if (!from || !t) return;
      const dx = t.clientX - from.x;
      if (Math.abs(dx) < minPx || Math.abs(dx) <= Math.abs(t.clientY - from.y)) return;
      onSwipe(dx < 0 ? 1 : -1);
    },
  };
}
