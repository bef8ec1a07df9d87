// A button that needs a second press within a few seconds (logout, deletion).
import { useCallback, useEffect, useRef, useState } from 'react';

export const CONFIRM_WINDOW_MS = 5000;

export function useConfirmPress(windowMs = CONFIRM_WINDOW_MS) {
  const [pending, setPending] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancel = useCallback(() => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
    setPending(false);
  }, []);
  /** True on the confirming press; the first press arms it and returns false. */
  const press = useCallback((): boolean => {
    if (timer.current !== undefined) {
      cancel();
      return true;
    }
    setPending(true);
    timer.current = setTimeout(() => {
      timer.current = undefined;
      setPending(false);
    }, windowMs);
    return false;
  }, [cancel, windowMs]);
  useEffect(() => cancel, [cancel]);
  return { pending, press, cancel };
}
