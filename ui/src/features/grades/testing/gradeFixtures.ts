// Grade pages as the core writes them, with every member it always sends, so a
// test states only the assignments and grades that matter to it.
import type { Assignment, GradePage } from '../../../shared/screenData';

export interface AssignmentSketch {
  scale?: string;
  coefficient?: string;
  /** Grade per student name; the student's id is derived from the name. */
  grades?: Record<string, string>;
  notInClass?: string[];
}

export const studentId = (name: string) => `id-${name}`;

export function assignment(name: string, date: string, sketch: AssignmentSketch = {}): Assignment {
  const notInClass = new Set(sketch.notInClass ?? []);
  const names = new Set([...Object.keys(sketch.grades ?? {}), ...notInClass]);
  return {
    id: `as-${name}`,
    date,
    name,
    scale: sketch.scale ?? '20',
    coefficient: sketch.coefficient ?? '1',
    isLocked: false,
    periodNames: [],
    grades: [...names].map((n) => ({
      studentId: studentId(n),
      studentName: n,
      value: sketch.grades?.[n] ?? '',
      notInClass: notInClass.has(n),
    })),
  };
}

export function gradePage(
  assignments: Assignment[],
  students?: string[],
  subject = 'Mathématiques',
): GradePage {
  const names = students ?? [...new Set(assignments.flatMap((a) => a.grades.map((g) => g.studentName)))];
  return {
    service: {
      name: subject,
      id: 'svc-1',
      subject: { name: subject, id: 'sub-1', color: '' },
      teacher: '',
      className: '4A',
      coefficient: '1',
    },
    assignments,
    students: names.map((n) => ({ id: studentId(n), name: n, position: null, className: '4A' })),
    classes: [],
    defaultScale: '20',
    roundingSettings: { student: null, class: null },
  };
}
