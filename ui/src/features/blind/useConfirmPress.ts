// A button that needs a second press within a few seconds (logout, deletion).
import { useCallback, useEffect, useRef, useState } from 'react';

export const CONFIRM_WINDOW_MS = 5000;

/** `windowMs` null: the first press stays armed until the second or a cancel. */
export function useConfirmPress(windowMs: number | null = CONFIRM_WINDOW_MS) {
  const [pending, setPending] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const armed = useRef(false);
  const cancel = useCallback(() => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
    armed.current = false;
    setPending(false);
  }, []);
  /** True on the confirming press; the first press arms it and returns false. */
  const press = useCallback((): boolean => {
    if (armed.current) {
      cancel();
      return true;
    }
    armed.current = true;
    setPending(true);
    if (windowMs !== null) {
      timer.current = setTimeout(() => {
        timer.current = undefined;
        armed.current = false;
        setPending(false);
      }, windowMs);
    }
    return false;
  }, [cancel, windowMs]);
  useEffect(() => cancel, [cancel]);
  return { pending, press, cancel };
}
