// The settings the assistant reads: the shared accessibility record (voice,
// start view, microphone) and its own name-protection switch.
import { useCallback, useRef, useState } from 'react';
import { readSettings, storeSettings, type AccessibilitySettings } from '../../shared/storage';

/** The record as read when the view was created, and a writer that lays a patch over it. */
export function useSettings() {
  const [settings, setSettings] = useState<AccessibilitySettings>(readSettings);
  const current = useRef(settings);
  const updateSettings = useCallback((patch: Partial<AccessibilitySettings>) => {
    const next = { ...current.current, ...patch };
    current.current = next;
    storeSettings(next);
    setSettings(next);
  }, []);
  return { settings, updateSettings };
}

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
