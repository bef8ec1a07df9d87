// A student's grades across a period, on 20, against the class average: a
// chart for the eye and the same series as a table for everyone.
import { useRef, useState } from 'react';
import { invoke } from '../../shared/bridge';
import type { StudentStatsProps } from '../../shared/dialogsContext';
import { describeError } from '../../shared/errors';
import { frenchOneDecimal } from '../../shared/gradeValues';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { ofAccount } from '../../shared/hooks/useClassSelection';
import { loadPeriods } from '../../shared/screenCache';
import { ClassChip } from '../../shared/widgets/ClassChip';
import { Modal } from '../../shared/widgets/Modal';
import { studentSeries, type SeriesPoint } from './statistics';

/** A failure whose text is already the one to show. */
class StatsMessage extends Error {}

export interface StudentEvolution {
  seriesName: string;
  points: SeriesPoint[];
}

export interface EvolutionRequest {
  studentName: string;
  /** The class name when known, else its id. */
  classKey: string;
  period: string | null;
  serviceName?: string;
}

/** Loads the student's series for one period from the class's services and grades. */
export async function loadEvolution({
  studentName,
  classKey,
  period,
  serviceName,
}: EvolutionRequest): Promise<StudentEvolution> {
  const withPeriod = period ? { period } : {};
  const services = await invoke('data_fetch_services', { class: classKey, ...withPeriod });
  if (services.length === 0) throw new StatsMessage('Aucun service trouvé pour cette classe.');
  const service = services.find((s) => s.name === serviceName) ?? services[0];
  const page = await invoke('data_fetch_grades', { class: classKey, service: service.name, ...withPeriod });
  if (!page.students.some((s) => s.name === studentName)) {
    throw new StatsMessage(`Élève "${studentName}" introuvable dans les notes.`);
  }
  return {
    seriesName: page.service.subject?.name || page.service.name || service.name,
    points: studentSeries(page, studentName),
  };
}

export function evolutionErrorText(error: unknown): string {
  if (error instanceof StatsMessage) return error.message;
  return describeError(error).message || 'Erreur lors du chargement des notes.';
}

const TERM = /^(Trimestre|Semestre) ?\d+$/;
const CHIP_TONES = ['teal', 'violet', 'amber'] as const;

const WIDTH = 560;
const HEIGHT = 220;
const PAD = { left: 32, right: 16, top: 12, bottom: 16 };
const LINES = [20, 15, 10, 5, 0];

const yOf = (value: number) => PAD.top + ((20 - value) / 20) * (HEIGHT - PAD.top - PAD.bottom);
function xOf(index: number, count: number): number {
  const span = WIDTH - PAD.left - PAD.right;
  return count === 1 ? PAD.left + span / 2 : PAD.left + (index / (count - 1)) * span;
}
const pathOf = (values: number[]) =>
  values.map((v, i) => `${i === 0 ? 'M' : 'L'}${xOf(i, values.length)},${yOf(v)}`).join(' ');

function EvolutionChart({ points, withClass }: { points: SeriesPoint[]; withClass: boolean }) {
  const [hover, setHover] = useState<number | null>(null);
  const shown = hover === null ? null : points[hover];
  return (
    <div className="ss-chart">
      <svg viewBox={`0 0 ${WIDTH} ${HEIGHT}`} aria-hidden="true" className="ss-svg">
        {LINES.map((v) => (
          <g key={v}>
            <line x1={PAD.left} x2={WIDTH - PAD.right} y1={yOf(v)} y2={yOf(v)} className="ss-grid" />
            <text x={PAD.left - 6} y={yOf(v) + 4} textAnchor="end" className="ss-axis">
              {v}
            </text>
          </g>
        ))}
        {withClass && (
          <path
            d={pathOf(points.map((p) => p.classAverage))}
            fill="none"
            stroke="#9ca3af"
            strokeWidth={1.5}
            strokeDasharray="4 2"
          />
        )}
        <path d={pathOf(points.map((p) => p.value))} fill="none" stroke="#6366f1" strokeWidth={2} />
        {points.map((p, i) => (
          <g
            key={`${p.label}-${i}`}
            onMouseEnter={() => setHover(i)}
            onMouseLeave={() => setHover(null)}
            onTouchStart={() => setHover(i)}
          >
            {withClass && <circle cx={xOf(i, points.length)} cy={yOf(p.classAverage)} r={3} fill="#9ca3af" />}
            <circle cx={xOf(i, points.length)} cy={yOf(p.value)} r={5} fill="#6366f1" />
            {/* A wider, invisible target for the pointer. */}
            <circle cx={xOf(i, points.length)} cy={yOf(p.value)} r={12} fill="transparent" />
          </g>
        ))}
      </svg>
      {shown && hover !== null && (
        <div
          className="ss-tooltip"
          aria-hidden="true"
          style={{
            left: `${(xOf(hover, points.length) / WIDTH) * 100}%`,
            top: `${(yOf(shown.value) / HEIGHT) * 100}%`,
          }}
        >
          <strong>{shown.label}</strong>
          <span>{shown.raw}</span>
          <span>{shown.date}</span>
          {withClass && <span>Moy. classe : {frenchOneDecimal(shown.classAverage)}/20</span>}
        </div>
      )}
      <ul className="ss-legend" aria-hidden="true">
        <li className="ss-legend-student">Élève</li>
        {withClass && <li className="ss-legend-class">Moy. classe</li>}
      </ul>
    </div>
  );
}

