// The report card screen's loads below the class and period: the class's
// students in name order, the chosen one, and their report card. The report
// card waits 400 ms after each choice, so walking through students with the
// arrows loads only the one the teacher stops on.
import { useState } from 'react';
import { invoke } from '../../shared/bridge';
import { frenchCompare } from '../../shared/gradeValues';
import { useScreenData } from '../../shared/hooks/useScreenData';
import type { NamedEntity, ReportCard } from '../../shared/screenData';

export const REPORT_CARD_DELAY_MS = 400;

export type SlideDirection = 'from-right' | 'from-left';

export interface ReportCardRequest {
  activeProfileId: string | null;
  classId: string | null;
  /** undefined while the period is still unknown: nothing loads yet. */
  period: string | null | undefined;
  /** The student named by the address, chosen when the class has them. */
  queryStudent: string | null;
  /** A clock for the elapsed times in the log. */
  now?: () => number;
}

export interface ReportCardState {
  students: NamedEntity[];
  studentsLoading: boolean;
  student: string | null;
  chooseStudent(name: string | null): void;
  /** Moves to the neighbour in name order; nothing at the ends. */
  step(delta: 1 | -1): void;
  direction: SlideDirection | null;
  reportCard: ReportCard | undefined;
  reportCardLoading: boolean;
  error: unknown;
  retry(): void;
}

const withPeriod = (period: string | null | undefined) => (period ? { period } : {});

export function useReportCard({
  activeProfileId,
  classId,
  period,
  queryStudent,
  now = () => performance.now(),
}: ReportCardRequest): ReportCardState {
  const [choice, setChoice] = useState<string | null>(queryStudent);
  const [direction, setDirection] = useState<SlideDirection | null>(null);
  const ready = classId !== null && period !== undefined;

  const studentList = useScreenData({
    account: activeProfileId,
    args: [classId, period],
    enabled: ready,
    load: async () => {
      const list = await invoke('data_fetch_students', { class: classId ?? '', ...withPeriod(period) });
      return [...list].sort((a, b) => frenchCompare(a.name, b.name));
    },
  });
  const students = studentList.data ?? [];
  const student = students.find((s) => s.name === choice)?.name ?? students[0]?.name ?? null;

  const card = useScreenData({
    account: activeProfileId,
    args: [classId, student, period],
    enabled: ready && student !== null,
    delayMs: REPORT_CARD_DELAY_MS,
    onCancel: (waiting) =>
      console.info(
        waiting ? '[Bulletin] Chargement annulé avant son départ' : '[Bulletin] Chargement annulé en cours',
      ),
    load: async (signal) => {
      const name = student ?? '';
      const started = now();
      console.info('[Bulletin] Chargement du bulletin de', name);
      try {
        const result = await invoke('data_fetch_bulletin', {
          student: name,
          class: classId ?? '',
          ...withPeriod(period),
        });
        console.info(
          '[Bulletin] Bulletin reçu en',
          Math.round(now() - started),
          'ms, annulé :',
          signal.aborted,
        );
        return result;
      } catch (error) {
        console.warn('[Bulletin] Échec après', Math.round(now() - started), 'ms, annulé :', signal.aborted);
        throw error;
      }
    },
  });

  const step = (delta: 1 | -1) => {
    const at = students.findIndex((s) => s.name === student);
    const next = students[at + delta];
    if (at < 0 || !next) return;
    setDirection(delta > 0 ? 'from-right' : 'from-left');
    setChoice(next.name);
  };

  return {
    students,
    studentsLoading: studentList.loading,
    student,
    chooseStudent: setChoice,
    step,
    direction,
    reportCard: card.data,
    reportCardLoading: card.loading,
    error: studentList.error ?? card.error,
    retry: studentList.error !== undefined ? studentList.retry : card.retry,
  };
}
