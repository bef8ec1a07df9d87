// Date helpers shared by the screens. Pronote's times are the school's wall
// clock, which the data service writes in Paris time; every helper here reads
// and writes in Europe/Paris with explicit French locales (the web view's
// navigator.language is "C"), so the program shows the same hours whatever the
// machine's own zone.

export const PARIS = 'Europe/Paris';
export const LOCALE = 'fr-FR';

const partsFormatter = new Intl.DateTimeFormat('en-US', {
  timeZone: PARIS,
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
  weekday: 'short',
});

export interface ParisParts {
  year: number;
  month: number; // 1-12
  day: number;
  hour: number;
  minute: number;
  second: number;
  weekday: number; // 0 = Sunday
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export function parisParts(date: Date): ParisParts {
  const out: Record<string, string> = {};
  for (const p of partsFormatter.formatToParts(date)) out[p.type] = p.value;
  return {
    year: Number(out.year),
    month: Number(out.month),
    day: Number(out.day),
    hour: Number(out.hour),
    minute: Number(out.minute),
    second: Number(out.second),
    weekday: WEEKDAYS.indexOf(out.weekday),
  };
}

/** The instant at which Paris clocks show the given wall-clock time. */
export function parisDate(year: number, month: number, day: number, hour = 0, minute = 0): Date {
  const wanted = Date.UTC(year, month - 1, day, hour, minute);
  const offsetAt = (t: number) => {
    const p = parisParts(new Date(t));
    return Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - t;
  };
  let t = wanted - offsetAt(wanted);
  // Around a change of offset the first guess can be one hour off.
  const second = wanted - offsetAt(t);
  if (second !== t) t = second;
  return new Date(t);
}

const COURSE_DATE = /^(\d{2})\/(\d{2})\/(\d{4})\s+(\d{2}):(\d{2})$/;

/** Reads "dd/mm/yyyy hh:mm" as Paris wall-clock time; any other text goes to the platform parser. */
export function parseCourseDate(text: string): Date {
  const m = COURSE_DATE.exec(text.trim());
  if (m) return parisDate(Number(m[3]), Number(m[2]), Number(m[1]), Number(m[4]), Number(m[5]));
  return new Date(text);
}

/** Monday 00:00 of the week holding the date (a Sunday belongs to the week before). */
export function mondayOf(date: Date): Date {
  const p = parisParts(date);
  const back = (p.weekday + 6) % 7;
  const noon = new Date(Date.UTC(p.year, p.month - 1, p.day - back, 12));
  return parisDate(noon.getUTCFullYear(), noon.getUTCMonth() + 1, noon.getUTCDate());
}

/** Adds whole calendar days in Paris time (days are 23 or 25 hours at the clock changes). */
export function addDays(date: Date, days: number): Date {
  const p = parisParts(date);
  const noon = new Date(Date.UTC(p.year, p.month - 1, p.day + days, 12));
  return parisDate(noon.getUTCFullYear(), noon.getUTCMonth() + 1, noon.getUTCDate(), p.hour, p.minute);
}

const pad = (n: number) => String(n).padStart(2, '0');

export function isoDay(date: Date): string {
  const p = parisParts(date);
  return `${p.year}-${pad(p.month)}-${pad(p.day)}`;
}

const shortDayFormatter = new Intl.DateTimeFormat(LOCALE, {
  timeZone: PARIS,
  day: 'numeric',
  month: 'short',
});
const longDayFormatter = new Intl.DateTimeFormat(LOCALE, {
  timeZone: PARIS,
  weekday: 'long',
  day: 'numeric',
  month: 'long',
});
const clockFormatter = new Intl.DateTimeFormat(LOCALE, {
  timeZone: PARIS,
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});

export function shortDay(date: Date): string {
  return shortDayFormatter.format(date);
}

export function clockTime(value: string | Date): string {
  const date = typeof value === 'string' ? parseCourseDate(value) : value;
  if (Number.isNaN(date.getTime())) return '';
  return clockFormatter.format(date);
}

export function longDay(date: Date): string {
  const text = longDayFormatter.format(date);
  return text.charAt(0).toUpperCase() + text.slice(1);
}
