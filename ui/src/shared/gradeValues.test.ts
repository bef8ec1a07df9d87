import { describe, expect, it } from 'vitest';
import { dayKey, frenchOneDecimal, gradeColor, gradeKind, gradeNumber, gradePosition } from './gradeValues';

describe('grade values', () => {
  it.each([
    ['15', 15],
    ['12,5', 12.5],
    [' 8,25 ', 8.25],
    ['0', 0],
    [14, 14],
    ['', null],
    ['-', null],
    ['|1', null],
    ['|9', null],
    ['Abs', null],
    [' ABSENT ', null],
    ['n.rdu', null],
    ['Non rendu', null],
    ['N.Not', null],
    ['non noté', null],
    ['12,5,3', null],
    ['12abc', null],
    ['disp', null],
    [null, null],
  ])('gradeNumber(%j) is %j', (value, expected) => {
    expect(gradeNumber(value)).toBe(expected);
  });

  it.each([
    ['Abs', 'absent'],
    ['Absent', 'absent'],
    ['|1', 'absent'],
    ['N.Rdu', 'notReturned'],
    ['Non rendu', 'notReturned'],
    ['|3', 'notReturned'],
    ['N.Not', 'notGraded'],
    ['Non noté', 'notGraded'],
    ['|5', 'notGraded'],
    ['12,5', 'graded'],
    // The comparison is exact: other spellings and unknown codes are no badge.
    ['abs', null],
    ['|2', null],
    ['', null],
  ])('gradeKind(%j) is %j', (value, expected) => {
    expect(gradeKind(value)).toBe(expected);
  });

  it.each([
    // Grades 4, 10 and 16, mean 10: the ends and the middle.
    ['4', [4, 10, 16], 'low'],
    ['10', [4, 10, 16], 'middle'],
    ['16', [4, 10, 16], 'high'],
    ['11', [4, 10, 16], 'middle'],
    ['14', [4, 10, 16], 'high'],
    // All equal: the distance from the mean decides (0.5 ± 1/6 per point).
    ['12', [12, 12], 'middle'],
    ['14', [12, 12], 'high'],
    ['9', [12, 12], 'low'],
    ['Abs', [4, 10, 16], null],
    ['12', [], null],
  ] as const)('gradeColor(%j among %j) is %j', (value, others, expected) => {
    expect(gradeColor(value, others)).toBe(expected);
  });

  it('clamps positions to 0…1', () => {
    expect(gradePosition(30, 10, 10, 10)).toBe(1);
    expect(gradePosition(-30, 10, 10, 10)).toBe(0);
    expect(gradePosition(10, 10, 4, 16)).toBe(0.5);
  });

  it('writes one decimal with a comma and dates as sortable keys', () => {
    expect([12.75, 3, null, Number.NaN].map(frenchOneDecimal)).toEqual(['12,8', '3,0', '-', '-']);
    expect(dayKey('05/11/2026')).toBe('20261105');
    expect(dayKey('05/11/2026') > dayKey('28/10/2026')).toBe(true);
  });
});
