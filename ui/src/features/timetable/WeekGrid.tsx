// The week itself: a time grid on wide screens, a column of day cards on
// narrow ones. Saturday and Sunday are never shown.
import { isoDay, shortDay } from '../../shared/dates';
import { CourseBlock } from './CourseBlock';
import {
  groupsText,
  roomsText,
  subjectName,
  teachersText,
  timesText,
  type Course,
} from '../../shared/course';
import { HOURS, hourLabel, nowLine, weekDays, DAY_START_MIN, DAY_SPAN_MIN } from './weekGrid';

interface Props {
  monday: Date;
  courses: Course[];
  now: Date;
  onOpen(course: Course, x: number, y: number, trigger: HTMLElement): void;
}

export function WeekGrid({ monday, courses, now, showNow, onOpen }: Props & { showNow: boolean }) {
  const days = weekDays(monday, courses);
  const todayIso = isoDay(now);
  const line = showNow ? nowLine(now) : null;
  return (
    <div className="tt-grid">
      <div className="tt-hours" aria-hidden="true">
        {HOURS.map((h) => (
          <span
            key={h}
            className="tt-hour"
            style={{ top: `${((h * 60 - DAY_START_MIN) / DAY_SPAN_MIN) * 100}%` }}
          >
            {hourLabel(h)}
          </span>
        ))}
      </div>
      {days.map((day) => {
        const today = day.iso === todayIso;
        return (
          <section
            key={day.iso}
            className={`tt-day${today ? ' is-today' : ''}`}
            aria-labelledby={`tt-day-${day.iso}`}
          >
            <h2 id={`tt-day-${day.iso}`} className="tt-day__head">
              <span>{day.name}</span> <span className="tt-day__date">{shortDay(day.date)}</span>
              {today && <span className="visually-hidden">, aujourd'hui</span>}
            </h2>
            <div className="tt-day__column">
              {HOURS.map((h) => (
                <span
                  key={h}
                  className="tt-line"
                  aria-hidden="true"
                  style={{ top: `${((h * 60 - DAY_START_MIN) / DAY_SPAN_MIN) * 100}%` }}
                />
              ))}
              {day.courses.length === 0 && <p className="visually-hidden">Aucun cours</p>}
              {day.courses.map((c) => (
                <CourseBlock key={`${c.id}-${c.startDate}`} course={c} now={now} onOpen={onOpen} />
              ))}
              {today && line !== null && (
                <span className="tt-now" aria-hidden="true" style={{ top: `${line * 100}%` }} />
              )}
            </div>
          </section>
        );
      })}
    </div>
  );
}

export function WeekList({ monday, courses, now, onOpen }: Props) {
  const days = weekDays(monday, courses);
  const todayIso = isoDay(now);
  return (
    <div className="tt-list">
      {days.map((day) => (
        <section key={day.iso} className="tt-list__day" aria-labelledby={`tt-list-${day.iso}`}>
          <h2 id={`tt-list-${day.iso}`} className="tt-list__head">
            {day.short} {shortDay(day.date)}
            {day.iso === todayIso && (
              <>
                {' '}
                <span className="tt-badge">Aujourd'hui</span>
              </>
            )}
          </h2>
          {day.courses.length === 0 ? (
            <p className="tt-list__empty">Aucun cours</p>
          ) : (
            <ul className="tt-list__courses">
              {day.courses.map((c) => (
                <li key={`${c.id}-${c.startDate}`}>
                  <button
                    type="button"
                    className={`tt-list__course${c.canceled ? ' is-canceled' : ''}`}
                    onClick={(e) => {
                      const r = e.currentTarget.getBoundingClientRect();
                      onOpen(
                        c,
                        e.detail === 0 ? r.left + r.width / 2 : e.clientX,
                        e.detail === 0 ? r.bottom : e.clientY,
                        e.currentTarget,
                      );
                    }}
                  >
                    {/* The spaces keep the lines apart as words in the button's name. */}
                    <span className="tt-list__subject">{subjectName(c) || 'Cours'}</span>{' '}
                    <span>{timesText(c)}</span> {groupsText(c) && <span>{groupsText(c)}</span>}{' '}
                    {roomsText(c) && <span>{roomsText(c)}</span>}{' '}
                    {teachersText(c) && <span>{teachersText(c)}</span>}{' '}
                    {c.status && <span className="tt-list__status">{c.status}</span>}
                    {/* The strike-through is not spoken. */}
                    {c.canceled && !c.status && <span className="visually-hidden">annulé</span>}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}
