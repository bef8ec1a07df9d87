// The four accessibility profiles, the document attribute that carries the
// chosen one, and the settings hook the screens read the record through.
import { useCallback, useRef, useState } from 'react';
import {
  A11Y_SYNC_EVENT,
  DEFAULT_SETTINGS,
  readSettings,
  storeSettings,
  type AccessibilityProfile,
  type AccessibilitySettings,
} from './storage';

export interface ProfileChoice {
  value: AccessibilityProfile;
  title: string;
  description: string;
  /** The root element's `data-a11y` value; none for the standard look. */
  attribute: string | null;
}

/** In the order the settings page shows them; the index is the stored value. */
export const PROFILE_CHOICES: readonly ProfileChoice[] = [
  { value: 0, title: 'Standard', description: 'Affichage par défaut', attribute: null },
  { value: 1, title: 'Mal-voyant', description: 'Gros texte, contraste élevé', attribute: 'lowvision' },
  { value: 2, title: 'Non-voyant', description: 'Navigation vocale complète', attribute: 'blind' },
  { value: 3, title: 'Troubles dys', description: 'Police adaptée, espacement accru', attribute: 'dyslexia' },
];

/** Sets or removes `data-a11y` on the root element from the stored profile, read afresh. */
export function applyProfileAttribute(): void {
  const profile = readSettings().accessibilityProfile;
  const choice = PROFILE_CHOICES.find((c) => c.value === profile && c.attribute !== null);
  const root = document.documentElement;
  if (choice?.attribute) root.setAttribute('data-a11y', choice.attribute);
  else root.removeAttribute('data-a11y');
}

/** Applies the stored profile now and again on every settings change; returns the unsubscribe. */
export function followProfileAttribute(): () => void {
  applyProfileAttribute();
  window.addEventListener(A11Y_SYNC_EVENT, applyProfileAttribute);
  return () => window.removeEventListener(A11Y_SYNC_EVENT, applyProfileAttribute);
}

export interface SettingsView {
  /** The record as read when the view was created (and as this view last wrote it). */
  settings: AccessibilitySettings;
  updateSettings(patch: Partial<AccessibilitySettings>): void;
  resetSettings(): void;
}

export function useSettings(): SettingsView {
  const [settings, setSettings] = useState<AccessibilitySettings>(readSettings);
  // What this view last wrote, so two updates in one event build on each other.
  const latest = useRef(settings);
  const write = useCallback((next: AccessibilitySettings) => {
    latest.current = next;
    storeSettings(next);
    setSettings(next);
  }, []);
  const updateSettings = useCallback(
    (patch: Partial<AccessibilitySettings>) => write({ ...latest.current, ...patch }),
    [write],
  );
  const resetSettings = useCallback(() => write({ ...DEFAULT_SETTINGS }), [write]);
  return { settings, updateSettings, resetSettings };
}
