// Small values kept in the page's own local storage. Every read and write goes
// to the storage at the moment of the call, so the selection key follows the
// stored user as soon as the auth manager rewrites it. Unreadable JSON reads as
// its default and is replaced at the next write.

export const TOKEN_KEY = 'kalvio_token';
export const USER_KEY = 'kalvio_user';
export const SETTINGS_KEY = 'kalvio_settings';
export const PRONOTE_URL_KEY = 'kalvio_pronote_url';
export const SELECTION_PREFIX = 'kalvio_selection_';
export const LOCKOUT_PREFIX = 'ardelle_lockout_';

export const A11Y_SYNC_EVENT = 'a11y-sync';

export interface StoredUser {
  name: string;
  establishment: string;
}

export type AccessibilityProfile = 0 | 1 | 2 | 3;

export interface AccessibilitySettings {
  accessibilityProfile: AccessibilityProfile;
  voice: string;
  startupMode: 'text' | 'vocal';
  audioDeviceId: string | null;
}

export const DEFAULT_SETTINGS: Readonly<AccessibilitySettings> = Object.freeze({
  accessibilityProfile: 0,
  voice: 'Amelie (Francais, femme) - Naturelle',
  startupMode: 'text',
  audioDeviceId: null,
});

export interface SelectionRecord {
  classId?: string;
  className?: string;
  period?: string;
  [key: string]: unknown;
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// --- Stored sign-in pair ----------------------------------------------------

export function saveSignIn(token: string, user: StoredUser): void {
  localStorage.setItem(TOKEN_KEY, token);
  localStorage.setItem(USER_KEY, JSON.stringify({ name: user.name, establishment: user.establishment }));
}

export function loadSignIn(): { token: string; user: StoredUser } | null {
  const token = localStorage.getItem(TOKEN_KEY);
  const user = parseJson(localStorage.getItem(USER_KEY));
  if (token === null || !isPlainObject(user)) return null;
  return {
    token,
    user: {
      name: typeof user.name === 'string' ? user.name : '',
      establishment: typeof user.establishment === 'string' ? user.establishment : '',
    },
  };
}

export function clearSignIn(): void {
  localStorage.removeItem(TOKEN_KEY);
  localStorage.removeItem(USER_KEY);
}

// --- Accessibility settings -------------------------------------------------

export function readSettings(): AccessibilitySettings {
  const stored = parseJson(localStorage.getItem(SETTINGS_KEY));
  if (!isPlainObject(stored)) return { ...DEFAULT_SETTINGS };
  return { ...DEFAULT_SETTINGS, ...(stored as Partial<AccessibilitySettings>) };
}

export function storeSettings(settings: AccessibilitySettings): void {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  window.dispatchEvent(new Event(A11Y_SYNC_EVENT));
}

// --- Per-account selections ---------------------------------------------------

export function accountKey(): string | null {
  const pair = loadSignIn();
  return pair ? `${pair.user.name}|${pair.user.establishment}` : null;
}

export function selectionKey(): string {
  return SELECTION_PREFIX + (accountKey() ?? 'default');
}

export function readSelection(): SelectionRecord {
  const stored = parseJson(localStorage.getItem(selectionKey()));
  return isPlainObject(stored) ? (stored as SelectionRecord) : {};
}

export function updateSelection(changes: SelectionRecord): void {
  localStorage.setItem(selectionKey(), JSON.stringify({ ...readSelection(), ...changes }));
}
