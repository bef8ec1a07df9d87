import { describe, expect, it } from 'vitest';
import {
  activePeriod,
  monthWeeks,
  periodCorners,
  periodOfDay,
  pickerPeriods,
  mondayOfIso,
  dayAfterKey,
} from './weekPicker';
import { isoDay } from '../../shared/dates';

const periods = pickerPeriods([
  { name: 'Trimestre 1', start: '2025-08-31T22:00:00.000Z', end: '2025-11-29T23:00:00.000Z' },
  { name: 'Année', start: '2025-08-31T22:00:00.000Z', end: '2026-07-03T22:00:00.000Z' },
  { name: 'trimestre 2', start: '2025-11-30T23:00:00.000Z', end: '2026-03-07T23:00:00.000Z' },
  { name: 'Semestre 3', start: 'not a date', end: '' },
]);

describe('week picker', () => {
  it('keeps terms and semesters, labelled and coloured in turn', () => {
    expect(periods.map((p) => [p.short, p.startIso, p.endIso, p.color.name])).toEqual([
      ['T1', '2025-09-01', '2025-11-30', 'teal'],
      ['T2', '2025-12-01', '2026-03-08', 'violet'],
    ]);
  });

  it('lays out whole Monday-first weeks and finds the last overlapping period', () => {
    const weeks = monthWeeks({ year: 2025, month: 11 });
    expect(weeks[0][0].iso).toBe('2025-10-27');
    expect(weeks.at(-1)?.at(-1)?.iso).toBe('2025-11-30');
    expect(weeks.every((w) => w.length === 7)).toBe(true);
    expect(activePeriod({ year: 2025, month: 11 }, periods)?.short).toBe('T1');
    expect(activePeriod({ year: 2025, month: 12 }, periods)?.short).toBe('T2');
    expect(activePeriod({ year: 2026, month: 8 }, periods)).toBeNull();
    expect(periodOfDay('2025-11-30', periods)?.short).toBe('T1'); // the whole end day belongs to it
  });

  it('rounds only the outer corners of a period area', () => {
    const weeks = monthWeeks({ year: 2025, month: 9 }); // 1 Sept 2025 is a Monday
    expect(periodCorners(weeks, 0, 0, periods)).toEqual({ tl: true, tr: false, bl: false, br: false });
    expect(periodCorners(weeks, 1, 3, periods)).toEqual({ tl: false, tr: false, bl: false, br: false });
  });

  it.each([
    ['ArrowLeft', '2026-03-01', '2026-02-28'],
    ['ArrowRight', '2025-12-31', '2026-01-01'],
    ['ArrowUp', '2026-03-04', '2026-02-25'],
    ['ArrowDown', '2026-03-29', '2026-04-05'],
    ['Home', '2026-03-29', '2026-03-23'], // a Sunday: back to its Monday
    ['End', '2026-03-23', '2026-03-29'],
    ['PageUp', '2026-03-31', '2026-02-28'], // no 31 February: the month's last day
    ['PageDown', '2025-12-15', '2026-01-15'],
    ['Enter', '2026-03-04', null],
  ])('moves the calendar focus with %s', (key, from, to) => {
    expect(dayAfterKey(from, key)).toBe(to);
  });

  it('finds the Monday of any day', () => {
    expect(isoDay(mondayOfIso('2026-03-29'))).toBe('2026-03-23');
    expect(isoDay(mondayOfIso('2026-03-23'))).toBe('2026-03-23');
  });
});
