// What the day overview derives from today's courses, the pending tasks and
// the discussions.
import { isoDay, parseCourseDate } from '../../shared/dates';
import { byStart, courseStart, isUnderWay, type Course } from '../../shared/course';
import type { DiscussionList, PendingTaskItem, PendingTasks } from '../../shared/screenData';

export type NextCourse = { course: Course; state: 'current' | 'next' } | null;

export function todaysCourses(courses: Course[], now: Date): Course[] {
  const today = isoDay(now);
  return courses.filter((c) => isoDay(courseStart(c)) === today).sort(byStart);
}

/** The course under way, else the next one to start today; canceled courses never count. */
export function nextCourse(today: Course[], now: Date): NextCourse {
  const current = today.find((c) => isUnderWay(c, now));
  if (current) return { course: current, state: 'current' };
  const next = today.find((c) => !c.canceled && courseStart(c).getTime() > now.getTime());
  return next ? { course: next, state: 'next' } : null;
}

export type PendingItem = PendingTaskItem;
export type { PendingTasks };

const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

function pendingList(value: unknown): PendingItem[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((v): v is Record<string, unknown> => !!v && typeof v === 'object')
    .map((v) => ({
      id: str(v.id),
      startDate: str(v.startDate),
      time: str(v.time),
      subject: str(v.subject),
      className: typeof v.className === 'string' && v.className ? v.className : undefined,
    }));
}

/** Missing or unreadable lists count as empty: an answer that is not a record means nothing is pending. */
export function readPendingTasks(answer: unknown): PendingTasks {
  const record =
    answer && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  return {
    pendingAttendance: pendingList(record.pendingAttendance),
    pendingCahier: pendingList(record.pendingCahier),
  };
}

const WEEKDAY_ABBR = ['Dim.', 'Lun.', 'Mar.', 'Mer.', 'Jeu.', 'Ven.', 'Sam.'];
const DAY_PREFIX = /^(\d{2})\/(\d{2})\/(\d{4})/;

/** The calendar day of a pending item, as yyyy-mm-dd, or null when its date is unreadable. */
export function pendingDay(item: PendingItem): string | null {
  const m = DAY_PREFIX.exec(item.startDate);
  return m ? `${m[3]}-${m[2]}-${m[1]}` : null;
}

/** "Lun. 3 - 08:00 - 09:00": weekday abbreviation, day without leading zero, the item's time. */
export function pendingHeading(item: PendingItem): string {
  const m = DAY_PREFIX.exec(item.startDate);
  if (!m) return item.time;
  const weekday = new Date(Date.UTC(Number(m[3]), Number(m[2]) - 1, Number(m[1]), 12)).getUTCDay();
  return `${WEEKDAY_ABBR[weekday]} ${Number(m[1])} - ${item.time}`;
}

export interface DiscussionRow {
  key: string;
  subject: string;
  date: Date | null;
  unread: number;
}

export function readDiscussions(list: DiscussionList): DiscussionRow[] {
  return list.items.map((d, index) => {
    const date = parseCourseDate(d.date);
    return {
      key: d.participantsMessageID || String(index),
      subject: d.subject,
      date: Number.isNaN(date.getTime()) ? null : date,
      unread: d.numberOfMessagesUnread,
    };
  });
}

/** Newest first; discussions without a date stay where they were. */
export function recentDiscussions(rows: DiscussionRow[], count = 3): DiscussionRow[] {
  const dated = rows
    .filter((r) => r.date)
    .sort((a, b) => (b.date as Date).getTime() - (a.date as Date).getTime());
  let next = 0;
  return rows.map((r) => (r.date ? dated[next++] : r)).slice(0, count);
}

export function dayMonth(date: Date): string {
  const iso = isoDay(date);
  return `${iso.slice(8, 10)}/${iso.slice(5, 7)}`;
}
