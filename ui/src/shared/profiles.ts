// Saved profiles in the host store file. Every change is a read-modify-write
// of the whole list; the changes go through one queue so that two of them
// running at the same time (the start-up restore updates every profile at
// once) never lose each other's effect. Reconnection tokens are kept protected
// at rest; the list in memory holds them in clear for the sign-ins. A change
// whose tokens cannot be protected is not written at all and fails with
// `ProfileNotSavedError`.
import { invoke } from './bridge';
import { getStoredValue, removeStoredValue, setStoredValue } from './nativeStorage';
import { DEFAULT_PROFILE_NAME, type Profile } from './profileTypes';

export const PROFILES_KEY = 'ardelle_profiles';
export const ACTIVE_PROFILE_KEY = 'ardelle_active_profile';
export const LEGACY_CREDENTIALS_KEY = 'ardelle_credentials';

export type ProfileChanges = { [K in keyof Profile]?: Profile[K] | undefined };

export const PROFILE_NOT_SAVED =
  "Le compte n'a pas pu être enregistré sur cet ordinateur : aucun trousseau de clés ni fichier de clé " +
  "utilisable pour protéger son jeton. Il reste ouvert jusqu'à la fermeture d'Ardelle.";

/**
 * A change of the saved profiles that was not written because a token could
 * not be protected: nothing reached the file (never a token in clear). The
 * core's own reason is logged, not shown.
 */
export class ProfileNotSavedError extends Error {
  constructor() {
    super(PROFILE_NOT_SAVED);
    this.name = 'ProfileNotSavedError';
  }
}

let queue: Promise<unknown> = Promise.resolve();

function serialized<T>(work: () => Promise<T>): Promise<T> {
  const run = queue.then(work, work);
  queue = run.catch(() => undefined);
  return run;
}

// Protected tokens that could not be revealed, by profile id. They are written
// back unchanged rather than lost, so a passing failure of the secret store
// does not erase a working token.
const unreadableTokens = new Map<string, string>();

function withoutUndefined<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

async function revealToken(profile: Profile): Promise<Profile> {
  if (!profile.pronoteToken) return profile;
  try {
    const token = await invoke('secret_reveal', { value: profile.pronoteToken });
    unreadableTokens.delete(profile.id);
    return { ...profile, pronoteToken: token };
  } catch (error) {
    console.error(
      '[nativeStorage] token of profile',
      profile.id,
      'could not be read:',
      error instanceof Error ? error.message : error,
    );
    unreadableTokens.set(profile.id, profile.pronoteToken);
    return { ...profile, pronoteToken: '' };
  }
}

async function protectToken(profile: Profile): Promise<Profile> {
  if (!profile.pronoteToken) {
    const kept = unreadableTokens.get(profile.id);
    return kept ? { ...profile, pronoteToken: kept } : profile;
  }
  unreadableTokens.delete(profile.id);
  return { ...profile, pronoteToken: await invoke('secret_protect', { value: profile.pronoteToken }) };
}

// Members the screens draw or send as text. A damaged file may hold anything
// there; such a member reads as its default so that the profile still shows
// (and can be signed in again or removed) instead of breaking the page.
const TEXT_MEMBERS = ['name', 'pronoteUrl', 'username', 'deviceUUID', 'userName', 'establishment'] as const;

function readableProfile(record: Record<string, unknown>): Profile {
  const profile: Record<string, unknown> = { ...record };
  for (const key of TEXT_MEMBERS) {
    if (typeof profile[key] !== 'string') profile[key] = key === 'name' ? DEFAULT_PROFILE_NAME : '';
  }
  if ('navigatorIdentifier' in profile && typeof profile.navigatorIdentifier !== 'string')
    delete profile.navigatorIdentifier;
  return profile as unknown as Profile;
}

function parseList(raw: string | null): Profile[] {
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [];
    return value
      .filter(
        (p): p is Record<string, unknown> =>
          typeof p === 'object' && p !== null && typeof (p as { id?: unknown }).id === 'string',
      )
      .map(readableProfile);
  } catch {
    return [];
  }
}

async function readList(): Promise<Profile[]> {
  return Promise.all(parseList(await getStoredValue(PROFILES_KEY)).map(revealToken));
}

