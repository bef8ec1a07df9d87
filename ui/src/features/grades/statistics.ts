// The figures of the gradebook: class averages, the /20 distribution of an
// assignment, its summary, and a student's series across a period.
import type { JsonValue } from '../../shared/bridge';
import { dayKey, gradeKind, gradeNumber, gradeText, mean } from '../../shared/gradeValues';
import type { GradePage, StudentGrade } from '../../shared/screenData';

/** The numbers among a list of grades, in order. */
export function numericGrades(grades: readonly Pick<StudentGrade, 'value'>[]): number[] {
  return grades.map((g) => gradeNumber(g.value)).filter((n): n is number => n !== null);
}

/** The footer's class average: one decimal with a decimal point, "-" without a number. */
export function classAverageText(grades: readonly Pick<StudentGrade, 'value'>[]): string {
  const a = mean(numericGrades(grades));
  return a === null ? '-' : a.toFixed(1);
}

/** An assignment's scale as a number; 20 when Pronote gave none that reads. */
export function scaleOf(scale: JsonValue | undefined): number {
  const n = gradeNumber(scale ?? null);
  return n === null ? 20 : n;
}

export interface Bucket {
  label: string;
  /** Lowest /20 value that falls in it. */
  from: number;
  color: string;
}

/** From the top: a value goes in the first bucket whose floor it reaches. */
export const BUCKETS: readonly Bucket[] = [
  { label: '16-20', from: 16, color: '#059669' },
  { label: '12-16', from: 12, color: '#22c55e' },
  { label: '10-12', from: 10, color: '#84cc16' },
  { label: '8-10', from: 8, color: '#eab308' },
  { label: '4-8', from: 4, color: '#f97316' },
  { label: '0-4', from: -Infinity, color: '#ef4444' },
];

/** The bucket label of a value on a scale; a scale that is not positive leaves the value as it is. */
export function bucketOf(value: number, scale: number): string {
  const on20 = value * (scale > 0 ? 20 / scale : 1);
  return (BUCKETS.find((b) => on20 >= b.from) ?? BUCKETS[BUCKETS.length - 1]).label;
}

export interface AssignmentFigures {
  count: number;
  mean: number;
  median: number;
  standardDeviation: number;
  min: number;
  max: number;
}

/** Summary figures of a list of numbers; null for an empty list. */
export function figuresOf(values: readonly number[]): AssignmentFigures | null {
  const a = mean(values);
  if (a === null) return null;
  const sorted = [...values].sort((x, y) => x - y);
  const mid = Math.floor(sorted.length / 2);
  const median = sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  const variance = values.reduce((sum, v) => sum + (v - a) ** 2, 0) / values.length;
  return {
    count: values.length,
    mean: a,
    median,
    standardDeviation: Math.sqrt(variance),
    min: sorted[0],
    max: sorted[sorted.length - 1],
  };
}

export interface KindCounts {
  graded: number;
  absent: number;
  notReturned: number;
  notGraded: number;
}

export function kindCounts(grades: readonly Pick<StudentGrade, 'value'>[]): KindCounts {
  const counts: KindCounts = { graded: 0, absent: 0, notReturned: 0, notGraded: 0 };
  for (const g of grades) {
    const kind = gradeKind(g.value);
    if (kind) counts[kind] += 1;
  }
  return counts;
}

export interface BucketEntry {
  label: string;
  color: string;
  grades: StudentGrade[];
}

/** The grades of an assignment spread over the six /20 buckets, highest bucket first. */
export function distribution(grades: readonly StudentGrade[], scale: number): BucketEntry[] {
  const entries = BUCKETS.map((b) => ({ label: b.label, color: b.color, grades: [] as StudentGrade[] }));
  for (const g of grades) {
    const n = gradeNumber(g.value);
    if (n === null) continue;
    const label = bucketOf(n, scale);
    entries.find((e) => e.label === label)?.grades.push(g);
  }
  return entries;
}

const round2 = (n: number) => Math.round(n * 100) / 100;

export interface SeriesPoint {
  label: string;
  /** The grade on 20, two decimals. */
  value: number;
  /** The class average on 20, two decimals. */
  classAverage: number;
  /** The grade as written, with its scale ("14,5/20"). */
  raw: string;
  date: string;
}

/** A student's numeric grades of a page on 20, against the class average, in date order. */
export function studentSeries(page: GradePage, studentName: string): SeriesPoint[] {
  const points: SeriesPoint[] = [];
  for (const assignment of page.assignments) {
    const own = assignment.grades.find((g) => g.studentName === studentName);
    const g = own ? gradeNumber(own.value) : null;
    if (own === undefined || g === null) continue;
    // A scale of 0 would put every point at infinity: read it as /20.
    const s = scaleOf(assignment.scale) > 0 ? scaleOf(assignment.scale) : 20;
    const all = mean(numericGrades(assignment.grades)) ?? g;
    points.push({
      label: assignment.name,
      value: round2((g / s) * 20),
      classAverage: round2((all / s) * 20),
      raw: `${gradeText(own.value)}/${gradeText(assignment.scale) || '20'}`,
      date: assignment.date,
    });
  }
  return points.sort((x, y) => dayKey(x.date).localeCompare(dayKey(y.date)));
}
