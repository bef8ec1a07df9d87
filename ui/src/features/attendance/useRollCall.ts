// The roll call of one course: its sheet (or the class list when Pronote does
// not give one), the teacher's pending changes over it, and the two saves (the
// changes, and the "done" mark). Sheets and class lists are kept for the
// visit; a change of course drops the pending changes.
import { useCallback, useRef, useState } from 'react';
import { invoke } from '../../shared/bridge';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { isSessionLost, useSessionRecovery } from '../../shared/hooks/useSessionRecovery';
import { temporaryIds } from '../../shared/lessonBook';
import { invalidatePendingTasks } from '../../shared/pendingTasks';
import type { AttendanceSheet, NamedEntity } from '../../shared/screenData';
import { useToast } from '../../shared/toast';
import {
  attendanceSave,
  changedStudents,
  NO_CHANGES,
  type DayCourse,
  type PendingChanges,
  type RollCallStatus,
} from './attendance';

export type SheetLoad =
  { kind: 'sheet'; sheet: AttendanceSheet } | { kind: 'fallback'; students: NamedEntity[] };

const SHEET_FAILED = "Impossible de charger la feuille d'appel";
const STUDENTS_FAILED = 'Impossible de charger les eleves';

const byFrenchName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name, 'fr');

/** A failure whose own message is shown when it has one, else the given text. */
function withFallbackMessage(error: unknown, fallback: string): Error {
  const own = error instanceof Error && error.message ? error.message : '';
  return Object.assign(new Error(own || fallback), { kind: (error as { kind?: unknown })?.kind });
}

export function useRollCall(
  course: DayCourse | undefined,
  account: string | null,
  reconnect: () => Promise<void>,
) {
  const toast = useToast();
  const sheets = useRef(new Map<string, AttendanceSheet>());
  const classLists = useRef(new Map<string, NamedEntity[]>());
  const nextId = useRef(temporaryIds());
  const [reloads, setReloads] = useState(0);

  const load = useScreenData<SheetLoad>({
    account,
    args: [course?.id, course?.day, reloads],
    enabled: course !== undefined,
    load: async () => {
      const c = course as DayCourse;
      const kept = sheets.current.get(c.id);
      if (kept) return { kind: 'sheet', sheet: kept };
      try {
        const sheet = await invoke('data_fetch_attendance_sheet', { courseId: c.id, date: c.day });
        sheet.students.sort(byFrenchName);
        sheets.current.set(c.id, sheet);
        return { kind: 'sheet', sheet };
      } catch {
        console.warn('[Attendance] sheet unavailable, showing the class list');
        if (!c.className) throw withFallbackMessage(null, SHEET_FAILED);
        let students = classLists.current.get(c.className);
        if (!students) {
          try {
            students = [...(await invoke('data_fetch_students', { class: c.className }))].sort(byFrenchName);
          } catch (studentsError) {
            throw withFallbackMessage(studentsError, STUDENTS_FAILED);
          }
          classLists.current.set(c.className, students);
        }
        return { kind: 'fallback', students };
      }
    },
  });

  // Pending changes belong to one course: another course starts with none.
  const [pending, setPending] = useState<{ courseId?: string; changes: PendingChanges }>({
    changes: NO_CHANGES,
  });
  const changes = pending.courseId === course?.id ? pending.changes : NO_CHANGES;
  const setChanges = useCallback(
    (update: (previous: PendingChanges) => PendingChanges) =>
      setPending((p) => ({
        courseId: course?.id,
        changes: update(p.courseId === course?.id ? p.changes : NO_CHANGES),
      })),
    [course?.id],
  );

  const [statuses, setStatuses] = useState<Record<string, RollCallStatus>>({});
  const status = course ? (statuses[course.id] ?? course.appelStatus) : undefined;
  const done = status === 'done' || status === 'validated';

  const recovery = useSessionRecovery(reconnect);
  const [saving, setSaving] = useState(false);
  const [switching, setSwitching] = useState(false);
  const sheet = load.data?.kind === 'sheet' ? load.data.sheet : undefined;

  const markSaved = (c: DayCourse, next: RollCallStatus) => {
    setStatuses((s) => ({ ...s, [c.id]: next }));
    invalidatePendingTasks();
    recovery.clear();
  };

  const failed = (error: unknown) => {
    if (isSessionLost(error)) void recovery.recover();
    else toast.showError(error);
  };

  /** Sends the changes; true once Pronote has them. */
  const save = async (): Promise<boolean> => {
    if (!course || !sheet || saving) return false;
    const students = changedStudents(sheet, changes, nextId.current);
    if (students.length === 0) {
      setChanges(() => NO_CHANGES);
      return false;
    }
    setSaving(true);
    try {
      await invoke('data_save_attendance_sheet', { save: attendanceSave(course, sheet, true, students) });
      setChanges(() => NO_CHANGES);
      sheets.current.delete(course.id);
      setReloads((n) => n + 1);
      markSaved(course, 'done');
      toast.showSuccess('Appel enregistré');
      return true;
    } catch (error) {
      // The changes stay as they are, for another try.
      failed(error);
      return false;
    } finally {
      setSaving(false);
    }
  };

  const toggleDone = async () => {
    if (!course || !sheet || switching) return;
    setSwitching(true);
    try {
      await invoke('data_save_attendance_sheet', { save: attendanceSave(course, sheet, !done, []) });
      markSaved(course, done ? 'pending' : 'done');
    } catch (error) {
      failed(error);
    } finally {
      setSwitching(false);
    }
  };

  return {
    load,
    sheet,
    changes,
    setChanges,
    done,
    status,
    statuses,
    save,
    saving,
    toggleDone,
    switching,
    recovery,
  };
}
