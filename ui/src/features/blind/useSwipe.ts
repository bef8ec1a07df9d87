// Horizontal swipes on a touch screen: a touch that moves mostly sideways by
// 50 px or more is a swipe; one that moves mostly up or down is a scroll and is
// left alone. The buttons follow the finger a little while it moves.
import { useRef, useState, type TouchEvent } from 'react';

export const SWIPE_DISTANCE = 50;
const START_SLOP = 8;
const VERTICAL_RATIO = 0.6;
const FOLLOW = 0.3;
const FOLLOW_LIMIT = 120;

function haptic(ms: number) {
  if (typeof navigator !== 'undefined' && typeof navigator.vibrate === 'function') navigator.vibrate(ms);
}

export type SwipeClass = 'pending' | 'scroll' | 'swipe';

/** What a touch that has moved by (dx, dy) is. */
export function classifyTouch(dx: number, dy: number): SwipeClass {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (ax < START_SLOP && ay < START_SLOP) return 'pending';
  return ax < ay / VERTICAL_RATIO ? 'scroll' : 'swipe';
}

export function useSwipe(enabled: boolean, onNext: () => void, onPrevious: () => void) {
  const start = useRef<{ x: number; y: number; kind: SwipeClass; ticked: boolean } | null>(null);
  const [offset, setOffset] = useState(0);

  const onTouchStart = (e: TouchEvent) => {
    if (!enabled) return;
    const t = e.touches[0];
    start.current = { x: t.clientX, y: t.clientY, kind: 'pending', ticked: false };
  };
  const onTouchMove = (e: TouchEvent) => {
    const s = start.current;
    if (!s) return;
    const t = e.touches[0];
    const dx = t.clientX - s.x;
    const dy = t.clientY - s.y;
    if (s.kind === 'pending') s.kind = classifyTouch(dx, dy);
    if (s.kind !== 'swipe') return;
    e.preventDefault();
    setOffset(Math.max(-FOLLOW_LIMIT, Math.min(FOLLOW_LIMIT, dx * FOLLOW)));
    if (!s.ticked && Math.abs(dx) >= SWIPE_DISTANCE) {
      s.ticked = true;
      haptic(10);
    }
  };
  const onTouchEnd = (e: TouchEvent) => {
    const s = start.current;
    start.current = null;
    setOffset(0);
    if (!s || s.kind !== 'swipe') return;
    const dx = e.changedTouches[0].clientX - s.x;
    if (Math.abs(dx) < SWIPE_DISTANCE) return;
    haptic(25);
    if (dx < 0) onNext();
    else onPrevious();
  };
  return { offset, handlers: { onTouchStart, onTouchMove, onTouchEnd, onTouchCancel: onTouchEnd } };
}
