// "/grades": the gradebook of one class, service and period, read-only.
import { useSearchParams } from 'react-router';
import { useAuth } from '../../app/auth';
import { useStatsModal } from '../../shared/dialogsContext';
import { describeError } from '../../shared/errors';
import { useClassSelection, useQuerySync, useVisitKey } from '../../shared/hooks/useClassSelection';
import type { ClassItem } from '../../shared/screenCache';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { PeriodSelect } from '../../shared/widgets/PeriodSelect';
import { SelectField } from '../../shared/widgets/SelectField';
import { GradeTable } from './GradeTable';
import { useGradebook } from './useGradebook';
import './grades.css';

function ClassOptions({ classes }: { classes: ClassItem[] }) {
  const groups = classes.filter((c) => c.kind === 2);
  const option = (c: ClassItem) => (
    <option key={c.id} value={c.id}>
      {c.name}
    </option>
  );
  if (groups.length === 0) return <>{classes.map(option)}</>;
  return (
    <>
      <optgroup label="Classes">{classes.filter((c) => c.kind === 1).map(option)}</optgroup>
      <optgroup label="Groupes">{groups.map(option)}</optgroup>
    </>
  );
}

export function GradesPage() {
  return <Gradebook key={useVisitKey()} />;
}

function Gradebook() {
  const { token, activeProfileId } = useAuth();
  const [searchParams] = useSearchParams();
  const selection = useClassSelection({ token, activeProfileId });
  const { chosenClass, period } = selection;
  const book = useGradebook({
    activeProfileId,
    classId: chosenClass?.id ?? null,
    period,
    // Read on every render: the address follows the chosen service, so this is it.
    queryService: searchParams.get('service'),
  });
  const stats = useStatsModal();

  useQuerySync(
    { classId: chosenClass?.id, service: book.service, period: period ?? null },
    chosenClass !== null,
  );

  const failure = selection.classesError ?? book.error;
  const error = failure === undefined ? null : describeError(failure);
  const retry = selection.classesError !== undefined ? selection.retryClasses : book.retry;
  const loading = selection.classesLoading || book.servicesLoading || book.gradesLoading;
  const page = book.page;

  let body;
  if (error) body = <ErrorBox message={error.message} details={error.details} onRetry={retry} />;
  else if (loading && !page) body = <LoadingIndicator text="Chargement des notes..." />;
  else if (!page || page.assignments.length === 0 || !chosenClass) {
    body = (
      <p className="gb-empty">
        {chosenClass
          ? 'Aucune note pour cette sélection.'
          : 'Sélectionnez une classe pour afficher les notes.'}
      </p>
    );
  } else {
    body = (
      <GradeTable
        page={page}
        className={chosenClass.name}
        classId={chosenClass.id}
        onStats={(a) =>
          stats.openAssignmentStats({
            assignmentName: a.name,
            assignmentDate: a.date,
            scale: a.scale,
            coefficient: a.coefficient,
            grades: a.grades,
          })
        }
      />
    );
  }

  return (
    <div className="gb-page">
      <h1 className="gb-title">Notes{chosenClass ? ` — ${chosenClass.name}` : ''}</h1>
      <div className="gb-toolbar">
        <SelectField
          label="Classe"
          value={chosenClass?.id ?? ''}
          disabled={selection.classesLoading}
          onChange={selection.chooseClass}
        >
          {!chosenClass && <option value="">Choisir une classe</option>}
          <ClassOptions classes={selection.classes} />
        </SelectField>
        <PeriodSelect selection={selection} />
        {book.services.length >= 2 && (
          <SelectField
            label="Service"
            value={book.service ?? ''}
            disabled={book.servicesLoading}
            onChange={book.chooseService}
          >
            {book.services.map((s) => (
              <option key={s.id} value={s.name}>
                {s.name}
              </option>
            ))}
          </SelectField>
        )}
      </div>
      {body}
    </div>
  );
}
