// The two statistics dialogs, drawn over any screen that opens them through
// the statistics context (the gradebook's Stats buttons, the names' menus).
import { useAuth } from '../../app/auth';
import { useStatsModal } from '../../shared/dialogsContext';
import { AssignmentStatsDialog } from './AssignmentStatsDialog';
import { StudentStatsDialog } from './StudentStatsDialog';
import './statsDialogs.css';

export function StatsDialogs() {
  const { token, activeProfileId } = useAuth();
  const stats = useStatsModal();
  return (
    <>
      {stats.assignmentStats && (
        <AssignmentStatsDialog input={stats.assignmentStats} onClose={stats.closeAssignmentStats} />
      )}
      {stats.studentStats && (
        // Keyed by the student: opening another one starts from nothing.
        <StudentStatsDialog
          key={`${stats.studentStats.studentName}|${stats.studentStats.classId ?? stats.studentStats.className ?? ''}`}
          input={stats.studentStats}
          token={token}
          activeProfileId={activeProfileId}
          onClose={stats.closeStudentStats}
        />
      )}
    </>
  );
}
