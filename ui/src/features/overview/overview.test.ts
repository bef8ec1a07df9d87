import { describe, expect, it } from 'vitest';
import {
  nextCourse,
  pendingHeading,
  readDiscussions,
  readPendingTasks,
  recentDiscussions,
  todaysCourses,
} from './overview';
import { parseCourseDate } from '../../shared/dates';
import type { Course } from '../../shared/course';
import { discussion, discussionList } from '../../shared/testing/screenFixtures';

const c = (id: string, start: string, end: string, over: Partial<Course> = {}): Course => ({
  id,
  startDate: `09/03/2026 ${start}`,
  endDate: `09/03/2026 ${end}`,
  ...over,
});

describe('day overview', () => {
  it('skips a canceled course when choosing the next one', () => {
    const now = parseCourseDate('09/03/2026 10:00');
    const today = todaysCourses(
      [c('c', '11:00', '12:00'), c('a', '08:00', '09:00'), c('b', '10:00', '11:00', { canceled: true })],
      now,
    );
    expect(today.map((x) => x.id)).toEqual(['a', 'b', 'c']);
    expect(nextCourse(today, now)).toEqual({ course: today[2], state: 'next' });
    expect(nextCourse(today, parseCourseDate('09/03/2026 11:30'))?.state).toBe('current');
    expect(nextCourse(today, parseCourseDate('09/03/2026 12:00'))).toBeNull();
  });

  it('keeps only courses starting today', () => {
    const now = parseCourseDate('09/03/2026 10:00');
    const other: Course = { id: 'x', startDate: '10/03/2026 08:00', endDate: '10/03/2026 09:00' };
    expect(todaysCourses([other, c('a', '08:00', '09:00')], now).map((x) => x.id)).toEqual(['a']);
  });

  it('heads a pending item with its weekday and day number', () => {
    const [item] = readPendingTasks({
      pendingAttendance: [{ id: 1, startDate: '01/03/2026 08:00', time: '08:00 - 09:00', subject: 'SVT' }],
    }).pendingAttendance;
    expect(pendingHeading(item)).toBe('Dim. 1 - 08:00 - 09:00');
    expect(readPendingTasks('<!doctype html>')).toEqual({ pendingAttendance: [], pendingCahier: [] });
  });

  it('lists the newest discussions first, undated ones keeping their place', () => {
    const rows = readDiscussions(
      discussionList([
        discussion({ subject: 'old', date: '01/03/2026 08:00' }),
        // A date the core could not read reaches the page as it came.
        discussion({ subject: 'undated', date: '' }),
        discussion({ subject: 'new', date: '05/03/2026 08:00', numberOfMessagesUnread: 2 }),
        discussion({ subject: 'mid', date: '03/03/2026 08:00' }),
      ]),
    );
    expect(recentDiscussions(rows).map((r) => r.subject)).toEqual(['new', 'undated', 'mid']);
    expect(rows[2].unread).toBe(2);
  });
});
