// Every student's grades for the chosen service: one column per assignment,
// one row per student, the class averages at the foot. Real header cells, so a
// screen reader says the student and the assignment of each grade.
import { gradeColor, gradeKind, gradeText, frenchCompare, type GradeKind } from '../../shared/gradeValues';
import type { Assignment, GradePage, StudentGrade } from '../../shared/screenData';
import { EntityLink } from '../../shared/widgets/EntityLink';
import { classAverageText, numericGrades } from './statistics';

const NOT_IN_CLASS = 'Élève absent de la classe lors de ce devoir';

const BADGES: Record<Exclude<GradeKind, 'graded'>, { text: string; name: string; tone: string }> = {
  absent: { text: 'Abs', name: 'Absent', tone: 'abs' },
  notGraded: { text: 'N.Not', name: 'Non noté', tone: 'nnot' },
  notReturned: { text: 'N.Rdu', name: 'Non rendu', tone: 'nrdu' },
};

/** What a cell shows for one grade. */
export function GradeCell({ grade, numbers }: { grade: StudentGrade | undefined; numbers: number[] }) {
  if (!grade) return null;
  if (grade.notInClass) {
    return (
      <span className="gb-not-in-class" title={NOT_IN_CLASS}>
        <span aria-hidden="true">✕</span>
        <span className="visually-hidden">{NOT_IN_CLASS}</span>
      </span>
    );
  }
  const kind = gradeKind(grade.value);
  if (kind && kind !== 'graded') {
    const badge = BADGES[kind];
    return (
      <span className={`gb-badge gb-badge-${badge.tone}`} title={badge.name}>
        <span aria-hidden="true">{badge.text}</span>
        <span className="visually-hidden">{badge.name}</span>
      </span>
    );
  }
  const band = gradeColor(grade.value, numbers);
  return <span className={band ? `gb-grade gb-grade-${band}` : 'gb-grade'}>{gradeText(grade.value)}</span>;
}

export function scaleText(assignment: Pick<Assignment, 'scale' | 'coefficient'>): string {
  return `/${gradeText(assignment.scale)} (x${gradeText(assignment.coefficient)})`;
}

interface GradeTableProps {
  page: GradePage;
  className: string;
  classId: string;
  onStats(assignment: Assignment): void;
}

export function GradeTable({ page, className, classId, onStats }: GradeTableProps) {
  const students = [...page.students].sort((a, b) => frenchCompare(a.name, b.name));
  const columns = page.assignments.map((a) => ({
    assignment: a,
    numbers: numericGrades(a.grades),
    byStudent: new Map(a.grades.map((g) => [g.studentId, g])),
  }));
  return (
    <div
      className="gb-scroll"
      role="region"
      aria-label="Tableau des notes (défilement horizontal)"
      // The region scrolls both ways: it takes the focus so the keyboard can scroll it.
      // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
      tabIndex={0}
    >
      <table className="gb-table">
        <caption className="visually-hidden">
          Notes de {className}, {page.service.subject?.name || page.service.name}
        </caption>
        <thead>
          <tr>
            <th scope="col" rowSpan={2} className="gb-sticky gb-corner">
              Élève
            </th>
            {columns.map(({ assignment }) => (
              <th key={assignment.id} scope="col" className="gb-col-name" title={assignment.name}>
                {assignment.name || '—'}
              </th>
            ))}
          </tr>
          <tr className="gb-col-details">
            {columns.map(({ assignment }) => (
              <td key={assignment.id}>
                <span className="gb-col-date">{assignment.date}</span>
                <span className="gb-col-scale">{scaleText(assignment)}</span>
                <button
                  type="button"
                  className="gb-stats-button"
                  aria-label={`Stats ${assignment.name}`}
                  onClick={() => onStats(assignment)}
                >
                  Stats
                </button>
              </td>
            ))}
          </tr>
        </thead>
        <tbody>
          {students.map((student) => (
            <tr key={student.id}>
              <th scope="row" className="gb-sticky">
                <EntityLink
                  kind="student"
                  name={student.name}
                  id={student.id}
                  classId={classId}
                  className={className}
                />
              </th>
              {columns.map(({ assignment, numbers, byStudent }) => (
                <td key={assignment.id} className="gb-cell">
                  <GradeCell grade={byStudent.get(student.id)} numbers={numbers} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <th scope="row" className="gb-sticky">
              Moyenne de classe
            </th>
            {columns.map(({ assignment }) => (
              <td key={assignment.id} className="gb-cell">
                {classAverageText(assignment.grades)}
              </td>
            ))}
          </tr>
        </tfoot>
      </table>
    </div>
  );
}
