// "/appel": the roll call. The day's courses, the chosen course's sheet, and
// the changes the teacher sends back to Pronote.
import { useRef, useState } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import { Check, ChevronLeft, ChevronRight, Clock } from 'lucide-react';
import { invoke } from '../../shared/bridge';
import { coursesOf, type Course } from '../../shared/course';
import { clockTime, isoDay, LOCALE, mondayOf, PARIS } from '../../shared/dates';
import { useSwipe } from '../../shared/hooks/useSwipe';
import { NARROW_SCREEN, useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { describeError } from '../../shared/errors';
import { useLeaveGuard } from '../../shared/hooks/useLeaveGuard';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { ClassChip } from '../../shared/widgets/ClassChip';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { IconButton } from '../../shared/widgets/IconButton';
import { useAuth } from '../../app/auth';
import { courseTimes, dayCourses, neighbourDays, pickCourse, type DayCourse } from './attendance';
import { SheetView } from './SheetView';
import { useRollCall } from './useRollCall';
import './attendance.css';

const DAY = /^\d{4}-\d{2}-\d{2}$/;

function validDay(text: string | null): string | null {
  if (!text || !DAY.test(text)) return null;
  const [y, m, d] = text.split('-').map(Number);
  const date = new Date(Date.UTC(y, m - 1, d));
  return date.getUTCMonth() === m - 1 && date.getUTCDate() === d ? text : null;
}

const dayTitleFormatter = new Intl.DateTimeFormat(LOCALE, {
  timeZone: PARIS,
  weekday: 'long',
  day: 'numeric',
  month: 'long',
});

function dayTitle(day: string): string {
  const [y, m, d] = day.split('-').map(Number);
  const text = dayTitleFormatter.format(new Date(Date.UTC(y, m - 1, d, 12)));
  return text.charAt(0).toUpperCase() + text.slice(1);
}

const noonOf = (day: string) => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d, 12));
};

export function AttendancePage({ clock = () => new Date() }: { clock?: () => Date }) {
  const [now] = useState(clock);
  const today = isoDay(now);
  const [query] = useSearchParams();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { activeProfileId: account, reconnectProfile } = useAuth();

  const [day, setDay] = useState(() => validDay(query.get('date')) ?? today);
  // The link's course is chosen on the first load only; later loads take the first course.
  const [wanted, setWanted] = useState<{
    subject: string | null;
    className: string | null;
    time: string | null;
  } | null>(() =>
    query.has('subject') || query.has('class') || query.has('time')
      ? { subject: query.get('subject'), className: query.get('class'), time: query.get('time') }
      : null,
  );
  const weeks = useRef(new Map<string, Course[]>());
  const [selected, setSelected] = useState<{ day: string; id: string | null } | null>(null);

  const week = useScreenData({
    account,
    args: [isoDay(mondayOf(noonOf(day)))],
    load: async () => {
      const monday = isoDay(mondayOf(noonOf(day)));
      const kept = weeks.current.get(monday);
      if (kept) return kept;
      const courses = coursesOf(await invoke('data_fetch_timetable', { date: day }));
      weeks.current.set(monday, courses);
      return courses;
    },
  });
  const [loadedOnce, setLoadedOnce] = useState(false);
  if (!loadedOnce && week.data) setLoadedOnce(true);

  const courses = week.data ? dayCourses(week.data, day, now) : [];
  let course: DayCourse | undefined;
  if (selected?.day === day) course = courses.find((c) => c.id === selected.id);
  else if (week.data) {
    course = wanted ? pickCourse(courses, wanted) : courses[0];
    setWanted(null);
    setSelected({ day, id: course?.id ?? null });
  }

  const reconnect = async () => {
    if (!account) throw new Error('Aucun compte actif');
    await reconnectProfile(account);
  };
  const rollCall = useRollCall(course, account, reconnect);
  const leaveGuard = useLeaveGuard(rollCall.changes.size > 0, pathname, (to) => navigate(to));

  const { previous, next } = week.data ? neighbourDays(week.data, day, today) : {};
  const moveTo = (target: string) => {
    setDay(target);
    setSelected(null);
  };

  if (!loadedOnce && week.loading) return <LoadingIndicator text="Chargement des cours..." />;

  const error = week.error === undefined ? null : describeError(week.error);
  return (
    <div className="at-page">
      <div className="at-toolbar">
        <IconButton
          className="at-icon-button"
          label="Jour précédent"
          icon={<ChevronLeft size={20} />}
          disabled={!previous}
          onClick={() => previous && moveTo(previous)}
        />
        <h1 className="at-title" tabIndex={-1}>
          {dayTitle(day)}
        </h1>
        <IconButton
          className="at-icon-button"
          label="Jour suivant"
          icon={<ChevronRight size={20} />}
          disabled={!next}
          onClick={() => next && moveTo(next)}
        />
      </div>
      {error ? (
        <ErrorBox message={error.message} details={error.details} onRetry={week.retry} />
      ) : week.loading ? (
        <LoadingIndicator text="Chargement des cours..." />
      ) : courses.length === 0 ? (
        <p className="at-empty">Aucun cours ce jour</p>
      ) : (
        <>
          <CourseChooser
            courses={courses}
            selectedId={course?.id}
            statusOf={(c) => rollCall.statuses[c.id] ?? c.appelStatus}
            onSelect={(c) => setSelected({ day, id: c.id })}
          />
          {course ? (
            <SheetView course={course} now={now} rollCall={rollCall} />
          ) : (
            <p className="at-empty">Selectionnez un cours</p>
          )}
        </>
      )}
      {leaveGuard}
    </div>
  );
}

