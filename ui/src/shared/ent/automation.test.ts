import { describe, expect, it } from 'vitest';
import type { LoginStep, Profile } from '../profileTypes';
import { findProfileForUrl, newSteps, wrongCodeText } from './automation';

const profile = (id: string, pronoteUrl: string): Profile => ({
  id,
  name: id,
  pronoteUrl,
  username: '',
  pronoteToken: '',
  deviceUUID: '',
  userName: '',
  establishment: '',
});

describe('automation helpers', () => {
  const profiles = [
    profile('prefix', 'https://a.example.net/pronote'),
    profile('same', 'https://a.example.net/pronote/professeur.html/'),
    profile('other', 'https://b.example.net/pronote/'),
  ];

  it.each([
    ['the same address, trailing slashes ignored', 'https://b.example.net/pronote//', 'other'],
    ['an exact match before a prefix', 'https://a.example.net/pronote/professeur.html', 'same'],
    ['a saved address that is a prefix', 'https://a.example.net/pronote/mobile', 'prefix'],
    ['a saved address that has it as a prefix', 'https://b.example.net', 'other'],
    ['no match', 'https://c.example.net/pronote/', undefined],
    ['an empty address matches nothing', '', undefined],
  ])('finds the profile for %s', (_, url, id) => {
    expect(findProfileForUrl(profiles, url)?.id).toBe(id);
  });

  it('keeps only captured steps with new signatures, once each, in capture order', () => {
    const known = [{ signature: 'a' }, { signature: 'click:Enseignant' }];
    const captured: LoginStep[] = [
      { signature: 'a' },
      { signature: 'b', n: 1 },
      { signature: 'c' },
      { signature: 'b', n: 2 },
    ];
    expect(newSteps(known, captured)).toEqual([{ signature: 'b', n: 1 }, { signature: 'c' }]);
    expect(newSteps(known, [{ signature: 'a' }])).toEqual([]);
  });

  it.each([
    [1, 'Code incorrect (3 essais restants)'],
    [2, 'Code incorrect (2 essais restants)'],
    [3, 'Code incorrect (1 essai restant)'],
  ])('after %i wrong codes says %s', (attempts, text) => {
    expect(wrongCodeText({ attempts })).toBe(text);
  });

  it('says the account is locked once it is', () => {
    expect(wrongCodeText({ attempts: 4, lockedUntil: 1 })).toBe('Trop de tentatives. Réessayez dans 10 min.');
  });
});
