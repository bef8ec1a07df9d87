import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridgeForTests, type JsonValue } from './bridge';
import { resetNativeStorageForTests } from './nativeStorage';
import {
  addNativeProfile,
  loadNativeProfiles,
  PROFILE_NOT_SAVED,
  ProfileNotSavedError,
  removeNativeProfile,
  saveNativeProfiles,
  updateNativeProfile,
} from './profiles';
import type { Profile } from './profileTypes';
import {
  installFakeBridge,
  fakeSecretHandlers as fakeSecrets,
  fakeStoreHandlers,
  type FakeBridge,
} from './testing/fakeBridge';

const profile = (id: string, over: Partial<Profile> = {}): Profile => ({
  id,
  name: `Profil ${id}`,
  pronoteUrl: `https://${id}.index-education.net/pronote/`,
  username: `user-${id}`,
  pronoteToken: `tok-${id}`,
  deviceUUID: `dev-${id}`,
  userName: `Nom ${id}`,
  establishment: '',
  ...over,
});

let store: ReturnType<typeof fakeStoreHandlers>;
let fake: FakeBridge;
const file = () => store.files.get('credentials.json') ?? new Map<string, JsonValue>();
const storedList = () => JSON.parse(file().get('ardelle_profiles') as string) as Profile[];

beforeEach(() => {
  resetNativeStorageForTests();
  store = fakeStoreHandlers();
  fake = installFakeBridge({ ...store, ...fakeSecrets() });
});
afterEach(() => setBridgeForTests(null));

