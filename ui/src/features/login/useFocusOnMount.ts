import { useEffect, useRef } from 'react';

/** A ref whose element takes the focus when the screen holding it appears. */
export function useFocusOnMount<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return ref;
}
