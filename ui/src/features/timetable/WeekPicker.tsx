// The calendar under "Choisir une semaine": a month at a time, the school's
// terms painted in, the chosen week drawn as a band.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { isoDay } from '../../shared/dates';
import { announce } from '../../shared/announcer';
import { useDismiss } from '../../shared/hooks/useDismiss';
import { IconButton } from '../../shared/widgets/IconButton';
import type { PeriodItem } from '../../shared/screenCache';
import {
  activePeriod,
  dayAfterKey,
  MONTH_HEADINGS,
  monthOf,
  monthWeeks,
  periodCorners,
  periodOfDay,
  pickerPeriods,
  shiftMonth,
  type Month,
} from './weekPicker';

const MONTH_TITLE = new Intl.DateTimeFormat('fr-FR', { month: 'long', year: 'numeric', timeZone: 'UTC' });
const DAY_LABEL = new Intl.DateTimeFormat('fr-FR', {
  weekday: 'long',
  day: 'numeric',
  month: 'long',
  year: 'numeric',
  timeZone: 'UTC',
});
const WEEKDAY_NAMES = ['lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi', 'dimanche'];

const utcNoon = (iso: string) => new Date(`${iso}T12:00:00Z`);

interface Props {
  selectedMonday: Date;
  today: Date;
  periods: PeriodItem[];
  onPick(iso: string): void;
  /** `outside` tells a press elsewhere on the page from Escape. */
  onClose(outside: boolean): void;
}

