// A timetable course as the data service sends it, and what the screens derive
// from it. Answers are read defensively: a member of the wrong type counts as
// absent, so one odd course never breaks the whole week.
import { clockTime, isoDay, parseCourseDate } from './dates';

export interface Course {
  id: string;
  startDate: string;
  endDate: string;
  subject?: { name?: string } | string | null;
  groupNames?: string[];
  classrooms?: string[];
  teacherNames?: string[];
  personalNames?: string[];
  canceled?: boolean;
  exempted?: boolean;
  test?: boolean;
  status?: string | null;
  kind?: number;
  weekNumber?: number;
  lessonResourceID?: string | null;
  is?: string;
  [key: string]: unknown;
}

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/** Keeps the usable courses of a week answer (a record with `classes`, or a bare list). */
export function coursesOf(answer: unknown): Course[] {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === 'object' && Array.isArray((answer as { classes?: unknown }).classes)
      ? (answer as { classes: unknown[] }).classes
      : [];
  const out: Course[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const c = item as Record<string, unknown>;
    if (typeof c.startDate !== 'string' || typeof c.endDate !== 'string') continue;
    if (Number.isNaN(parseCourseDate(c.startDate).getTime())) continue;
    if (Number.isNaN(parseCourseDate(c.endDate).getTime())) continue;
    out.push({
      ...c,
      id: typeof c.id === 'string' || typeof c.id === 'number' ? String(c.id) : '',
      startDate: c.startDate,
      endDate: c.endDate,
      groupNames: texts(c.groupNames),
      classrooms: texts(c.classrooms),
      teacherNames: texts(c.teacherNames),
      personalNames: texts(c.personalNames),
      canceled: c.canceled === true,
      exempted: c.exempted === true,
      test: c.test === true,
      status: typeof c.status === 'string' && c.status ? c.status : undefined,
      kind: typeof c.kind === 'number' ? c.kind : undefined,
      lessonResourceID:
        typeof c.lessonResourceID === 'string' || typeof c.lessonResourceID === 'number'
          ? String(c.lessonResourceID)
          : undefined,
    });
  }
  return out;
}

export function subjectName(course: Course): string {
  const s = course.subject;
  if (s && typeof s === 'object' && typeof s.name === 'string') return s.name;
  if (typeof s === 'string') return s;
  return '';
}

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
