// The roll call's rules: which report each column sets, the changes the
// teacher makes over the loaded sheet, and the save record that sends only
// those changes to Pronote.
import type { JsonObject } from '../../shared/bridge';
import { clockTime, isoDay } from '../../shared/dates';
import { byStart, courseStart, groupsText, roomsText, subjectName, type Course } from '../../shared/course';
import type { AttendanceFlags, AttendanceSheet, AttendanceStudent } from '../../shared/screenData';

export type FlagName = keyof AttendanceFlags;
type Column = AttendanceSheet['saveMetadata']['columns'][number];

export const ABSENCE = 13;
export const LATENESS = 14;
const OBSERVATION = 45;
const NEVER_SHOWN = 77;

const TYPE_FLAGS: Record<number, FlagName> = {
  13: 'absence',
  14: 'retard',
  21: 'infirmerie',
  41: 'punition',
  15: 'exclusion',
  40: 'dispense',
};
const SAVABLE = new Set([13, 14, 21, 41, 15, 40, OBSERVATION]);

/** Reports an absence cancels: a student who is not there is not at the infirmary either. */
const CLEARED_BY_ABSENCE: readonly FlagName[] = ['infirmerie', 'exclusion', 'dispense'];

function observationByLabel(label: string): FlagName | null {
  const l = label.toLowerCase();
  if (l.includes('observation')) return 'observations';
  if (l.includes('encouragement')) return 'encouragements';
  if (l.includes('carnet') || l.includes('carte')) return 'defautsCarnet';
  if (l.includes('leçon') || l.includes('lecon')) return 'leconNonApprise';
  if (l.includes('matériel') || l.includes('materiel')) return 'oubliMateriel';
  if (l.includes('travail')) return 'travailNonFait';
  return null;
}

/**
 * The flag of a type-45 (observation) column. Its label names it first, as
 * the student's own flags are read by label: an instance that gives every
 * observation column the same genre would otherwise show six columns as one
 * switch. The genre decides only for a label that names no observation.
 */
export function observationFlag(column: Pick<Column, 'label' | 'genreObservation'>): FlagName | null {
  const byLabel = observationByLabel(column.label);
  if (byLabel) return byLabel;
  switch (column.genreObservation) {
    case 0:
      return 'defautsCarnet';
    case 1:
      return 'observations';
    case 2:
      return 'encouragements';
    default:
      return null;
  }
}

export function columnFlag(column: Column): FlagName | null {
  return column.type === OBSERVATION ? observationFlag(column) : (TYPE_FLAGS[column.type] ?? null);
}

export const isSavable = (column: Column) => SAVABLE.has(column.type);

/** The columns shown as reports: active, neither the absence nor the hidden kind. */
export function reportColumns(sheet: AttendanceSheet): Column[] {
  return sheet.saveMetadata.columns.filter((c) => c.active && c.type !== ABSENCE && c.type !== NEVER_SHOWN);
}

/** "X Oubli de matériel" reads "Oubli de matériel". */
export const columnLabel = (column: Column) => column.label.replace(/^x /i, '');

// ---------------------------------------------------------------------------
// Pending changes

export interface StudentChange {
  flagOverrides: Partial<Record<FlagName, boolean>>;
  retardMinutes?: number;
}

/** By student id, in the order the students were first changed. */
export type PendingChanges = ReadonlyMap<string, StudentChange>;

export const NO_CHANGES: PendingChanges = new Map();

export function shownFlags(student: AttendanceStudent, change?: StudentChange): AttendanceFlags {
  return { ...student.flags, ...change?.flagOverrides };
}

function withChange(changes: PendingChanges, id: string, change: StudentChange): PendingChanges {
  const next = new Map(changes);
  const empty = Object.keys(change.flagOverrides).length === 0 && change.retardMinutes === undefined;
  if (empty) next.delete(id);
  else next.set(id, change);
  return next;
}

function overridden(
  student: AttendanceStudent,
  change: StudentChange | undefined,
  flag: FlagName,
  wanted: boolean,
) {
  const flagOverrides = { ...change?.flagOverrides };
  if (wanted === student.flags[flag]) delete flagOverrides[flag];
  else flagOverrides[flag] = wanted;
  return { ...change, flagOverrides };
}

/** Switches one report on or off for a student; back to the loaded value drops the override. */
export function toggleFlag(
  changes: PendingChanges,
  student: AttendanceStudent,
  flag: FlagName,
): PendingChanges {
  const change = changes.get(student.id);
  const wanted = !shownFlags(student, change)[flag];
  return withChange(changes, student.id, overridden(student, change, flag, wanted));
}

/** Marks a student absent or present; becoming absent drops pending infirmary, exclusion and exemption. */
export function toggleAbsence(changes: PendingChanges, student: AttendanceStudent): PendingChanges {
  const change = changes.get(student.id);
  const wanted = !shownFlags(student, change).absence;
  const next = overridden(student, change, 'absence', wanted);
  if (wanted) {
    for (const flag of CLEARED_BY_ABSENCE) {
      if (next.flagOverrides[flag] === true) delete next.flagOverrides[flag];
    }
  }
  return withChange(changes, student.id, next);
}

