// The statistics of one assignment: summary figures, the /20 distribution as
// bars (each opens the list of its students) and the same figures as a table.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import type { AssignmentStatsProps } from '../../shared/dialogsContext';
import { frenchCompare, frenchOneDecimal, gradeNumber, gradeText } from '../../shared/gradeValues';
import { Modal } from '../../shared/widgets/Modal';
import { distribution, figuresOf, kindCounts, scaleOf, type BucketEntry } from './statistics';

export type AssignmentStatsInput = AssignmentStatsProps;

const BAR_MAX_PX = 72;
const LIST_GAP_PX = 20;
const WINDOW_MARGIN_PX = 8;

const plural = (n: number) => (n === 1 ? ' élève' : ' élèves');

function barHeight(count: number, largest: number): number {
  if (count === 0) return 2;
  return Math.max(4, (count / largest) * BAR_MAX_PX);
}

function meanTone(mean: number, scale: number): string {
  const ratio = mean / scale;
  if (ratio >= 0.6) return 'high';
  if (ratio >= 0.4) return 'middle';
  return 'low';
}

/** The students of one bar, over it (or under it when the window has no room above). */
function BarStudents({
  id,
  bucket,
  anchor,
  onClose,
}: {
  id: string;
  bucket: BucketEntry;
  anchor: HTMLElement;
  onClose(): void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const bar = anchor.getBoundingClientRect();
    const { width, height } = box.getBoundingClientRect();
    const centred = bar.left + bar.width / 2 - width / 2;
    const left = Math.min(Math.max(WINDOW_MARGIN_PX, centred), window.innerWidth - width - WINDOW_MARGIN_PX);
    const above = bar.top - LIST_GAP_PX - height;
    setPlace({ left, top: above >= WINDOW_MARGIN_PX ? above : bar.bottom + LIST_GAP_PX });
  }, [anchor]);

  useEffect(() => {
    // Escape closes the list alone, before the dialog's own handler sees it;
    // a press outside closes it unless it lands on its bar (which toggles it).
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      anchor.focus();
      onClose();
    };
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!ref.current?.contains(target) && !anchor.contains(target)) onClose();
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onDown);
    };
  }, [anchor, onClose]);

  const students = [...bucket.grades].sort((a, b) =>
    frenchCompare(a.studentName || a.studentId, b.studentName || b.studentId),
  );
  const heading = `${bucket.label}/20 — ${students.length}${plural(students.length)}`;
  return (
    <div
      ref={ref}
      id={id}
      className="as-bar-students"
      role="region"
      aria-label={heading}
      style={place ? { left: place.left, top: place.top } : { visibility: 'hidden' }}
    >
      <p className="as-bar-students-title">{heading}</p>
      <ul>
        {students.map((g) => (
          <li key={g.studentId}>
            <span>{g.studentName || g.studentId}</span>
            <span className="as-bar-students-grade">{gradeText(g.value)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function Distribution({ buckets }: { buckets: BucketEntry[] }) {
  const [open, setOpen] = useState<{ label: string; anchor: HTMLElement } | null>(null);
  const listId = useId();
  const largest = Math.max(1, ...buckets.map((b) => b.grades.length));
  const chosen = open ? buckets.find((b) => b.label === open.label) : undefined;
  // Shown from the lowest bucket to the highest, left to right.
  const ordered = [...buckets].reverse();
  return (
    <div className="as-chart">
      <div className="as-bars">
        {ordered.map((b) => {
          const n = b.grades.length;
          const bar = (
            <span
              className={`as-bar${n === 0 ? ' as-bar-empty' : ''}`}
              style={{ height: barHeight(n, largest), background: b.color }}
            />
          );
          return (
            <div key={b.label} className="as-bar-column">
              <span className="as-bar-count" aria-hidden="true">
                {n > 0 ? n : ''}
              </span>
              {n > 0 ? (
                <button
                  type="button"
                  className="as-bar-button"
                  aria-label={`${b.label}/20 : ${n}${plural(n)}`}
                  aria-expanded={open?.label === b.label}
                  aria-controls={open?.label === b.label ? listId : undefined}
                  onClick={(e) => {
                    const anchor = e.currentTarget;
                    setOpen((o) => (o?.label === b.label ? null : { label: b.label, anchor }));
                  }}
                >
                  {bar}
                </button>
              ) : (
                <span className="as-bar-button" aria-hidden="true">
                  {bar}
                </span>
              )}
              <span className="as-bar-label" aria-hidden={n > 0}>
                {b.label}
              </span>
            </div>
          );
        })}
      </div>
      {open && chosen && (
        <BarStudents id={listId} bucket={chosen} anchor={open.anchor} onClose={() => setOpen(null)} />
      )}
      <details className="as-data">
        <summary>Voir la répartition en tableau</summary>
        <table className="as-data-table">
          <caption className="visually-hidden">Répartition des notes sur 20</caption>
          <thead>
            <tr>
              <th scope="col">Tranche (/20)</th>
              <th scope="col">Élèves</th>
            </tr>
          </thead>
          <tbody>
            {ordered.map((b) => (
              <tr key={b.label}>
                <th scope="row">{b.label}</th>
                <td>{b.grades.length}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </details>
    </div>
  );
}

export function AssignmentStatsBody({ input }: { input: AssignmentStatsInput }) {
  const scale = scaleOf(input.scale);
  const numbers = input.grades.map((g) => gradeNumber(g.value)).filter((n): n is number => n !== null);
  const figures = figuresOf(numbers);
  if (!figures) return <p className="stats-empty">Aucune note numérique pour ce devoir.</p>;
  const counts = kindCounts(input.grades);
  const scaleLabel = gradeText(input.scale);
  return (
    <div className="as-body">
      <ul className="as-badges" aria-label="Effectifs">
        <li className="as-badge">{counts.graded} notés</li>
        {counts.absent > 0 && <li className="as-badge as-badge-abs">{counts.absent} abs.</li>}
        {counts.notReturned > 0 && <li className="as-badge">{counts.notReturned} n.rdu</li>}
        {counts.notGraded > 0 && <li className="as-badge as-badge-nnot">{counts.notGraded} n.not</li>}
      </ul>
      <Distribution buckets={distribution(input.grades, scale)} />
      <dl className="as-summary">
        <div className={`as-mean as-mean-${meanTone(figures.mean, scale)}`}>
          <dt>Moyenne</dt>
          <dd>
            {frenchOneDecimal(figures.mean)}/{scaleLabel}
          </dd>
        </div>
        <div className="as-tile">
          <dt>Min</dt>
          <dd>{frenchOneDecimal(figures.min)}</dd>
        </div>
        <div className="as-tile">
          <dt>Max</dt>
          <dd>{frenchOneDecimal(figures.max)}</dd>
        </div>
        <div className="as-tile">
          <dt>Médiane</dt>
          <dd>{frenchOneDecimal(figures.median)}</dd>
        </div>
        <div className="as-tile">
          <dt>Écart-type</dt>
          <dd>{figures.standardDeviation.toFixed(2)}</dd>
        </div>
      </dl>
    </div>
  );
}

export function AssignmentStatsDialog({ input, onClose }: { input: AssignmentStatsInput; onClose(): void }) {
  return (
    <Modal open onClose={onClose} size="xl" className="stats-dialog">
      <Modal.Header>Statistiques</Modal.Header>
      <p className="stats-subtitle">
        {input.assignmentName} — {input.assignmentDate} — /{gradeText(input.scale)} (×
        {gradeText(input.coefficient)})
      </p>
      <Modal.Body>
        <AssignmentStatsBody input={input} />
      </Modal.Body>
    </Modal>
  );
}