function StatusMark({ status }: { status?: string }) {
  if (status === 'done' || status === 'validated') {
    return (
      <span className="at-status is-done">
        <Check aria-hidden="true" size={14} />
        <span className="visually-hidden">appel fait</span>
      </span>
    );
  }
  if (status === 'pending') {
    return (
      <span className="at-status is-pending">
        <Clock aria-hidden="true" size={14} />
        <span className="visually-hidden">appel à faire</span>
      </span>
    );
  }
  return null;
}

interface CourseTabsProps {
  courses: DayCourse[];
  selectedId?: string;
  statusOf(course: DayCourse): string | undefined;
  onSelect(course: DayCourse): void;
}

/**
 * Wide screens list every course; narrow ones show the chosen course between
 * two arrows, with the list one press away, and a horizontal swipe moves to
 * the next or previous course.
 */
function CourseChooser(props: CourseTabsProps) {
  const narrow = useMediaQuery(NARROW_SCREEN);
  const [listOpen, setListOpen] = useState(false);
  const { courses, selectedId, onSelect } = props;
  const index = courses.findIndex((c) => c.id === selectedId);
  const current = courses[index];
  const move = (step: number) => {
    const next = courses[index + step];
    if (next) onSelect(next);
  };
  const swipe = useSwipe((step) => {
    if (!listOpen && courses.length >= 2) move(step);
  });
  if (!narrow) return <CourseTabs {...props} />;
  return (
    <div className="at-chooser" {...swipe}>
      <div className="at-chooser__bar">
        <IconButton
          className="at-icon-button"
          label="Cours précédent"
          icon={<ChevronLeft size={20} />}
          disabled={index <= 0}
          onClick={() => move(-1)}
        />
        <button
          type="button"
          className="at-course is-selected"
          aria-expanded={listOpen}
          onClick={() => setListOpen((v) => !v)}
        >
          {current ? (
            <>
              <span className="at-course__time">{clockTime(current.startTime)}</span>{' '}
              <span className="at-course__subject">{current.subject || 'Cours'}</span>
              {current.className && (
                <>
                  {' '}
                  <ClassChip name={current.className} size="sm" />
                </>
              )}
              {current.room && <span className="at-course__room"> · Salle {current.room}</span>}
            </>
          ) : (
            'Choisir un cours'
          )}
        </button>
        <IconButton
          className="at-icon-button"
          label="Cours suivant"
          icon={<ChevronRight size={20} />}
          disabled={index < 0 || index >= courses.length - 1}
          onClick={() => move(1)}
        />
      </div>
      {listOpen && (
        <CourseTabs
          {...props}
          onSelect={(c) => {
            setListOpen(false);
            onSelect(c);
          }}
        />
      )}
    </div>
  );
}

function CourseTabs({ courses, selectedId, statusOf, onSelect }: CourseTabsProps) {
  return (
    <nav className="at-courses" aria-label="Cours du jour">
      <ul>
        {courses.map((c) => (
          <li key={c.id}>
            <button
              type="button"
              className={`at-course${c.id === selectedId ? ' is-selected' : ''}`}
              aria-pressed={c.id === selectedId}
              onClick={() => onSelect(c)}
            >
              <span className="at-course__time">{courseTimes(c)}</span> <StatusMark status={statusOf(c)} />{' '}
              <span className="at-course__subject">{c.subject || 'Cours'}</span>
              {c.className && (
                <>
                  {' · '}
                  <ClassChip name={c.className} size="sm" />
                </>
              )}
              {c.room && <span className="at-course__room"> · {c.room}</span>}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