describe('profile module', () => {
  it('keeps tokens protected on disk, in clear in memory, and re-protects plain ones at the next write', async () => {
    store.files.set(
      'credentials.json',
      new Map([['ardelle_profiles', JSON.stringify([profile('a', { pronoteToken: 'plain-token' })])]]),
    );
    expect((await loadNativeProfiles())[0].pronoteToken).toBe('plain-token');
    await updateNativeProfile('a', { name: 'Lycée A' });
    expect(storedList()[0]).toMatchObject({ name: 'Lycée A', pronoteToken: 'P:plain-token' });
    expect((await loadNativeProfiles())[0].pronoteToken).toBe('plain-token');
  });

  it('never loses one of two concurrent changes', async () => {
    await saveNativeProfiles([profile('a'), profile('b')]);
    await Promise.all([
      updateNativeProfile('a', { userName: 'Mme A', pronoteToken: 'new-a' }),
      updateNativeProfile('b', { userName: 'M. B' }),
      addNativeProfile(profile('c')),
      updateNativeProfile('a', { navigatorIdentifier: 'nav-a' }),
    ]);
    const list = await loadNativeProfiles();
    expect(list.map((p) => [p.id, p.userName, p.pronoteToken])).toEqual([
      ['a', 'Mme A', 'new-a'],
      ['b', 'M. B', 'tok-b'],
      ['c', 'Nom c', 'tok-c'],
    ]);
    expect(list[0].navigatorIdentifier).toBe('nav-a');
  });

  it('merges a sign-in to a known address into the stored profile, keeping id and automation', async () => {
    const blob = { salt: 's', iv: 'i', ciphertext: 'c' };
    await saveNativeProfiles([profile('a', { automationBlob: blob, autoFillENT: true, name: 'Mon lycée' })]);
    await addNativeProfile(
      profile('new', { pronoteUrl: profile('a').pronoteUrl, pronoteToken: 't2', name: 'x' }),
    );
    const [only, ...rest] = await loadNativeProfiles();
    expect(rest).toEqual([]);
    expect(only).toMatchObject({ id: 'a', pronoteToken: 't2', automationBlob: blob, autoFillENT: true });
  });

  it('removes members given as absent and whole profiles', async () => {
    await saveNativeProfiles([profile('a', { pronotePin: '1234', autoFillENT: true }), profile('b')]);
    await updateNativeProfile('a', { pronotePin: undefined, autoFillENT: false });
    await removeNativeProfile('b');
    const list = await loadNativeProfiles();
    expect(list).toHaveLength(1);
    expect('pronotePin' in list[0]).toBe(false);
    expect(list[0].autoFillENT).toBe(false);
  });

  it('migrates the former single-account record once', async () => {
    store.files.set(
      'credentials.json',
      new Map([
        [
          'ardelle_credentials',
          JSON.stringify({
            pronoteUrl: 'https://x/pronote/',
            username: 'jdupont',
            pronoteToken: 'tk',
            deviceUUID: 'd1',
            userName: 'DUPONT Jean',
            establishment: 'Collège Victor Hugo',
          }),
        ],
      ]),
    );
    const [migrated, ...rest] = await loadNativeProfiles();
    expect(rest).toEqual([]);
    expect(migrated).toMatchObject({
      name: 'Collège Victor Hugo',
      pronoteUrl: 'https://x/pronote/',
      username: 'jdupont',
      pronoteToken: 'tk',
      userName: 'DUPONT Jean',
    });
    expect(migrated.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(file().has('ardelle_credentials')).toBe(false);
    expect(storedList()[0].pronoteToken).toBe('P:tk');
  });

  it('reads an unreadable list as empty and drops an unreadable former record', async () => {
    store.files.set(
      'credentials.json',
      new Map([
        ['ardelle_profiles', '{not json'],
        ['ardelle_credentials', 'nope'],
      ]),
    );
    expect(await loadNativeProfiles()).toEqual([]);
    expect(file().has('ardelle_credentials')).toBe(false);
  });

  it('reads damaged members of a profile as their defaults and keeps the profile and its token', async () => {
    store.files.set(
      'credentials.json',
      new Map([
        [
          'ardelle_profiles',
          JSON.stringify([
            { id: 'a', name: { nom: 'x' }, userName: 42, pronoteToken: 'P:tok-a', navigatorIdentifier: 7 },
            { name: 'sans id' },
            'pas un profil',
          ]),
        ],
      ]),
    );
    const [only, ...rest] = await loadNativeProfiles();
    expect(rest).toEqual([]);
    expect(only).toEqual({
      id: 'a',
      name: 'Mon établissement',
      pronoteUrl: '',
      username: '',
      pronoteToken: 'tok-a',
      deviceUUID: '',
      userName: '',
      establishment: '',
    });
  });

  it('keeps a token it cannot reveal instead of erasing it at the next write', async () => {
    await saveNativeProfiles([profile('a')]);
    fake.on('secret_reveal', () => {
      throw { kind: 'SecretError', message: 'clé introuvable' };
    });
    expect((await loadNativeProfiles())[0].pronoteToken).toBe('');
    await updateNativeProfile('a', { name: 'renommé' });
    expect(storedList()[0]).toMatchObject({ name: 'renommé', pronoteToken: 'P:tok-a' });
  });

  it('refuses a change whose token cannot be protected: nothing written, the former record kept', async () => {
    await saveNativeProfiles([profile('a')]);
    const before = file().get('ardelle_profiles');
    fake.on('secret_protect', () => {
      throw { kind: 'SecretError', message: 'no place to keep the protection key' };
    });
    await expect(addNativeProfile(profile('b', { pronoteToken: 'fresh' }))).rejects.toBeInstanceOf(
      ProfileNotSavedError,
    );
    await expect(updateNativeProfile('a', { pronoteToken: 'renewed' })).rejects.toThrow(PROFILE_NOT_SAVED);
    expect(file().get('ardelle_profiles')).toBe(before);
    expect(JSON.stringify([...file().values()])).not.toMatch(/fresh|renewed/);

    // A former single-account record that cannot move yet stays for a later start.
    const legacy = JSON.stringify({ pronoteUrl: 'https://x/pronote/', pronoteToken: 'old' });
    file().set('ardelle_credentials', legacy);
    expect((await loadNativeProfiles()).map((p) => p.id)).toEqual(['a']);
    expect(file().get('ardelle_credentials')).toBe(legacy);
  });
});
