import { useSyncExternalStore } from 'react';

/** Whether a media query matches now, following its changes (false where the platform has no matchMedia). */
export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      if (typeof window.matchMedia !== 'function') return () => {};
      const list = window.matchMedia(query);
      list.addEventListener('change', notify);
      return () => list.removeEventListener('change', notify);
    },
    () => (typeof window.matchMedia === 'function' ? window.matchMedia(query).matches : false),
  );
}

export const NARROW_SCREEN = '(max-width: 768px)';
export const VERY_WIDE_SCREEN = '(min-width: 1536px)';