function SeriesTable({
  points,
  withClass,
  caption,
}: {
  points: SeriesPoint[];
  withClass: boolean;
  caption: string;
}) {
  return (
    <details className="ss-data">
      <summary>Voir les notes en tableau</summary>
      <table className="ss-data-table">
        <caption className="visually-hidden">{caption}</caption>
        <thead>
          <tr>
            <th scope="col">Devoir</th>
            <th scope="col">Date</th>
            <th scope="col">Note</th>
            <th scope="col">Sur 20</th>
            {withClass && <th scope="col">Moy. classe (/20)</th>}
          </tr>
        </thead>
        <tbody>
          {points.map((p, i) => (
            <tr key={`${p.label}-${i}`}>
              <th scope="row">{p.label}</th>
              <td>{p.date}</td>
              <td>{p.raw}</td>
              <td>{frenchOneDecimal(p.value)}</td>
              {withClass && <td>{frenchOneDecimal(p.classAverage)}</td>}
            </tr>
          ))}
        </tbody>
      </table>
    </details>
  );
}

export function StudentStatsDialog({
  input,
  token = null,
  activeProfileId,
  onClose,
}: {
  input: StudentStatsProps;
  /** The signed-in account: the period list is the account's. */
  token?: string | null;
  activeProfileId: string | null;
  onClose(): void;
}) {
  const givenPeriod = input.period || null;
  const serviceName = input.serviceName;
  const classKey = input.className || input.classId || '';
  const [chosenPeriod, setChosenPeriod] = useState<string | null>(givenPeriod);
  const [withClass, setWithClass] = useState(false);
  // Results per period while the dialog stays open; closing it drops them.
  const results = useRef(new Map<string, StudentEvolution>());

  // The dialog opens over any screen: the page-wide lists must be this account's first.
  const periods = useScreenData({
    account: activeProfileId,
    args: [token],
    load: () => ofAccount(token, activeProfileId, loadPeriods),
  });
  const period =
    chosenPeriod ?? (periods.data ? (periods.data[0]?.name ?? null) : periods.error ? null : undefined);

  const evolution = useScreenData({
    account: activeProfileId,
    args: [classKey, period, serviceName, input.studentName],
    enabled: period !== undefined,
    load: async () => {
      const key = period ?? '';
      const kept = results.current.get(key);
      if (kept) return kept;
      const loaded = await loadEvolution({
        studentName: input.studentName,
        classKey,
        period: period ?? null,
        serviceName,
      });
      results.current.set(key, loaded);
      return loaded;
    },
  });

  const terms = (periods.data ?? []).filter((p) => TERM.test(p.name));
  const data = evolution.data;

  let body;
  if (evolution.error !== undefined)
    body = <p className="stats-error">{evolutionErrorText(evolution.error)}</p>;
  else if (!data)
    body = (
      <p className="stats-loading" role="status">
        Chargement des notes...
      </p>
    );
  else if (data.points.length === 0) {
    body = <p className="stats-empty">Aucune note numérique pour cet élève sur cette période.</p>;
  } else {
    const count = data.points.length;
    const summary = `${data.seriesName} — ${count}${count === 1 ? ' note' : ' notes'} sur la période`;
    body = (
      <>
        <EvolutionChart points={data.points} withClass={withClass} />
        <p className="ss-summary">{summary}</p>
        <SeriesTable
          points={data.points}
          withClass={withClass}
          caption={`Notes de ${input.studentName}, ${summary}`}
        />
      </>
    );
  }

  return (
    <Modal open onClose={onClose} size="xl" className="stats-dialog">
      <Modal.Header>Évolution des notes</Modal.Header>
      <p className="stats-subtitle">
        {input.studentName} {input.className && <ClassChip name={input.className} size="sm" />}
      </p>
      <Modal.Body>
        <div className="ss-controls">
          {terms.length > 0 && (
            <div className="ss-periods" role="group" aria-label="Période">
              {terms.map((p, i) => (
                <button
                  key={p.name}
                  type="button"
                  className={`ss-period ss-period-${CHIP_TONES[i % CHIP_TONES.length]}${p.name === period ? ' ss-period-on' : ''}`}
                  aria-pressed={p.name === period}
                  onClick={() => setChosenPeriod(p.name)}
                >
                  {p.name}
                </button>
              ))}
            </div>
          )}
          <label className="ss-toggle">
            <input type="checkbox" checked={withClass} onChange={(e) => setWithClass(e.target.checked)} />
            Moy. classe
          </label>
        </div>
        {body}
      </Modal.Body>
    </Modal>
  );
}