async function writeList(list: Profile[]): Promise<void> {
  let stored: Profile[];
  try {
    stored = await Promise.all(list.map((p) => protectToken(withoutUndefined(p))));
  } catch (error) {
    // Never fall back to writing tokens in clear; the caller tells the teacher.
    console.error(
      '[nativeStorage] SET',
      PROFILES_KEY,
      'FAILED:',
      error instanceof Error ? error.message : error,
    );
    throw new ProfileNotSavedError();
  }
  await setStoredValue(PROFILES_KEY, JSON.stringify(stored));
}

function profileFromLegacy(record: Record<string, unknown>): Profile {
  const establishment = text(record.establishment);
  const userName = text(record.userName) || text(record.name);
  return {
    id: crypto.randomUUID(),
    name: establishment || userName || DEFAULT_PROFILE_NAME,
    pronoteUrl: text(record.pronoteUrl) || text(record.url),
    username: text(record.username),
    pronoteToken: text(record.pronoteToken) || text(record.token),
    deviceUUID: text(record.deviceUUID),
    userName,
    establishment,
  };
}

async function migrateLegacyRecord(): Promise<void> {
  const raw = await getStoredValue(LEGACY_CREDENTIALS_KEY);
  if (raw === null) return;
  let record: unknown;
  try {
    record = JSON.parse(raw);
  } catch {
    record = null;
  }
  if (record && typeof record === 'object' && !Array.isArray(record)) {
    const migrated = profileFromLegacy(record as Record<string, unknown>);
    // A list that already exists is kept: the former account joins it
    // (merged by address) instead of replacing the saved profiles.
    const list = await readList();
    const same = list.findIndex((p) => p.pronoteUrl === migrated.pronoteUrl);
    if (same >= 0) list[same] = { ...migrated, ...list[same] };
    else list.push(migrated);
    try {
      await writeList(list);
    } catch {
      // The former record stays where it is and moves at a later start.
      return;
    }
  }
  await removeStoredValue(LEGACY_CREDENTIALS_KEY);
}

export function loadNativeProfiles(): Promise<Profile[]> {
  return serialized(async () => {
    await migrateLegacyRecord();
    return readList();
  });
}

export function saveNativeProfiles(list: Profile[]): Promise<void> {
  return serialized(() => writeList(list));
}

export function addNativeProfile(profile: Profile): Promise<void> {
  return serialized(async () => {
    const list = await readList();
    const clean = withoutUndefined(profile);
    const index = list.findIndex((p) => p.pronoteUrl === profile.pronoteUrl);
    if (index >= 0) list[index] = { ...list[index], ...clean, id: list[index].id };
    else list.push(clean);
    await writeList(list);
  });
}

export function updateNativeProfile(id: string, changes: ProfileChanges): Promise<void> {
  return serialized(async () => {
    const list = await readList();
    const index = list.findIndex((p) => p.id === id);
    if (index < 0) return;
    const next: Record<string, unknown> = { ...list[index] };
    for (const [key, value] of Object.entries(changes)) {
      if (key === 'id') continue;
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    if (changes.pronoteToken !== undefined) unreadableTokens.delete(id);
    list[index] = next as unknown as Profile;
    await writeList(list);
  });
}

export function removeNativeProfile(id: string): Promise<void> {
  return serialized(async () => {
    const list = await readList();
    unreadableTokens.delete(id);
    await writeList(list.filter((p) => p.id !== id));
  });
}

export async function loadActiveProfileId(): Promise<string | null> {
  const id = await getStoredValue(ACTIVE_PROFILE_KEY);
  return id ? id : null;
}

export async function saveActiveProfileId(id: string): Promise<void> {
  await setStoredValue(ACTIVE_PROFILE_KEY, id);
}

/** The profile as it may be logged: never the token, only whether there is one. */
export function describeProfileForLog(p: Profile) {
  return {
    id: p.id,
    name: p.name,
    pronoteUrl: p.pronoteUrl,
    hasToken: Boolean(p.pronoteToken),
    tokenLength: p.pronoteToken ? p.pronoteToken.length : 0,
    username: p.username,
    deviceUUID: `${(p.deviceUUID ?? '').slice(0, 8)}...`,
  };
}