export function WeekPicker({ selectedMonday, today, periods, onPick, onClose }: Props) {
  const selectedIso = isoDay(selectedMonday);
  const todayIso = isoDay(today);
  const [month, setMonth] = useState<Month>(() => monthOf(selectedIso));
  const terms = useMemo(() => pickerPeriods(periods), [periods]);
  const weeks = monthWeeks(month);
  const filled = activePeriod(month, terms);
  const root = useRef<HTMLDivElement>(null);
  const [hoverRow, setHoverRow] = useState<number | null>(null);
  // One day of the grid is in the tab order (the chosen week's Monday at
  // first); the arrow keys move it, so the month is one tab stop, not forty.
  const [focusIso, setFocusIso] = useState(selectedIso);
  const keyMoved = useRef(false);
  const shown = weeks.flat();
  const tabIso = shown.some((d) => d.iso === focusIso)
    ? focusIso
    : (shown.find((d) => d.inMonth)?.iso ?? shown[0].iso);

  useEffect(() => {
    root.current?.querySelector<HTMLButtonElement>(`[data-iso="${selectedIso}"]`)?.focus();
    // Only when the picker opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!keyMoved.current) return;
    keyMoved.current = false;
    root.current?.querySelector<HTMLButtonElement>(`[data-iso="${focusIso}"]`)?.focus();
  }, [focusIso, month]);

  const onGridKey = (e: ReactKeyboardEvent<HTMLTableElement>) => {
    const next = dayAfterKey(tabIso, e.key);
    if (!next) return;
    e.preventDefault();
    keyMoved.current = true;
    setFocusIso(next);
    const target = monthOf(next);
    if (target.year !== month.year || target.month !== month.month) setMonth(target);
  };

  // The month's name and its terms are written out, not only tinted; a change of
  // month is spoken through the announcer (a live region's changed text is not).
  const monthTitle = MONTH_TITLE.format(new Date(Date.UTC(month.year, month.month - 1, 15)));
  const monthTerms = terms.filter((t) =>
    weeks.some((w) => w.some((d) => d.inMonth && periodOfDay(d.iso, terms) === t)),
  );
  const shownTitle = useRef(monthTitle);
  useEffect(() => {
    if (shownTitle.current === monthTitle) return;
    shownTitle.current = monthTitle;
    announce(monthTitle);
  }, [monthTitle]);

  useDismiss(root, { onEscape: () => onClose(false), onOutsidePress: () => onClose(true) });

  const selectedWeek = (iso: string) => {
    const start = selectedIso;
    const end = isoDay(new Date(utcNoon(start).getTime() + 6 * 86400000));
    return iso >= start && iso <= end;
  };

  return (
    <div ref={root} className="tt-picker" role="dialog" aria-label="Choisir une semaine">
      {terms.length > 0 && (
        <div className="tt-picker__periods">
          {terms.map((t, i) => (
            <button
              key={`${i}-${t.name}`}
              type="button"
              className={`tt-picker__period${filled === t ? ' is-filled' : ''}`}
              style={{ borderColor: t.color.strong, ...(filled === t ? { background: t.color.strong } : {}) }}
              aria-label={`${t.short}, ${t.name} : aller au début`}
              onClick={() => setMonth(monthOf(t.startIso))}
            >
              {t.short}
            </button>
          ))}
        </div>
      )}
      <div className="tt-picker__head">
        <IconButton
          className="tt-icon-button"
          label="Mois précédent"
          icon={<ChevronLeft size={18} />}
          onClick={() => setMonth((m) => shiftMonth(m, -1))}
        />
        <div className="tt-picker__heading">
          <h2 className="tt-picker__title">{monthTitle}</h2>
          {monthTerms.length > 0 && (
            <p className="tt-picker__terms">{monthTerms.map((t) => t.name).join(' puis ')}</p>
          )}
        </div>
        <IconButton
          className="tt-icon-button"
          label="Mois suivant"
          icon={<ChevronRight size={18} />}
          onClick={() => setMonth((m) => shiftMonth(m, 1))}
        />
      </div>
      {/* The arrow keys move between the days; Enter or Space chooses one. */}
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions */}
      <table className="tt-picker__grid" onKeyDown={onGridKey}>
        <thead>
          <tr>
            {MONTH_HEADINGS.map((h, i) => (
              <th key={i} scope="col" abbr={WEEKDAY_NAMES[i]}>
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {weeks.map((week, row) => (
            <tr
              key={week[0].iso}
              className={hoverRow === row ? 'is-hovered' : undefined}
              onMouseEnter={() => setHoverRow(row)}
              onMouseLeave={() => setHoverRow(null)}
            >
              {week.map((day, col) => {
                const inSelected = selectedWeek(day.iso);
                const dayTerm = periodOfDay(day.iso, terms);
                const period = inSelected ? null : dayTerm;
                const corners = period ? periodCorners(weeks, row, col, terms) : null;
                const radius = (on: boolean | undefined) => (on ? '0.6rem' : '0');
                const classes = ['tt-picker__day'];
                if (!day.inMonth) classes.push('is-outside');
                if (inSelected) classes.push('is-selected');
                if (inSelected && col === 0) classes.push('is-band-start');
                if (inSelected && col === 6) classes.push('is-band-end');
                if (day.iso === todayIso) classes.push('is-today');
                return (
                  <td
                    key={day.iso}
                    className="tt-picker__cell"
                    style={
                      period
                        ? {
                            background: period.color.light,
                            borderRadius: `${radius(corners?.tl)} ${radius(corners?.tr)} ${radius(corners?.br)} ${radius(corners?.bl)}`,
                          }
                        : undefined
                    }
                  >
                    <button
                      type="button"
                      className={classes.join(' ')}
                      aria-label={
                        DAY_LABEL.format(utcNoon(day.iso)) +
                        (inSelected ? ', semaine affichée' : '') +
                        (dayTerm ? `, ${dayTerm.name}` : '')
                      }
                      aria-current={day.iso === todayIso ? 'date' : undefined}
                      data-selected={day.iso === selectedIso ? 'true' : undefined}
                      data-iso={day.iso}
                      tabIndex={day.iso === tabIso ? 0 : -1}
                      onFocus={() => setFocusIso(day.iso)}
                      onClick={() => onPick(day.iso)}
                    >
                      {day.day}
                    </button>
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
