// "/bulletin": a class's report cards, one student at a time, read-only.
import { Download } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useAuth } from '../../app/auth';
import { announce } from '../../shared/announcer';
import { invoke } from '../../shared/bridge';
import { useClassSelection, useQuerySync, useVisitKey } from '../../shared/hooks/useClassSelection';
import { useSwipe } from '../../shared/hooks/useSwipe';
import { describeError } from '../../shared/errors';
import { useToast } from '../../shared/toast';
import { EntityLink } from '../../shared/widgets/EntityLink';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { PeriodSelect } from '../../shared/widgets/PeriodSelect';
import { SelectField } from '../../shared/widgets/SelectField';
import { ReportCardView } from './ReportCardView';
import { StudentPicker } from './StudentPicker';
import { useReportCard } from './useReportCard';
import './reportCard.css';

const CLASS_KINDS = [1];

/** A file name the teacher's system accepts: no separators or reserved characters. */
export function pdfFileName(student: string, period: string | null | undefined): string {
  const base = ['Bulletin', student, period].filter(Boolean).join(' ');
  const safe = [...base].map((c) => (c < ' ' || '\\/:*?"<>|'.includes(c) ? '_' : c)).join('');
  return `${safe.trim()}.pdf`;
}

export function ReportCardPage() {
  return <ReportCards key={useVisitKey()} />;
}

function ReportCards() {
  const { token, activeProfileId } = useAuth();
  const [searchParams] = useSearchParams();
  const [queryStudent] = useState(() => searchParams.get('student'));
  const selection = useClassSelection({ token, activeProfileId, kinds: CLASS_KINDS });
  const { chosenClass, period } = selection;
  const rc = useReportCard({ activeProfileId, classId: chosenClass?.id ?? null, period, queryStudent });
  const toast = useToast();
  const [saving, setSaving] = useState(false);

  // The arrows keep the focus: say whose report card comes, once it is there.
  const shownFor = rc.reportCard ? rc.student : null;
  useEffect(() => {
    if (shownFor) announce(`Bulletin de ${shownFor}`);
  }, [shownFor]);

  useQuerySync(
    { classId: chosenClass?.id, student: rc.student, period: period ?? null },
    chosenClass !== null,
  );

  const failure = selection.classesError ?? rc.error;
  const error = failure === undefined ? null : describeError(failure);
  const retry = selection.classesError !== undefined ? selection.retryClasses : rc.retry;

  const chooseClass = (id: string) => {
    rc.chooseStudent(null);
    selection.chooseClass(id);
  };

  const swipe = useSwipe((delta) => {
    if (rc.students.length >= 2) rc.step(delta);
  });

  const savePdf = async (url: string, student: string) => {
    setSaving(true);
    try {
      const result = await invoke('file_save_download', { url, fileName: pdfFileName(student, period) });
      if (result.saved)
        toast.showSuccess(`Bulletin enregistré${result.fileName ? ` : ${result.fileName}` : ''}`);
    } catch (e) {
      console.warn('[Bulletin] PDF non enregistré:', e instanceof Error ? e.message : String(e));
      toast.showError(e);
    } finally {
      setSaving(false);
    }
  };

  const card = rc.reportCard;
  const listsLoading = selection.classesLoading || rc.studentsLoading;
  let body;
  if (error) body = <ErrorBox message={error.message} details={error.details} onRetry={retry} />;
  else if (listsLoading && !card) body = <LoadingIndicator text="Chargement du bulletin..." />;
  else if (!rc.student || !chosenClass) {
    body = <p className="rc-empty">Sélectionnez une classe et un élève pour afficher le bulletin.</p>;
  } else {
    body = (
      <div className="rc-card">
        <div className="rc-head">
          <h2 className="rc-student">
            <EntityLink
              kind="student"
              name={rc.student}
              classId={chosenClass.id}
              className={chosenClass.name}
            />
          </h2>
          <p className="rc-class">
            Classe : <EntityLink kind="class" name={chosenClass.name} classId={chosenClass.id} />
          </p>
          {card?.url && (
            <button
              type="button"
              className="button button-secondary rc-pdf"
              disabled={saving}
              onClick={() => void savePdf(card.url, rc.student ?? '')}
            >
              <Download size={16} aria-hidden="true" /> Télécharger le PDF
            </button>
          )}
        </div>
        {rc.reportCardLoading ? (
          <div className="rc-spinner" role="status" aria-label="Chargement du bulletin">
            <span className="spinner" aria-hidden="true" />
          </div>
        ) : (
          card && (
            <div className={rc.direction ? `rc-slide-${rc.direction}` : undefined} key={rc.student}>
              <ReportCardView card={card} student={rc.student} />
            </div>
          )
        )}
      </div>
    );
  }

  return (
    <div className="rc-page" {...swipe}>
      <h1 className="rc-title">Bulletins</h1>
      <div className="rc-toolbar">
        <SelectField
          label="Classe"
          value={chosenClass?.id ?? ''}
          disabled={selection.classesLoading}
          onChange={chooseClass}
        >
          {!chosenClass && <option value="">Choisir une classe</option>}
          {selection.classes.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </SelectField>
        <PeriodSelect selection={selection} />
        {rc.students.length > 0 && (
          <StudentPicker
            students={rc.students}
            student={rc.student}
            disabled={rc.studentsLoading}
            onChoose={rc.chooseStudent}
            onStep={rc.step}
          />
        )}
      </div>
      {body}
    </div>
  );
}
