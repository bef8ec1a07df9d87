// The calendar of the week picker: a month grid starting on Monday, with the
// school's terms painted underneath so a teacher can jump to "the start of T2".
import { isoDay, parisDate, parseCourseDate } from '../../shared/dates';
import type { PeriodItem } from '../../shared/screenCache';

// The strong tones carry the white label of the filled term button: each keeps
// at least 4.5:1 against white.
export const PERIOD_COLORS = [
  { name: 'teal', light: '#ccfbf1', strong: '#0f766e' },
  { name: 'violet', light: '#ede9fe', strong: '#7c3aed' },
  { name: 'amber', light: '#fef3c7', strong: '#b45309' },
] as const;

export const MONTH_HEADINGS = ['L', 'M', 'M', 'J', 'V', 'S', 'D'] as const;

export interface PickerPeriod {
  name: string;
  short: string;
  startIso: string;
  endIso: string;
  color: (typeof PERIOD_COLORS)[number];
}

const TERM = /^(trimestre|semestre)\s*(\d+)/i;

function dayOfPeriodDate(text: string): string | null {
  if (!text) return null;
  const d = parseCourseDate(text);
  return Number.isNaN(d.getTime()) ? null : isoDay(d);
}

/** The terms and semesters among the periods, each with its button label and colour. */
export function pickerPeriods(periods: PeriodItem[]): PickerPeriod[] {
  const out: PickerPeriod[] = [];
  for (const p of periods) {
    const m = TERM.exec(p.name.trim());
    const startIso = dayOfPeriodDate(p.start);
    const endIso = dayOfPeriodDate(p.end);
    if (!m || !startIso || !endIso) continue;
    out.push({
      name: p.name,
      short: `${m[1].charAt(0).toUpperCase()}${m[2]}`,
      startIso,
      endIso,
      color: PERIOD_COLORS[out.length % PERIOD_COLORS.length],
    });
  }
  return out;
}

export interface Month {
  year: number;
  month: number; // 1-12
}

export const monthOf = (iso: string): Month => ({
  year: Number(iso.slice(0, 4)),
  month: Number(iso.slice(5, 7)),
});

export function shiftMonth(m: Month, delta: number): Month {
  const index = m.year * 12 + (m.month - 1) + delta;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

const isoOfUtc = (d: Date): string => d.toISOString().slice(0, 10);

export interface PickerDay {
  iso: string;
  day: number;
  inMonth: boolean;
}

/** Whole weeks, Monday first, covering the month. */
export function monthWeeks(m: Month): PickerDay[][] {
  const first = new Date(Date.UTC(m.year, m.month - 1, 1, 12));
  const back = (first.getUTCDay() + 6) % 7;
  const cursor = new Date(first.getTime() - back * 86400000);
  const weeks: PickerDay[][] = [];
  do {
    const week: PickerDay[] = [];
    for (let i = 0; i < 7; i += 1) {
      week.push({
        iso: isoOfUtc(cursor),
        day: cursor.getUTCDate(),
        inMonth: cursor.getUTCMonth() === m.month - 1,
      });
      cursor.setUTCDate(cursor.getUTCDate() + 1);
    }
    weeks.push(week);
  } while (cursor.getUTCMonth() === m.month - 1);
  return weeks;
}

export const periodOfDay = (iso: string, periods: PickerPeriod[]): PickerPeriod | null =>
  periods.find((p) => p.startIso <= iso && iso <= p.endIso) ?? null;

/** The period drawn filled: the last one that overlaps the shown month. */
export function activePeriod(m: Month, periods: PickerPeriod[]): PickerPeriod | null {
  const first = `${m.year}-${String(m.month).padStart(2, '0')}-01`;
  const last = isoOfUtc(new Date(Date.UTC(m.year, m.month, 0, 12)));
  let found: PickerPeriod | null = null;
  for (const p of periods) if (p.startIso <= last && p.endIso >= first) found = p;
  return found;
}

export interface Corners {
  tl: boolean;
  tr: boolean;
  bl: boolean;
  br: boolean;
}

/**
 * Which corners of a period-coloured day are rounded: a corner is outer when
 * neither the day beside it nor the day above or below it belongs to the same
 * period.
 */
export function periodCorners(
  weeks: PickerDay[][],
  row: number,
  col: number,
  periods: PickerPeriod[],
): Corners {
  const own = periodOfDay(weeks[row][col].iso, periods);
  const same = (r: number, c: number): boolean => {
    const day = weeks[r]?.[c];
    return !!day && !!own && periodOfDay(day.iso, periods) === own;
  };
  const left = same(row, col - 1);
  const right = same(row, col + 1);
  const up = same(row - 1, col);
  const down = same(row + 1, col);
  return { tl: !left && !up, tr: !right && !up, bl: !left && !down, br: !right && !down };
}

const utcNoon = (iso: string): Date => new Date(`${iso}T12:00:00Z`);

function addIsoDays(iso: string, days: number): string {
  const d = utcNoon(iso);
  d.setUTCDate(d.getUTCDate() + days);
  return isoOfUtc(d);
}

/**
 * The day a key moves to in the month grid, or null for any other key:
 * arrows by a day or a week, Home and End to the week's ends, Page Up and
 * Page Down to the same day of the month before or after (the last day when
 * that month is shorter).
 */
export function dayAfterKey(iso: string, key: string): string | null {
  const weekday = (utcNoon(iso).getUTCDay() + 6) % 7;
  switch (key) {
    case 'ArrowLeft':
      return addIsoDays(iso, -1);
    case 'ArrowRight':
      return addIsoDays(iso, 1);
    case 'ArrowUp':
      return addIsoDays(iso, -7);
    case 'ArrowDown':
      return addIsoDays(iso, 7);
    case 'Home':
      return addIsoDays(iso, -weekday);
    case 'End':
      return addIsoDays(iso, 6 - weekday);
    case 'PageUp':
    case 'PageDown': {
      const target = shiftMonth(monthOf(iso), key === 'PageUp' ? -1 : 1);
      const length = new Date(Date.UTC(target.year, target.month, 0, 12)).getUTCDate();
      const day = Math.min(Number(iso.slice(8, 10)), length);
      return isoOfUtc(new Date(Date.UTC(target.year, target.month - 1, day, 12)));
    }
    default:
      return null;
  }
}

/** The Monday (Paris midnight) of the week holding a calendar day. */
export function mondayOfIso(iso: string): Date {
  const d = utcNoon(iso);
  d.setUTCDate(d.getUTCDate() - ((d.getUTCDay() + 6) % 7));
  return parisDate(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}
