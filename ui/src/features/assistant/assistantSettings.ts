// The assistant's own setting: the name-protection switch. The voice, start
// view and microphone are in the shared accessibility record (useSettings).
import { useCallback, useState } from 'react';

export const PSEUDONYMS_KEY = 'kalvio_assistant_pseudonyms';

/** Whether names are replaced before anything reaches the companion (on unless turned off). */
export function readPseudonymsEnabled(): boolean {
  return localStorage.getItem(PSEUDONYMS_KEY) !== 'false';
}

export function usePseudonymsOption() {
  const [enabled, setEnabled] = useState(readPseudonymsEnabled);
  const toggle = useCallback(() => {
    const next = !readPseudonymsEnabled();
    localStorage.setItem(PSEUDONYMS_KEY, String(next));
    setEnabled(next);
  }, []);
  return { enabled, toggle };
}
