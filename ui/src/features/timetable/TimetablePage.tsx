// "/timetable": the teacher's week, Monday to Friday, one week at a time.
import { useCallback, useEffect, useRef, useState, type TouchEvent } from 'react';
import { useNavigate } from 'react-router';
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { invoke } from '../../shared/bridge';
import { addDays, isoDay, mondayOf, shortDay } from '../../shared/dates';
import { describeError, type DescribedError } from '../../shared/errors';
import { announce } from '../../shared/announcer';
import { useAuth } from '../../app/auth';
import { accountKey } from '../../shared/storage';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { IconButton } from '../../shared/widgets/IconButton';
import { coursesOf, lessonBookLink, rollCallLink, type Course } from '../../shared/course';
import { CourseCard } from './CourseCard';
import { cachedPeriods, loadPeriods, syncScreenCache, type PeriodItem } from './screenCache';
import { NARROW_SCREEN, useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { WeekGrid, WeekList } from './WeekGrid';
import { WeekPicker } from './WeekPicker';
import { mondayOfIso } from './weekPicker';
import './timetable.css';

const SWIPE_MIN_PX = 50;
const PICKER_REOPEN_GUARD_MS = 200;

export function weekTitle(monday: Date): string {
  return `Semaine du ${shortDay(monday)} au ${shortDay(addDays(monday, 4))}`;
}

interface OpenCard {
  course: Course;
  at: { x: number; y: number };
}

export function TimetablePage({ clock = () => new Date() }: { clock?: () => Date }) {
  const navigate = useNavigate();
  const { token, activeProfileId } = useAuth();
  const narrow = useMediaQuery(NARROW_SCREEN);
  const [now, setNow] = useState(clock);
  const currentMonday = mondayOf(now);
  const [monday, setMonday] = useState(() => mondayOf(clock()));
  const [courses, setCourses] = useState<Course[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [error, setError] = useState<DescribedError | null>(null);
  const [direction, setDirection] = useState<'left' | 'right' | null>(null);
  const [periods, setPeriods] = useState<PeriodItem[]>(() => {
    syncScreenCache(accountKey(), token, activeProfileId);
    return cachedPeriods() ?? [];
  });
  const [pickerOpen, setPickerOpen] = useState(false);
  const pickerClosedAt = useRef(0);
  const [card, setCard] = useState<OpenCard | null>(null);
  const [attempt, setAttempt] = useState(0);
  const touch = useRef<{ x: number; y: number } | null>(null);

  useEffect(() => {
    syncScreenCache(accountKey(), token, activeProfileId);
    let live = true;
    loadPeriods()
      .then((list) => live && setPeriods(list))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [token, activeProfileId]);

  // The present-time line and the course under way follow the clock.
  useEffect(() => {
    const timer = setInterval(() => setNow(clock()), 60_000);
    return () => clearInterval(timer);
  }, [clock]);

  // A new week or a retry starts a load; an answer for a week the teacher has left is dropped.
  useEffect(() => {
    let live = true;
    invoke('data_fetch_timetable', { date: isoDay(monday) }).then(
      (answer) => {
        if (!live) return;
        setCourses(coursesOf(answer));
        setLoading(false);
        setLoadedOnce(true);
      },
      (err: unknown) => {
        if (!live) return;
        setCourses([]);
        setError(describeError(err));
        setLoading(false);
        setLoadedOnce(true);
      },
    );
    return () => {
      live = false;
    };
  }, [monday, attempt]);

  // "Aujourd'hui" and "Réessayer" vanish once pressed: the focus goes to the
  // week's title rather than being lost.
  const titleRef = useRef<HTMLHeadingElement>(null);
  const focusTitle = () => titleRef.current?.focus();

  const reload = () => {
    setError(null);
    setLoading(true);
    setAttempt((n) => n + 1);
    focusTitle();
  };

  const goTo = (next: Date, dir: 'left' | 'right' | null) => {
    setError(null);
    setLoading(true);
    setCourses([]);
    setCard(null);
    setDirection(dir);
    setMonday(next);
    announce(weekTitle(next));
  };
  const previous = () => goTo(addDays(monday, -7), 'right');
  const following = () => goTo(addDays(monday, 7), 'left');

  const onTouchStart = (e: TouchEvent) => {
    const t = e.touches[0];
    touch.current = t ? { x: t.clientX, y: t.clientY } : null;
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touch.current;
    const t = e.changedTouches[0];
    touch.current = null;
    if (!start || !t) return;
    const dx = t.clientX - start.x;
    const dy = t.clientY - start.y;
    if (Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) <= Math.abs(dy)) return;
    if (dx < 0) following();
    else previous();
  };

  const pickerButton = useRef<HTMLButtonElement>(null);
  const closePicker = useCallback((outside = false) => {
    if (outside) pickerClosedAt.current = Date.now();
    // Escape or a chosen day hands the focus back to the calendar button; a
    // press elsewhere leaves it where the teacher put it.
    else pickerButton.current?.focus();
    setPickerOpen(false);
  }, []);
  const togglePicker = () => {
    if (pickerOpen) return closePicker(false);
    // The press that closed the picker from outside also lands here: do not reopen at once.
    if (Date.now() - pickerClosedAt.current < PICKER_REOPEN_GUARD_MS) return;
    setPickerOpen(true);
  };

  const lastTrigger = useRef<HTMLElement | null>(null);
  const closeCard = () => {
    lastTrigger.current?.focus();
    setCard(null);
  };

  const isCurrentWeek = isoDay(monday) === isoDay(currentMonday);
  const title = weekTitle(monday);

  return (
    <div className="tt-page">
      <div className="tt-toolbar">
        <IconButton
          className="tt-icon-button"
          label="Semaine précédente"
          icon={<ChevronLeft size={20} />}
          onClick={previous}
        />
        <h1 ref={titleRef} tabIndex={-1} className="tt-title">
          {title}
        </h1>
        <IconButton
          className="tt-icon-button"
          label="Semaine suivante"
          icon={<ChevronRight size={20} />}
          onClick={following}
        />
        <div className="tt-picker-anchor">
          <button
            ref={pickerButton}
            type="button"
            className="tt-icon-button"
            aria-label="Choisir une semaine"
            title="Choisir une semaine"
            aria-expanded={pickerOpen}
            onClick={togglePicker}
          >
            <CalendarDays aria-hidden="true" size={20} />
          </button>
          {pickerOpen && (
            <WeekPicker
              selectedMonday={monday}
              today={now}
              periods={periods}
              onClose={closePicker}
              onPick={(iso) => {
                const next = mondayOfIso(iso);
                closePicker();
                if (isoDay(next) !== isoDay(monday)) goTo(next, next > monday ? 'left' : 'right');
              }}
            />
          )}
        </div>
        {!isCurrentWeek && (
          <button
            type="button"
            className="tt-today"
            onClick={() => {
              goTo(currentMonday, currentMonday > monday ? 'left' : 'right');
              focusTitle();
            }}
          >
            Aujourd'hui
          </button>
        )}
      </div>
      <div
        className={`tt-body${direction ? ` tt-slide-${direction}` : ''}`}
        key={isoDay(monday)}
        onTouchStart={onTouchStart}
        onTouchEnd={onTouchEnd}
      >
        {error ? (
          <ErrorBox message={error.message} details={error.details} onRetry={reload} />
        ) : loading && !loadedOnce ? (
          <LoadingIndicator text="Chargement de l'emploi du temps..." />
        ) : loading ? (
          <div className="tt-spinner" role="status" aria-label="Chargement">
            <span className="spinner" aria-hidden="true" />
          </div>
        ) : narrow ? (
          <WeekList monday={monday} courses={courses} now={now} onOpen={openCard} />
        ) : (
          <WeekGrid monday={monday} courses={courses} now={now} showNow={isCurrentWeek} onOpen={openCard} />
        )}
      </div>
      {card && (
        <CourseCard
          course={card.course}
          at={card.at}
          now={now}
          onClose={closeCard}
          onRollCall={(c) => {
            setCard(null);
            navigate(rollCallLink(c));
          }}
          onLessonBook={(c) => navigate(lessonBookLink(c))}
        />
      )}
    </div>
  );

  function openCard(course: Course, x: number, y: number, trigger: HTMLElement) {
    lastTrigger.current = trigger;
    setCard({ course, at: { x, y } });
  }
}
