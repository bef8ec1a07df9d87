import { describe, expect, it } from 'vitest';
import { blockBox, nowLine, weekDays } from './weekGrid';
import type { Course } from '../../shared/course';
import { parseCourseDate } from '../../shared/dates';

const c = (id: string, start: string, end: string): Course => ({ id, startDate: start, endDate: end });

describe('week grid', () => {
  it('places a course by its minutes between 08:00 and 18:30', () => {
    expect(blockBox(c('a', '09/03/2026 08:00', '09/03/2026 09:00'))).toEqual({ top: 0, height: 60 / 630 });
    const early = blockBox(c('b', '09/03/2026 07:30', '09/03/2026 08:30'));
    expect(early.top).toBeCloseTo(-30 / 630); // above the grid, still drawn
    expect(early.height).toBeCloseTo(60 / 630);
    expect(blockBox(c('c', '09/03/2026 17:30', '09/03/2026 19:30')).top + 120 / 630).toBeGreaterThan(1);
  });

  it('keeps Monday to Friday only, each sorted by start, across a clock change', () => {
    // The week of 23 March 2026: clocks go forward on Sunday 29 March.
    const monday = parseCourseDate('23/03/2026 00:00');
    const days = weekDays(monday, [
      c('late', '23/03/2026 14:00', '23/03/2026 15:00'),
      c('early', '23/03/2026 08:00', '23/03/2026 09:00'),
      c('fri', '27/03/2026 10:00', '27/03/2026 11:00'),
      c('sat', '28/03/2026 09:00', '28/03/2026 10:00'),
      c('nextmon', '30/03/2026 09:00', '30/03/2026 10:00'),
    ]);
    expect(days.map((d) => d.name)).toEqual(['Lundi', 'Mardi', 'Mercredi', 'Jeudi', 'Vendredi']);
    expect(days[0].courses.map((x) => x.id)).toEqual(['early', 'late']);
    expect(days[4].courses.map((x) => x.id)).toEqual(['fri']);
    expect(days.flatMap((d) => d.courses).map((x) => x.id)).not.toContain('sat');
  });

  it('draws the present-time line only within the drawn hours', () => {
    expect(nowLine(parseCourseDate('09/03/2026 07:59'))).toBeNull();
    expect(nowLine(parseCourseDate('09/03/2026 13:15'))).toBeCloseTo(315 / 630);
    expect(nowLine(parseCourseDate('09/03/2026 18:31'))).toBeNull();
  });
});
