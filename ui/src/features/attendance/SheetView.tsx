// The sheet of one course: a row per student with the presence toggle and the
// other reports, the bar that sends the changes, and the "done" switch. Every
// state is written in words as well as drawn, and every toggle is a button.
import { useCallback, useRef, useState, type KeyboardEvent } from 'react';
import { Check, Plus, X } from 'lucide-react';
import { announce } from '../../shared/announcer';
import { clockTime } from '../../shared/dates';
import { describeError } from '../../shared/errors';
import { SessionRecoveryNotice } from '../../shared/widgets/SessionRecoveryNotice';
import { EntityLink } from '../../shared/widgets/EntityLink';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { IconButton } from '../../shared/widgets/IconButton';
import type { AttendanceSheet, AttendanceStudent } from '../../shared/screenData';
import {
  columnFlag,
  presentCount,
  reportColumns,
  shownFlags,
  toggleAbsence,
  type DayCourse,
} from './attendance';
import { ReportPanel } from './ReportPanel';
import type { useRollCall } from './useRollCall';

type RollCall = ReturnType<typeof useRollCall>;

const NOT_STARTED = 'Cours pas encore commencé';

const plural = (n: number, one: string, many: string) => `${n} ${n > 1 ? many : one}`;

export function SheetView({ course, now, rollCall }: { course: DayCourse; now: Date; rollCall: RollCall }) {
  const { load, sheet, changes } = rollCall;
  const notStarted = course.start.getTime() > now.getTime();
  const [panel, setPanel] = useState<{ studentId: string; anchor: HTMLElement } | null>(null);
  // The bar that sent the changes goes with them and the sheet is read again: the focus then
  // goes to the roll call's state, which the save has just set, rather than to nowhere.
  const focusDoneSwitch = useRef(false);
  const doneSwitch = useCallback((button: HTMLButtonElement | null) => {
    if (!button || !focusDoneSwitch.current) return;
    focusDoneSwitch.current = false;
    button.focus();
  }, []);
  const saveChanges = async () => {
    if (await rollCall.save()) focusDoneSwitch.current = true;
  };

  if (load.loading) return <LoadingIndicator text="Chargement de la feuille d'appel..." />;
  if (load.error !== undefined) {
    const { message, details } = describeError(load.error);
    return <ErrorBox message={message} details={details} onRetry={load.retry} />;
  }
  if (load.data?.kind === 'fallback') {
    return <FallbackList course={course} students={load.data.students} />;
  }
  if (!sheet) return null;

  const columns = reportColumns(sheet);
  const present = presentCount(sheet, changes);
  const total = sheet.totalCount || sheet.students.length;
  const panelStudent = panel ? sheet.students.find((s) => s.id === panel.studentId) : undefined;

  return (
    <section className="at-sheet" aria-labelledby="at-sheet-title">
      <div className="at-sheet__head">
        <h2 id="at-sheet-title" className="at-sheet__title">
          {course.subject || 'Cours'} {course.className && <span>· {course.className}</span>}
        </h2>
        <p className="at-sheet__count" role="status">
          {present} {present > 1 ? 'presents' : 'present'} / {total}
        </p>
        {!notStarted && (
          <button
            ref={doneSwitch}
            type="button"
            role="switch"
            aria-checked={rollCall.done}
            className={`at-done${rollCall.done ? ' is-on' : ''}`}
            onClick={() => void rollCall.toggleDone()}
          >
            <span className="at-done__track" aria-hidden="true" />
            Appel fait
            <span className="at-done__state">{rollCall.done ? ' : oui' : ' : non'}</span>
          </button>
        )}
      </div>
      <SessionRecoveryNotice
        state={rollCall.recovery.state}
        busy={rollCall.saving}
        onResend={() => void saveChanges()}
        onReconnect={() => void rollCall.recovery.recover()}
      />
      <p id="at-keys" className="at-hint">
        Flèches haut et bas : élève suivant ou précédent. Entrée : absent ou présent.
      </p>
      <div className="at-sheet__body">
        {sheet.students.length === 0 ? (
          <p className="at-empty">Aucun eleve trouve</p>
        ) : (
          <table className="at-table" aria-describedby="at-keys">
            <TableHead caption="Feuille d'appel" columns={['Eleve', 'Present', 'Autres']} />
            <tbody>
              {sheet.students.map((student) => (
                <StudentRow
                  key={student.id}
                  student={student}
                  sheet={sheet}
                  course={course}
                  columns={columns}
                  rollCall={rollCall}
                  disabled={notStarted}
                  onOpenPanel={(anchor) => setPanel({ studentId: student.id, anchor })}
                />
              ))}
            </tbody>
          </table>
        )}
        {notStarted && (
          <div className="at-veil">
            <p className="at-veil__title">{NOT_STARTED}</p>
            <p>L&apos;appel sera disponible à partir de {clockTime(course.start)}</p>
          </div>
        )}
      </div>
      {changes.size > 0 && !notStarted && (
        <div className="at-changes" role="region" aria-label="Modifications en attente">
          <span>{plural(changes.size, 'eleve modifie', 'eleves modifies')}</span>
          <button
            type="button"
            className="button button-secondary"
            onClick={() => {
              rollCall.setChanges(() => new Map());
              rollCall.recovery.clear();
              announce('Modifications annulées');
            }}
          >
            Annuler
          </button>
          <button
            type="button"
            className="button button-primary"
            disabled={rollCall.saving}
            aria-busy={rollCall.saving}
            onClick={() => void saveChanges()}
          >
            {rollCall.saving && <span className="spinner" aria-hidden="true" />} Valider
          </button>
        </div>
      )}
      {panel && panelStudent && (
        <ReportPanel
          student={panelStudent}
          sheet={sheet}
          columns={columns}
          anchor={panel.anchor}
          rollCall={rollCall}
          onClose={() => {
            panel.anchor.focus();
            setPanel(null);
          }}
        />
      )}
    </section>
  );
}

