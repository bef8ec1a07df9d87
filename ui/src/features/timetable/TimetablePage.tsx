// "/timetable": the teacher's week, Monday to Friday, one week at a time.
import { useCallback, useEffect, useRef, useState, type TouchEvent } from 'react';
import { useNavigate } from 'react-router';
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { invoke } from '../../shared/bridge';
import { addDays, isoDay, mondayOf, shortDay } from '../../shared/dates';
import { describeError } from '../../shared/errors';
import { announce } from '../../shared/announcer';
import { useAuth } from '../../app/auth';
import { accountKey } from '../../shared/storage';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { IconButton } from '../../shared/widgets/IconButton';
import { coursesOf, lessonBookLink, rollCallLink, type Course } from '../../shared/course';
import { CourseCard } from './CourseCard';
import { loadPeriods, syncScreenCache } from '../../shared/screenCache';
import { NARROW_SCREEN, useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { useScreenData } from '../../shared/hooks/useScreenData';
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
  const [direction, setDirection] = useState<'left' | 'right' | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const pickerClosedAt = useRef(0);
  const [card, setCard] = useState<OpenCard | null>(null);
  const touch = useRef<{ x: number; y: number } | null>(null);

  // The classes and periods are the account's: the cache is emptied when it
  // changes, before anything is read from it.
  const periods =
    useScreenData({
      account: activeProfileId,
      args: [token],
      load: () => {
        syncScreenCache(accountKey(), token, activeProfileId);
        return loadPeriods();
      },
    }).data ?? [];

  // The present-time line and the course under way follow the clock.
  useEffect(() => {
    const timer = setInterval(() => setNow(clock()), 60_000);
    return () => clearInterval(timer);
  }, [clock]);

  const week = useScreenData({
    account: activeProfileId,
    args: [isoDay(monday)],
    load: async () => coursesOf(await invoke('data_fetch_timetable', { date: isoDay(monday) })),
  });
  const courses = week.data ?? [];
  const error = week.error === undefined ? null : describeError(week.error);
  // The first load shows a full indicator; later ones a spinner in place of the grid.
  const [loadedOnce, setLoadedOnce] = useState(false);
  if (!loadedOnce && !week.loading) setLoadedOnce(true);

  // "Aujourd'hui" and "Réessayer" vanish once pressed: the focus goes to the
  // week's title rather than being lost.
  const titleRef = useRef<HTMLHeadingElement>(null);
  const focusTitle = () => titleRef.current?.focus();

  const reload = () => {
    week.retry();
    focusTitle();
  };

  const goTo = (next: Date, dir: 'left' | 'right' | null) => {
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
          <IconButton
            ref={pickerButton}
            className="tt-icon-button"
            label="Choisir une semaine"
            icon={<CalendarDays size={20} />}
            aria-expanded={pickerOpen}
            onClick={togglePicker}
          />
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
        ) : week.loading && !loadedOnce ? (
          <LoadingIndicator text="Chargement de l'emploi du temps..." />
        ) : week.loading ? (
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
