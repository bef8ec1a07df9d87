import { describe, expect, it } from 'vitest';
import {
  classNames,
  filterRecipients,
  firstTab,
  hasDetails,
  readRecipients,
  resolveDirect,
  shownTabs,
  toggleRecipient,
  type RecipientEntry,
} from './recipients';

const student = (id: string, name: string, className: string) => ({
  id,
  name,
  kind: 4,
  className,
  subjects: [],
});
const students = readRecipients(
  [
    student('e3', 'Émile Zola', '3B'),
    student('e1', 'Bernard Emma', '4A'),
    student('e2', 'alice Martin', '3B'),
    student('e4', 'Chloé Petit', '4A'),
  ],
  4,
);

describe('recipient lists', () => {
  it('reads teachers in the given order with their subjects and staff with their function', () => {
    const teachers = readRecipients(
      [
        { id: 'p2', name: 'Mme Roche', kind: 3, subjects: [{ name: 'SVT', sub: [] }], function: undefined },
        { id: 'p1', name: 'M. Abel', subjects: [] },
        { id: '', name: 'Sans id' },
        'junk',
      ],
      3,
    );
    expect(teachers.map((t) => [t.id, t.kind, t.subjects])).toEqual([
      ['p2', 3, ['SVT']],
      ['p1', 3, []],
    ]);
    const [cpe] = readRecipients(
      [{ id: 'pe1', name: 'M. Durand', kind: 34, function: { id: 'F1', name: 'CPE' } }],
      34,
    );
    expect(cpe.functionName).toBe('CPE');
    expect([teachers[0], teachers[1], cpe].map(hasDetails)).toEqual([true, false, true]);
    expect(readRecipients({ error: 'x' }, 3)).toEqual([]);
  });

  it('sorts students by name in French order, accents and case aside', () => {
    expect(students.map((s) => s.name)).toEqual([
      'alice Martin',
      'Bernard Emma',
      'Chloé Petit',
      'Émile Zola',
    ]);
    expect(classNames(students)).toEqual(['3B', '4A']);
  });

  it.each([
    [{ className: '', search: '' }, ['e2', 'e1', 'e4', 'e3']],
    [{ className: '3B', search: '' }, ['e2', 'e3']],
    [{ className: '', search: 'MARTIN' }, ['e2']],
    [{ className: '', search: '4a' }, ['e1', 'e4']],
    [{ className: '4A', search: 'émile' }, []],
    [{ className: '', search: '  petit ' }, ['e4']],
  ])('filters with %o', (filter, ids) => {
    expect(filterRecipients(students, filter).map((s) => s.id)).toEqual(ids);
  });
});

describe('tabs', () => {
  const some: RecipientEntry[] = students.slice(0, 1);
  it.each([
    ['every list filled', { 3: some, 4: some, 34: some }, [3, 4, 34], 3],
    ['no teacher', { 3: [], 4: some, 34: some }, [4, 34], 4],
    ['only staff', { 3: [], 4: [], 34: some }, [34], 34],
    ['nobody anywhere', { 3: [], 4: [], 34: [] }, [3, 4, 34], 3],
  ])('with %s', (_, lists, tabs, first) => {
    expect(shownTabs(lists)).toEqual(tabs);
    expect(firstTab(shownTabs(lists))).toBe(first);
  });
});

describe('chosen recipients', () => {
  it('toggles a recipient by id and kind', () => {
    const one = toggleRecipient([], { id: '7', name: 'A', kind: 3 });
    const two = toggleRecipient(one, { id: '7', name: 'A', kind: 4 });
    expect(two).toHaveLength(2);
    expect(toggleRecipient(two, { id: '7', name: 'A', kind: 3 })).toEqual([{ id: '7', name: 'A', kind: 4 }]);
  });

  it.each([
    ['found by its exact name', { name: 'Chloé Petit', kind: 4 }, { id: 'e4', name: 'Chloé Petit', kind: 4 }],
    ['not found: stays as chosen, without id', { name: 'Chloé', kind: 4 }, { name: 'Chloé', kind: 4 }],
    [
      'already known by id',
      { id: 'x9', name: 'Chloé Petit', kind: 4 },
      { id: 'x9', name: 'Chloé Petit', kind: 4 },
    ],
  ])('resolves a person named elsewhere, %s', (_, direct, expected) => {
    expect(resolveDirect(direct, students)).toEqual(expected);
  });
});