interface RowProps {
  student: AttendanceStudent;
  sheet: AttendanceSheet;
  course: DayCourse;
  columns: ReturnType<typeof reportColumns>;
  rollCall: RollCall;
  disabled: boolean;
  onOpenPanel(anchor: HTMLElement): void;
}

function StudentRow({ student, course, columns, rollCall, disabled, onOpenPanel }: RowProps) {
  const change = rollCall.changes.get(student.id);
  const flags = shownFlags(student, change);
  const absent = flags.absence;
  const reports = columns.filter((c) => {
    const flag = columnFlag(c);
    return flag !== null && flags[flag];
  }).length;
  const reason = typeof student.previousAbsenceReason === 'string' ? student.previousAbsenceReason : '';
  const disabledTitle = disabled ? NOT_STARTED : undefined;

  // Up and down arrows go from one student's presence to the next: a roll call is a walk down the list.
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const all = [
      ...(event.currentTarget.closest('tbody')?.querySelectorAll<HTMLButtonElement>('.at-presence') ?? []),
    ];
    const next = all[all.indexOf(event.currentTarget) + (event.key === 'ArrowDown' ? 1 : -1)];
    if (!next) return;
    event.preventDefault();
    next.focus();
  };

  const toggle = () => {
    rollCall.setChanges((c) => toggleAbsence(c, student));
    announce(`${student.name} : ${absent ? 'présent' : 'absent'}`);
  };

  return (
    <tr className={absent ? 'is-absent' : undefined}>
      <th scope="row">
        <EntityLink kind="student" name={student.name} className={course.className} />
        {change && (
          <span className="at-modified" title="Modifie">
            <span aria-hidden="true">●</span>
            <span className="visually-hidden"> (modifié)</span>
          </span>
        )}
        {reason && <span className="at-previous">Precedent : {reason}</span>}
      </th>
      <td>
        <button
          type="button"
          className={`at-presence${absent ? ' is-absent' : ''}`}
          aria-label={`${student.name} : ${absent ? 'absent' : 'présent'}`}
          // A screen reader says a toggle's new state (and so its new name) only when the state
          // itself changes: a name that changes alone goes unsaid.
          aria-pressed={absent}
          title={disabledTitle ?? (absent ? 'Marquer present' : 'Marquer absent')}
          disabled={disabled}
          onClick={toggle}
          onKeyDown={onKeyDown}
        >
          {absent ? <X aria-hidden="true" size={16} /> : <Check aria-hidden="true" size={16} />}
          <span aria-hidden="true">{absent ? 'Absent' : 'Présent'}</span>
        </button>
      </td>
      <td>
        {reports > 0 ? (
          <button
            type="button"
            className="at-reports"
            aria-label={`${student.name} : ${plural(reports, 'signalement', 'signalements')}`}
            aria-haspopup="dialog"
            title={disabledTitle ?? 'Signalements'}
            disabled={disabled}
            onClick={(e) => onOpenPanel(e.currentTarget)}
          >
            {reports}
          </button>
        ) : !absent ? (
          <IconButton
            className="at-add-report"
            label={`Ajouter un signalement : ${student.name}`}
            icon={<Plus size={16} />}
            aria-haspopup="dialog"
            title={disabledTitle ?? 'Ajouter un signalement'}
            disabled={disabled}
            onClick={(e) => onOpenPanel(e.currentTarget)}
          />
        ) : null}
      </td>
    </tr>
  );
}

function TableHead({ caption, columns }: { caption: string; columns: string[] }) {
  return (
    <>
      <caption className="visually-hidden">{caption}</caption>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c} scope="col">
              {c}
            </th>
          ))}
        </tr>
      </thead>
    </>
  );
}

function FallbackList({ course, students }: { course: DayCourse; students: { id: string; name: string }[] }) {
  return (
    <section className="at-sheet" aria-labelledby="at-sheet-title">
      <div className="at-sheet__head">
        <h2 id="at-sheet-title" className="at-sheet__title">
          {course.subject || 'Cours'} {course.className && <span>· {course.className}</span>}
        </h2>
        <p className="at-sheet__count">{plural(students.length, 'eleve', 'eleves')}</p>
      </div>
      <div className="at-notice" role="note">
        <p className="at-notice__title">Feuille d&apos;appel indisponible</p>
        <p>
          La session ne permet pas d&apos;acceder a la feuille d&apos;appel pour ce cours. La liste des eleves
          est affichee sans donnees de presence.
        </p>
      </div>
      <table className="at-table">
        <TableHead caption="Liste des eleves" columns={['Eleve', 'Absence', 'Retard']} />
        <tbody>
          {students.map((s) => (
            <tr key={s.id}>
              <th scope="row">
                <EntityLink kind="student" name={s.name} className={course.className} />
              </th>
              <td>-</td>
              <td>-</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
