// Reading grades as Pronote writes them ("14,5", "Abs", "|1" …) and placing a
// value among others for its colour. Used by the gradebook, its statistics and
// the report card.
import type { JsonValue } from './bridge';

/** Words that stand for "no number" however they are written. */
const NO_NUMBER_WORDS = new Set(['abs', 'absent', 'n.rdu', 'non rendu', 'n.not', 'non noté']);

export type GradeKind = 'absent' | 'notReturned' | 'notGraded' | 'graded';

const SPECIAL: Record<string, Exclude<GradeKind, 'graded'>> = {
  Abs: 'absent',
  Absent: 'absent',
  '|1': 'absent',
  'N.Rdu': 'notReturned',
  'Non rendu': 'notReturned',
  '|3': 'notReturned',
  'N.Not': 'notGraded',
  'Non noté': 'notGraded',
  '|5': 'notGraded',
};

/** A grade value as text: Pronote sends texts, but a number is read as written. */
export function gradeText(value: JsonValue | undefined): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** The number a grade stands for, or null (empty, "-", a "|" code, a word, anything unreadable). */
export function gradeNumber(value: JsonValue | undefined): number | null {
  const text = gradeText(value).trim();
  if (text === '' || text === '-' || text.startsWith('|')) return null;
  if (NO_NUMBER_WORDS.has(text.toLowerCase())) return null;
  const normal = text.replace(',', '.');
  // A whole text that is a decimal number: "12abc" or "1e3" are not grades.
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(normal)) return null;
  return Number(normal);
}

/** The special grade a value is, "graded" for a plain number, null for anything else. */
export function gradeKind(value: JsonValue | undefined): GradeKind | null {
  const text = gradeText(value);
  const special = SPECIAL[text];
  if (special) return special;
  return gradeNumber(text) === null ? null : 'graded';
}

export function mean(values: readonly number[]): number | null {
  if (values.length === 0) return null;
  return values.reduce((sum, v) => sum + v, 0) / values.length;
}

/**
 * Where a value sits among others, from 0 (the lowest) to 1 (the highest), the
 * mean at 0.5. When the spread says nothing (all equal, or the mean at an end)
 * the distance from the mean counts instead, three points per sixth.
 */
export function gradePosition(value: number, a: number, lo: number, hi: number): number {
  let position: number;
  if (hi > lo && a > lo && hi > a) {
    position = value <= a ? (0.5 * (value - lo)) / (a - lo) : 0.5 + (0.5 * (value - a)) / (hi - a);
  } else {
    position = 0.5 + (value - a) / 6;
  }
  return Math.min(1, Math.max(0, position));
}

export type GradeBand = 'high' | 'middle' | 'low';

export function bandOf(position: number): GradeBand {
  if (position >= 2 / 3) return 'high';
  if (position >= 1 / 3) return 'middle';
  return 'low';
}

/** The band of a grade among an assignment's numeric grades; null keeps the plain text colour. */
export function gradeColor(value: JsonValue | undefined, others: readonly number[]): GradeBand | null {
  const v = gradeNumber(value ?? null);
  const a = mean(others);
  if (v === null || a === null) return null;
  return bandOf(gradePosition(v, a, Math.min(...others), Math.max(...others)));
}

/** One decimal with a decimal comma ("12,8"); "-" when there is no number. */
export function frenchOneDecimal(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '-';
  return value.toFixed(1).replace('.', ',');
}

/** Sort key of a "dd/mm/yyyy" date ("yyyymmdd"), so dates sort as texts. */
export function dayKey(date: string): string {
  const m = /^(\d{2})\/(\d{2})\/(\d{4})/.exec(date.trim());
  return m ? `${m[3]}${m[2]}${m[1]}` : date;
}

const collator = new Intl.Collator('fr', { sensitivity: 'base' });
/** Names sorted as a French reader expects (accents after their letter, case ignored). */
export const frenchCompare = (a: string, b: string): number => collator.compare(a, b);
