import { describe, expect, it } from 'vitest';
import { addDays, clockTime, isoDay, longDay, mondayOf, parisDate, parseCourseDate, shortDay } from './dates';

describe('date helpers', () => {
  it('reads course dates as Paris wall-clock time, across both clock changes', () => {
    expect(parseCourseDate('03/03/2025 08:30').toISOString()).toBe('2025-03-03T07:30:00.000Z');
    expect(parseCourseDate('30/06/2025 14:05').toISOString()).toBe('2025-06-30T12:05:00.000Z');
    expect(parseCourseDate('30/03/2025 03:00').toISOString()).toBe('2025-03-30T01:00:00.000Z');
    expect(parseCourseDate('2025-03-03T10:00:00Z').toISOString()).toBe('2025-03-03T10:00:00.000Z');
    expect(Number.isNaN(parseCourseDate('pas une date').getTime())).toBe(true);
  });

  it('finds the Monday of a week, a Sunday belonging to the week before', () => {
    expect(isoDay(mondayOf(parseCourseDate('09/03/2025 18:00')))).toBe('2025-03-03');
    expect(isoDay(mondayOf(parseCourseDate('03/03/2025 00:00')))).toBe('2025-03-03');
    expect(mondayOf(parseCourseDate('02/04/2025 10:00')).toISOString()).toBe('2025-03-30T22:00:00.000Z');
    expect(isoDay(addDays(parisDate(2025, 3, 29), 2))).toBe('2025-03-31');
  });

  it('writes French day and time texts', () => {
    const d = parseCourseDate('03/03/2025 08:05');
    expect(shortDay(d)).toBe('3 mars');
    expect(longDay(d)).toBe('Lundi 3 mars');
    expect(clockTime('03/03/2025 08:05')).toBe('08:05');
    expect(clockTime('pas une date')).toBe('');
  });
});
