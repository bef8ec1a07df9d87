// One student's report card: per subject the teachers, the averages and the
// comments, then the general comments.
import { Info } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import type { JsonValue } from '../../shared/bridge';
import { bandOf, frenchOneDecimal, gradePosition, type GradeBand } from '../../shared/gradeValues';
import { useDismiss } from '../../shared/hooks/useDismiss';
import { NARROW_SCREEN, useMediaQuery } from '../../shared/hooks/useMediaQuery';
import type { ReportCard, ReportCardSubject } from '../../shared/screenData';
import { EntityLink } from '../../shared/widgets/EntityLink';
import { IconButton } from '../../shared/widgets/IconButton';

const isNumber = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n);
const asText = (value: JsonValue | undefined) =>
  typeof value === 'string' ? value : value == null ? '' : String(value);

/** The student's band against the class, or null when either average is missing. */
export function studentBand(averages: ReportCardSubject['averages']): GradeBand | null {
  const { student, classOverall, min, max } = averages;
  if (!isNumber(student) || !isNumber(classOverall)) return null;
  return bandOf(gradePosition(student, classOverall, isNumber(min) ? min : NaN, isNumber(max) ? max : NaN));
}

export function subjectName(subject: ReportCardSubject['subject'] | string | undefined): string {
  return typeof subject === 'string' ? subject : (subject?.name ?? '');
}

/** The subject's non-blank comments. */
export const commentsOf = (s: ReportCardSubject) =>
  (s.assessments ?? []).filter((a) => asText(a).trim() !== '');

function Comments({ comments, subject }: { comments: string[]; subject: string }) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLSpanElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelId = useId();
  useDismiss(
    rootRef,
    {
      onEscape: () => {
        setOpen(false);
        buttonRef.current?.focus();
      },
      onOutsidePress: () => setOpen(false),
    },
    open,
  );
  useEffect(() => {
    if (!open) return undefined;
    const onScroll = (e: Event) => {
      // Scrolling inside the panel itself (a long comment) keeps it open.
      if (!(e.target instanceof Node) || !rootRef.current?.contains(e.target)) setOpen(false);
    };
    window.addEventListener('scroll', onScroll, true);
    return () => window.removeEventListener('scroll', onScroll, true);
  }, [open]);
  return (
    <span className="rc-comments" ref={rootRef}>
      <IconButton
        ref={buttonRef}
        className="rc-info-button"
        label="Voir l'appréciation"
        title="Appréciation"
        icon={<Info size={16} />}
        aria-expanded={open}
        aria-controls={open ? panelId : undefined}
        onClick={() => setOpen((v) => !v)}
      />
      {open && (
        <div id={panelId} className="rc-comments-panel" role="region" aria-label={`Appréciation, ${subject}`}>
          {comments.map((c, i) => (
            <p key={i}>{c}</p>
          ))}
        </div>
      )}
    </span>
  );
}

function AverageTile({
  value,
  label,
  band,
}: {
  value: number | null;
  label: string;
  band: GradeBand | null;
}) {
  return (
    <span className={`rc-tile${band ? ` rc-tile-${band}` : ''}`}>
      <span className="rc-tile-value">{frenchOneDecimal(value)}</span>
      <span className="rc-tile-label" aria-hidden="true">
        {label}
      </span>
    </span>
  );
}

function Teachers({ teachers }: { teachers: ReportCardSubject['teachers'] }) {
  return (
    <>
      {(teachers ?? []).map((t, i) => (
        <span key={`${t.id}-${i}`}>
          {i > 0 && ', '}
          <EntityLink kind="teacher" name={t.name} id={t.id} />
        </span>
      ))}
    </>
  );
}

export function ReportCardView({ card, student }: { card: ReportCard; student: string }) {
  const narrow = useMediaQuery(NARROW_SCREEN);
  const general = card.overallAssessments ?? [];
  return (
    <>
      <table className="rc-table">
        <caption className="visually-hidden">Bulletin de {student}</caption>
        <thead>
          <tr>
            <th scope="col">Matière</th>
            {!narrow && <th scope="col">Enseignant</th>}
            <th scope="col">Moy. Élève</th>
            <th scope="col">Moy. Classe</th>
          </tr>
        </thead>
        <tbody>
          {card.subjects.map((s, i) => {
            const name = subjectName(s.subject);
            const comments = commentsOf(s);
            return (
              <tr key={`${s.subject?.id ?? name}-${i}`}>
                <th scope="row" className="rc-subject">
                  <span className="rc-subject-name">
                    {name}
                    {comments.length > 0 && <Comments comments={comments} subject={name} />}
                  </span>
                  {/* 0 is how the core writes "no coefficient". */}
                  {isNumber(s.coef) && s.coef !== 0 && s.coef !== 1 && (
                    <span className="rc-coef">Coef. {s.coef}</span>
                  )}
                  {narrow && (
                    <span className="rc-subject-teachers">
                      <Teachers teachers={s.teachers} />
                    </span>
                  )}
                </th>
                {!narrow && (
                  <td>
                    <Teachers teachers={s.teachers} />
                  </td>
                )}
                <td>
                  <AverageTile
                    value={s.averages?.student ?? null}
                    label="Élève"
                    band={studentBand(s.averages)}
                  />
                </td>
                <td>
                  <AverageTile value={s.averages?.classOverall ?? null} label="Classe" band={null} />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {general.length > 0 && (
        <section className="rc-general" aria-labelledby="rc-general-title">
          <h2 id="rc-general-title">Appréciations générales</h2>
          {general.map((g, i) => {
            const heading = asText(g.name);
            const text = asText(g.value).trim();
            return (
              <p key={i} className={`rc-general-box${text ? '' : ' rc-general-empty'}`}>
                <strong>{heading}</strong>
                {text && ` : ${text}`}
              </p>
            );
          })}
        </section>
      )}
    </>
  );
}
