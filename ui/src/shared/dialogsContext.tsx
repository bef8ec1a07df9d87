// App-wide openers for the dialogs that any screen can raise: the new
// discussion and the two statistics dialogs. The dialogs themselves belong to
// the messaging and gradebook screens; they read what is opened here.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import type { JsonValue } from './bridge';
import type { StudentGrade } from './screenData';

export interface ComposeRecipient {
  id: string;
  name: string;
  kind: number;
}

export interface ComposeOptions {
  /** The one person to write to, named elsewhere; the id when the caller knows it. */
  directRecipient?: { name: string; kind: number; id?: string };
  recipients?: ComposeRecipient[];
  subject?: string;
  [key: string]: unknown;
}

export interface ComposeContextValue {
  isComposeOpen: boolean;
  composeOptions: ComposeOptions;
  openCompose(options?: ComposeOptions): void;
  closeCompose(): void;
}

export const ComposeContext = createContext<ComposeContextValue | null>(null);

export function useCompose(): ComposeContextValue {
  const value = useContext(ComposeContext);
  if (!value) throw new Error('useCompose must be used within ComposeProvider');
  return value;
}

export function ComposeProvider({ children }: { children: ReactNode }) {
  const [options, setOptions] = useState<ComposeOptions | null>(null);
  const openCompose = useCallback((o?: ComposeOptions) => setOptions(o ?? {}), []);
  const closeCompose = useCallback(() => setOptions(null), []);
  const value = useMemo(
    () => ({ isComposeOpen: options !== null, composeOptions: options ?? {}, openCompose, closeCompose }),
    [options, openCompose, closeCompose],
  );
  return <ComposeContext.Provider value={value}>{children}</ComposeContext.Provider>;
}

export interface StudentStatsProps {
  studentName: string;
  className?: string;
  classId?: string;
  /** The period and service to open on; the first ones otherwise. */
  period?: string;
  serviceName?: string;
  [key: string]: unknown;
}

/** One assignment as the gradebook shows it. */
export interface AssignmentStatsProps {
  assignmentName: string;
  assignmentDate: string;
  scale: JsonValue;
  coefficient: JsonValue;
  grades: StudentGrade[];
}

export interface StatsModalContextValue {
  assignmentStats: AssignmentStatsProps | null;
  studentStats: StudentStatsProps | null;
  openAssignmentStats(props: AssignmentStatsProps): void;
  openStudentStats(props: StudentStatsProps): void;
  closeAssignmentStats(): void;
  closeStudentStats(): void;
}

export const StatsModalContext = createContext<StatsModalContextValue | null>(null);

export function useStatsModal(): StatsModalContextValue {
  const value = useContext(StatsModalContext);
  if (!value) throw new Error('useStatsModal must be used within StatsModalProvider');
  return value;
}

export function StatsModalProvider({ children }: { children: ReactNode }) {
  const [assignmentStats, setAssignment] = useState<AssignmentStatsProps | null>(null);
  const [studentStats, setStudent] = useState<StudentStatsProps | null>(null);
  const value = useMemo<StatsModalContextValue>(
    () => ({
      assignmentStats,
      studentStats,
      openAssignmentStats: (p) => setAssignment(p),
      openStudentStats: (p) => setStudent(p),
      closeAssignmentStats: () => setAssignment(null),
      closeStudentStats: () => setStudent(null),
    }),
    [assignmentStats, studentStats],
  );
  return <StatsModalContext.Provider value={value}>{children}</StatsModalContext.Provider>;
}
