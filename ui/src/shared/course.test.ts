import { describe, expect, it } from 'vitest';
import {
  canTakeRollCall,
  coursesOf,
  durationText,
  isEligible,
  lessonBookLink,
  rollCallLink,
  statusLabel,
  subjectName,
  type Course,
} from './course';
import { parseCourseDate } from './dates';
import { lesson, subject, timetable } from './testing/screenFixtures';

const course = (over: Partial<Course> = {}): Course => ({
  id: 'c1',
  startDate: '09/03/2026 10:00',
  endDate: '09/03/2026 11:30',
  subject: subject('Mathématiques'),
  groupNames: ['3A', '3B'],
  kind: 0,
  ...over,
});

describe('course', () => {
  it.each<[string, Partial<Course>, boolean]>([
    ['plain course', {}, true],
    ['canceled', { canceled: true }, false],
    ['exempted', { exempted: true }, false],
    ['status "Cours annulé" without the flag', { status: 'Cours annulé' }, false],
    ['teacher absent', { status: 'Prof. ABSENT' }, false],
    ['removed', { status: 'Cours supprimé' }, false],
    ['replacement', { status: 'Remplacement' }, true],
    ['kind 1', { kind: 1 }, false],
    ['kind 3', { kind: 3 }, false],
    ['kind 4', { kind: 4 }, false],
    ['kind 2', { kind: 2 }, true],
  ])('eligibility: %s', (_name, over, expected) => {
    expect(isEligible(course(over))).toBe(expected);
  });

  it('opens the roll call only once a non-test course has started', () => {
    const before = parseCourseDate('09/03/2026 09:59');
    const at = parseCourseDate('09/03/2026 10:00');
    expect(canTakeRollCall(course(), before)).toBe(false);
    expect(canTakeRollCall(course(), at)).toBe(true);
    expect(canTakeRollCall(course({ test: true }), at)).toBe(false);
    expect(isEligible(course({ test: true }))).toBe(true); // the lesson book stays open
  });

  it('writes durations and links with encoded queries', () => {
    expect(durationText(course())).toBe('(1h30)');
    expect(durationText(course({ endDate: '09/03/2026 12:05' }))).toBe('(2h05)');
    expect(rollCallLink(course())).toBe(
      '/appel?date=2026-03-09&subject=Math%C3%A9matiques&class=3A%2C%203B&time=10%3A00%20-%2011%3A30',
    );
    expect(lessonBookLink(course({ id: 'a&b' }))).toBe(
      '/cahier-de-textes?date=2026-03-09&courseId=a%26b&edit=true',
    );
  });

  it('reads subjects and statuses', () => {
    expect(subjectName(course())).toBe('Mathématiques');
    expect(subjectName(course({ subject: undefined }))).toBe('');
    expect(statusLabel('REMPLACEMENT de M. X')).toBe('Rempl.');
    expect(statusLabel('Changement de salle')).toBe('Changement de salle');
  });

  it('leaves out a course whose date the core passed on unread', () => {
    const week = timetable([
      lesson({ id: 'a', startDate: '09/03/2026 08:00', endDate: '09/03/2026 09:00' }),
      lesson({ id: 'b', startDate: 'garbage' }),
      lesson({ id: 'c', endDate: '' }),
    ]);
    expect(coursesOf(week).map((c) => c.id)).toEqual(['a']);
  });
});
