import { describe, expect, it } from 'vitest';
import { pickClass, type WantedClass } from './classChoice';

const LIST = [
  { id: 'c1', name: '4A', kind: 1 },
  { id: 'c2', name: '4B', kind: 1 },
  { id: 'g1', name: '4B Latin', kind: 2 },
];

describe('the class a screen opens on', () => {
  it.each<[string, WantedClass, string | null, boolean]>([
    ['the address id', { queryId: 'c2', rememberedId: 'c1' }, 'c2', false],
    ['the address name over what was remembered', { queryName: '4b latin', rememberedId: 'c1' }, 'g1', true],
    ['the remembered id', { rememberedId: 'g1', rememberedName: '4A' }, 'g1', false],
    [
      'a remembered id that is gone: the remembered name',
      { rememberedId: 'old', rememberedName: '4b' },
      'c2',
      true,
    ],
    [
      'an address id that is gone: the remembered name',
      { queryId: 'old', queryName: '4A', rememberedName: '4B' },
      'c2',
      true,
    ],
    [
      'an address id that is gone and no name remembered: the address name',
      { queryId: 'old', queryName: '4a' },
      'c1',
      true,
    ],
    ['nothing that matches: the first class', { rememberedId: 'old', rememberedName: '5C' }, 'c1', false],
    ['nothing asked: the first class', {}, 'c1', false],
  ])('%s', (_, wanted, id, byName) => {
    const pick = pickClass(LIST, wanted);
    expect(pick.chosen?.id ?? null).toBe(id);
    expect(pick.byName).toBe(byName);
  });

  it('chooses nothing from an empty list', () => {
    expect(pickClass([], { queryId: 'c1' })).toEqual({ chosen: null, byName: false });
  });
});
