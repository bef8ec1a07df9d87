// A timetable course as the screens draw it, and what they derive from it.
// Lessons carry every member; activities and detentions lack the lesson's
// members, which then read as absent.
import { clockTime, isoDay, parseCourseDate } from './dates';
import type { Timetable, TimetableItem, TimetableLesson } from './screenData';

type LessonMembers = Omit<TimetableLesson, 'is' | 'id' | 'startDate' | 'endDate'>;

export type Course = Pick<TimetableItem, 'id' | 'startDate' | 'endDate'> &
  Partial<LessonMembers> & { is?: TimetableItem['is'] };

const readable = (text: string) => !Number.isNaN(parseCourseDate(text).getTime());

/** The week's courses. A date the core could not read reaches the page as it came: such a course is left out. */
export function coursesOf(timetable: Timetable): Course[] {
  return timetable.classes.filter((c) => readable(c.startDate) && readable(c.endDate));
}

export const subjectName = (course: Course): string => course.subject?.name ?? '';

export const groupsText = (course: Course): string => (course.groupNames ?? []).join(', ');
export const roomsText = (course: Course): string => (course.classrooms ?? []).join(', ');
export const teachersText = (course: Course): string => (course.teacherNames ?? []).join(', ');

export const courseStart = (course: Course): Date => parseCourseDate(course.startDate);
export const courseEnd = (course: Course): Date => parseCourseDate(course.endDate);

const NOT_HELD = /annul|absent|supprim/i;
const NO_ROLL_CALL_KINDS = new Set([1, 3, 4]);

/** A course that really takes place with the teacher's class: roll call and lesson book apply. */
export function isEligible(course: Course): boolean {
  if (course.canceled || course.exempted) return false;
  if (course.status && NOT_HELD.test(course.status)) return false;
  return course.kind === undefined || !NO_ROLL_CALL_KINDS.has(course.kind);
}

export function canTakeRollCall(course: Course, now: Date): boolean {
  return isEligible(course) && !course.test && courseStart(course).getTime() <= now.getTime();
}

export function isUnderWay(course: Course, now: Date): boolean {
  const t = now.getTime();
  return !course.canceled && courseStart(course).getTime() <= t && t < courseEnd(course).getTime();
}

/** "(1h30)": hours, the letter h, minutes on two digits. */
export function durationText(course: Course): string {
  const minutes = Math.max(
    0,
    Math.round((courseEnd(course).getTime() - courseStart(course).getTime()) / 60000),
  );
  return `(${Math.floor(minutes / 60)}h${String(minutes % 60).padStart(2, '0')})`;
}

export const timesText = (course: Course): string =>
  `${clockTime(course.startDate)} - ${clockTime(course.endDate)}`;

/** Short form of a status for the narrow marker: replacements read "Rempl.". */
export function statusLabel(status: string): string {
  return /^remplacement/i.test(status) ? 'Rempl.' : status;
}

function withQuery(path: string, params: Record<string, string>): string {
  const query = Object.entries(params)
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`)
    .join('&');
  return query ? `${path}?${query}` : path;
}

export function rollCallLink(course: Course): string {
  return withQuery('/appel', {
    date: isoDay(courseStart(course)),
    subject: subjectName(course),
    class: groupsText(course),
    time: timesText(course),
  });
}

export const dayRollCallLink = (date: string): string => withQuery('/appel', { date });

export function lessonBookLink(course: Course): string {
  return withQuery('/cahier-de-textes', {
    date: isoDay(courseStart(course)),
    courseId: course.id,
    edit: 'true',
  });
}

export const dayLessonBookLink = (date: string): string => withQuery('/cahier-de-textes', { date });

export function byStart(a: Course, b: Course): number {
  return courseStart(a).getTime() - courseStart(b).getTime();
}