/** Keeps the whole number typed; an empty or unreadable field removes the minutes. */
export function setRetardMinutes(
  changes: PendingChanges,
  student: AttendanceStudent,
  typed: string,
): PendingChanges {
  const change = changes.get(student.id) ?? { flagOverrides: {} };
  const minutes = /^\s*\d+\s*$/.test(typed) ? Number.parseInt(typed, 10) : undefined;
  const next: StudentChange = { flagOverrides: change.flagOverrides };
  if (minutes !== undefined) next.retardMinutes = minutes;
  return withChange(changes, student.id, next);
}

/** The minutes a lateness shows: the pending ones, else the sheet's default, else 5. */
export function lateMinutes(sheet: AttendanceSheet, change?: StudentChange): number {
  return change?.retardMinutes ?? sheet.saveMetadata.defaultRetardMinutes ?? 5;
}

export function presentCount(sheet: AttendanceSheet, changes: PendingChanges): number {
  if (changes.size === 0) return sheet.presentCount;
  return sheet.students.filter((s) => !shownFlags(s, changes.get(s.id)).absence).length;
}

// ---------------------------------------------------------------------------
// Save record

/** The changed students in Pronote's form; a new event takes the next temporary id. */
export function changedStudents(
  sheet: AttendanceSheet,
  changes: PendingChanges,
  nextId: () => number,
): JsonObject[] {
  const { placeSaisieDebut, placeSaisieFin, columns } = sheet.saveMetadata;
  const byId = new Map(sheet.students.map((s) => [s.id, s]));
  const out: JsonObject[] = [];
  for (const [id, change] of changes) {
    const student = byId.get(id);
    if (!student) continue;
    const events: JsonObject[] = [];
    for (const [flag, wanted] of Object.entries(change.flagOverrides) as [FlagName, boolean][]) {
      if (wanted === student.flags[flag]) continue;
      const column = columns.find((c) => columnFlag(c) === flag);
      if (!column || !isSavable(column)) continue;
      if (wanted) {
        const event: JsonObject = {
          N: nextId(),
          G: column.type,
          E: 1,
          placeDebut: placeSaisieDebut,
          placeFin: placeSaisieFin,
          ouverte: false,
        };
        if (column.type === LATENESS) event.dureeRetard = lateMinutes(sheet, change);
        events.push(event);
      } else {
        const loaded = student.events.find((e) => e.type === column.type);
        if (!loaded) continue;
        events.push({
          N: loaded.id,
          G: loaded.type,
          E: 3,
          placeDebut: loaded.placeDebut,
          placeFin: loaded.placeFin,
          ouverte: loaded.open,
          tabAbs: loaded.tabAbs,
        });
      }
    }
    if (events.length === 0) continue;
    out.push({
      N: student.id,
      L: student.name,
      E: 2,
      listeAbsences: events,
      listePunitions: [],
      listeDispenses: [],
      listeDemandesDispense: [],
    });
  }
  return out;
}

export function attendanceSave(
  course: DayCourse,
  sheet: AttendanceSheet,
  appelFait: boolean,
  students: JsonObject[],
): JsonObject {
  return {
    courseId: course.id,
    appelFait,
    date: course.day,
    placeSaisieDebut: sheet.saveMetadata.placeSaisieDebut,
    placeSaisieFin: sheet.saveMetadata.placeSaisieFin,
    students,
  };
}

// ---------------------------------------------------------------------------
// The day's courses

export type RollCallStatus = 'done' | 'pending' | 'validated';

export interface DayCourse {
  id: string;
  subject: string;
  className: string;
  startTime: string;
  endTime: string;
  room?: string;
  /** yyyy-mm-dd of the start. */
  day: string;
  start: Date;
  appelStatus?: RollCallStatus;
}

/** The day's courses that take place, by start; a course whose start has passed counts as done. */
export function dayCourses(week: Course[], day: string, now: Date): DayCourse[] {
  return week
    .filter((c) => !c.canceled && isoDay(courseStart(c)) === day)
    .sort(byStart)
    .map((c, i) => {
      const start = courseStart(c);
      const course: DayCourse = {
        id: c.id ? String(c.id) : String(i),
        subject: subjectName(c),
        className: groupsText(c),
        startTime: c.startDate,
        endTime: c.endDate,
        day,
        start,
      };
      if (roomsText(c)) course.room = roomsText(c);
      if (start.getTime() <= now.getTime()) course.appelStatus = 'done';
      return course;
    });
}

export const courseTimes = (c: DayCourse) => `${clockTime(c.startTime)} - ${clockTime(c.endTime)}`;

/** The course a link asked for: every given key must match; else the first course. */
export function pickCourse(
  courses: DayCourse[],
  wanted: { subject?: string | null; className?: string | null; time?: string | null },
): DayCourse | undefined {
  const match = courses.find(
    (c) =>
      (wanted.subject == null || c.subject === wanted.subject) &&
      (wanted.className == null || c.className === wanted.className) &&
      (wanted.time == null || courseTimes(c) === wanted.time),
  );
  return match ?? courses[0];
}

/** The days the arrows lead to: the latest course day before, the earliest after (never after today). */
export function neighbourDays(
  week: Course[],
  day: string,
  today: string,
): { previous?: string; next?: string } {
  const days = [...new Set(week.filter((c) => !c.canceled).map((c) => isoDay(courseStart(c))))].sort();
  const previous = days.filter((d) => d < day).pop();
  const next = days.find((d) => d > day && d <= today);
  return { previous, next };
}
