// Geometry of the week grid: 08:00 to 18:30, Monday to Friday, in Paris time.
import { addDays, isoDay, parisParts } from '../../shared/dates';
import { byStart, courseEnd, courseStart, type Course } from '../../shared/course';

export const DAY_START_MIN = 480;
export const DAY_END_MIN = 1110;
export const DAY_SPAN_MIN = DAY_END_MIN - DAY_START_MIN;
export const HOURS = Array.from({ length: 11 }, (_, i) => 8 + i);
export const WEEKDAY_NAMES = ['Lundi', 'Mardi', 'Mercredi', 'Jeudi', 'Vendredi'] as const;
export const WEEKDAY_SHORT = ['Lun', 'Mar', 'Mer', 'Jeu', 'Ven'] as const;

export const hourLabel = (hour: number): string => `${String(hour).padStart(2, '0')}h`;

export function minutesOfDay(date: Date): number {
  const p = parisParts(date);
  return p.hour * 60 + p.minute;
}

export interface BlockBox {
  /** Fractions of the column height; a course before 08:00 has a negative top and is still drawn. */
  top: number;
  height: number;
}

export function blockBox(course: Course): BlockBox {
  const start = minutesOfDay(courseStart(course));
  let end = minutesOfDay(courseEnd(course));
  // A course running past midnight ends on the next day: keep it inside its own day.
  if (isoDay(courseEnd(course)) !== isoDay(courseStart(course))) end = 24 * 60;
  return { top: (start - DAY_START_MIN) / DAY_SPAN_MIN, height: Math.max(0, end - start) / DAY_SPAN_MIN };
}

export interface WeekDay {
  index: number;
  date: Date;
  iso: string;
  name: string;
  short: string;
  courses: Course[];
}

/** Monday to Friday of the week that starts on `monday`, each with its courses sorted by start. */
export function weekDays(monday: Date, courses: Course[]): WeekDay[] {
  const days: WeekDay[] = WEEKDAY_NAMES.map((name, index) => {
    const date = addDays(monday, index);
    return { index, date, iso: isoDay(date), name, short: WEEKDAY_SHORT[index], courses: [] };
  });
  const byIso = new Map(days.map((d) => [d.iso, d]));
  for (const course of courses) byIso.get(isoDay(courseStart(course)))?.courses.push(course);
  for (const day of days) day.courses.sort(byStart);
  return days;
}

/** Where the present-time line sits in today's column, or null outside the drawn hours. */
export function nowLine(now: Date): number | null {
  const m = minutesOfDay(now);
  if (m < DAY_START_MIN || m > DAY_END_MIN) return null;
  return (m - DAY_START_MIN) / DAY_SPAN_MIN;
}
