// "/apercu": the first page after sign-in. Today's courses, the course under
// way or the next one, what is left to do and the latest discussions. Each of
// the three loads fails on its own; the other panels still show.
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { ArrowRight, ClipboardCheck } from 'lucide-react';
import { invoke } from '../../shared/bridge';
import { courseBlockStyle } from '../../shared/classColors';
import { clockTime, isoDay, longDay } from '../../shared/dates';
import { describeError } from '../../shared/errors';
import { useToast } from '../../shared/toast';
import { usePendingTasksVersion } from '../../shared/pendingTasks';
import { useAuth } from '../../app/auth';
import { ClassChip } from '../../shared/widgets/ClassChip';
import {
  coursesOf,
  dayLessonBookLink,
  dayRollCallLink,
  groupsText,
  isUnderWay,
  roomsText,
  rollCallLink,
  subjectName,
  timesText,
  type Course,
} from '../../shared/course';
import { NARROW_SCREEN, useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { useScreenData, type ScreenData } from '../../shared/hooks/useScreenData';
import {
  dayMonth,
  nextCourse,
  pendingDay,
  pendingHeading,
  readDiscussions,
  readPendingTasks,
  recentDiscussions,
  todaysCourses,
  type DiscussionRow,
  type PendingItem,
} from './overview';
import './overview.css';

const TIMETABLE_FAILED = "Impossible de charger l'emploi du temps";

type Load<T> = { state: 'loading' } | { state: 'ready'; value: T } | { state: 'failed'; message: string };

function asLoad<T>({ data, error, loading }: ScreenData<T>): Load<T> {
  if (loading) return { state: 'loading' };
  if (error !== undefined) return { state: 'failed', message: describeError(error).message };
  return data === undefined ? { state: 'loading' } : { state: 'ready', value: data };
}

export function OverviewPage({ clock = () => new Date() }: { clock?: () => Date }) {
  // "Now" is taken once: the page shows the day as it was when opened.
  const [now] = useState(clock);
  const toast = useToast();
  const { activeProfileId: account } = useAuth();
  const day = isoDay(now);
  const courses = asLoad(
    useScreenData({
      account,
      args: [day],
      load: async () => todaysCourses(coursesOf(await invoke('data_fetch_timetable', { date: day })), now),
    }),
  );
  const discussions = asLoad(
    useScreenData({
      account,
      args: [],
      load: async () => readDiscussions(await invoke('data_fetch_discussions_list')),
      onError: toast.showError,
    }),
  );
  // A roll call or a lesson-book entry saved elsewhere marks the list stale.
  const pendingVersion = usePendingTasksVersion();
  const pending = asLoad(
    useScreenData({
      account,
      args: [pendingVersion],
      load: async () => readPendingTasks(await invoke('data_fetch_pending_tasks')),
      onError: toast.showError,
    }),
  );

  const tasks = pending.state === 'ready' ? pending.value : { pendingAttendance: [], pendingCahier: [] };

  return (
    <div className="ov-page">
      <h1 className="visually-hidden">Aperçu</h1>
      <NextCourseCard load={courses} now={now} />
      <Timeline load={courses} now={now} />
      <PendingPanel
        title="Appels non faits"
        items={tasks.pendingAttendance}
        loading={pending.state === 'loading'}
        failed={pending.state === 'failed'}
        empty="Tous les appels sont faits"
        allLink="/appel"
        itemLink={dayRollCallLink}
      />
      <PendingPanel
        title="Cahiers non saisis"
        items={tasks.pendingCahier}
        loading={pending.state === 'loading'}
        failed={pending.state === 'failed'}
        empty="Tous les cahiers sont remplis"
        allLink="/cahier-de-textes"
        itemLink={dayLessonBookLink}
      />
      <DiscussionsPanel load={discussions} />
    </div>
  );
}

function NextCourseCard({ load, now }: { load: Load<Course[]>; now: Date }) {
  const navigate = useNavigate();
  if (load.state === 'loading') {
    return (
      <section className="ov-card ov-next is-loading" aria-busy="true" aria-label="Prochain cours">
        <div className="ov-placeholder" />
        <div className="ov-placeholder is-short" />
      </section>
    );
  }
  if (load.state === 'failed') {
    return (
      <section className="ov-card ov-next" aria-labelledby="ov-next-title">
        <h2 id="ov-next-title" className="ov-card__title">
          Prochain cours
        </h2>
        <p className="ov-muted">{TIMETABLE_FAILED}</p>
      </section>
    );
  }
  const next = nextCourse(load.value, now);
  if (!next) {
    return (
      <section className="ov-card ov-next" aria-labelledby="ov-next-title">
        <h2 id="ov-next-title" className="ov-card__title">
          Aucun cours restant aujourd'hui
        </h2>
      </section>
    );
  }
  const { course } = next;
  return (
    <section className={`ov-card ov-next is-${next.state}`} aria-labelledby="ov-next-title">
      <h2 id="ov-next-title" className="ov-card__label">
        {next.state === 'current' ? 'En cours' : 'Prochain cours'}
      </h2>
      <p className="ov-next__subject">{subjectName(course) || 'Cours'}</p>
      <p className="ov-next__meta">
        <span>{timesText(course)}</span>
        {groupsText(course) && <ClassChip name={groupsText(course)} />}
        {roomsText(course) && <span>{roomsText(course)}</span>}
      </p>
      <button type="button" className="ov-primary" onClick={() => navigate(rollCallLink(course))}>
        <ClipboardCheck aria-hidden="true" size={18} /> Faire l'appel
      </button>
    </section>
  );
}

function Timeline({ load, now }: { load: Load<Course[]>; now: Date }) {
  const navigate = useNavigate();
  return (
    <section className="ov-card ov-timeline" aria-labelledby="ov-timeline-title">
      <h2 id="ov-timeline-title" className="ov-card__title">
        Emploi du temps
      </h2>
      <p className="ov-muted">{longDay(now)}</p>
      {load.state === 'loading' && <div className="ov-placeholder" aria-hidden="true" />}
      {load.state === 'failed' && <p className="ov-empty">{TIMETABLE_FAILED}</p>}
      {load.state === 'ready' && load.value.length === 0 && (
        <p className="ov-empty">Aucun cours aujourd'hui</p>
      )}
      {load.state === 'ready' && load.value.length > 0 && (
        <ol className="ov-timeline__list">
          {load.value.map((c) => {
            const current = isUnderWay(c, now);
            const subject = subjectName(c);
            return (
              <li
                key={`${c.id}-${c.startDate}`}
                className={`ov-timeline__item${current ? ' is-current' : ''}${c.canceled ? ' is-canceled' : ''}`}
              >
                <span className="ov-timeline__time">{clockTime(c.startDate)}</span>
                <span className="ov-timeline__dot" aria-hidden="true" />
                <button
                  type="button"
                  className="ov-timeline__block"
                  style={c.canceled ? CANCELED_BLOCK : courseBlockStyle(subject, c.groupNames)}
                  aria-current={current ? 'time' : undefined}
                  aria-label={`${subject || 'Cours'}${groupsText(c) ? `, ${groupsText(c)}` : ''}${
                    roomsText(c) ? `, ${roomsText(c)}` : ''
                  }, ${timesText(c)}${c.canceled ? ', annulé' : ''} : faire l'appel`}
                  onClick={() => navigate(rollCallLink(c))}
                >
                  <span className="ov-timeline__subject">{(subject || 'Cours').toUpperCase()}</span>{' '}
                  {groupsText(c) && <ClassChip name={groupsText(c)} size="sm" />}{' '}
                  {roomsText(c) && <span className="ov-timeline__room">{roomsText(c)}</span>}
                </button>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}

// A canceled course is greyed by colour, not by fading, so its text stays readable.
const CANCELED_BLOCK = { background: '#f1f5f9', borderColor: '#94a3b8', color: '#475569' };

interface PendingPanelProps {
  title: string;
  items: PendingItem[];
  loading: boolean;
  failed: boolean;
  empty: string;
  allLink: string;
  itemLink(date: string): string;
}

const SHOWN_PENDING = 3;

function PendingPanel({ title, items, loading, failed, empty, allLink, itemLink }: PendingPanelProps) {
  const navigate = useNavigate();
  const headingId = `ov-${allLink.replace(/\W/g, '')}`;
  return (
    <section className="ov-card" aria-labelledby={headingId} aria-busy={loading}>
      <h2 id={headingId} className="ov-card__title">
        {title}
        {items.length > 0 && ` (${items.length})`}
      </h2>
      {/* A failed load is not "all done": the toast tells why, the panel says it does not know. */}
      {failed && <p className="ov-empty">Impossible de charger les tâches en attente</p>}
      {!loading && !failed && items.length === 0 && <p className="ov-empty">{empty}</p>}
      {items.length > 0 && (
        <ul className="ov-list">
          {items.slice(0, SHOWN_PENDING).map((item, i) => {
            const day = pendingDay(item);
            return (
              <li key={`${item.id}-${i}`}>
                <button
                  type="button"
                  className="ov-list__item"
                  disabled={!day}
                  onClick={() => day && navigate(itemLink(day))}
                >
                  {/* The spaces keep the parts apart as words in the button's name. */}
                  <span className="ov-list__head">{pendingHeading(item)}</span> <span>{item.subject}</span>{' '}
                  {item.className && <ClassChip name={item.className} size="sm" />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {items.length > SHOWN_PENDING && <p className="ov-muted">+{items.length - SHOWN_PENDING} autres</p>}
      <Link to={allLink} className="ov-all">
        {/* Three links read "Tout voir": the hidden words tell them apart in a list of links. */}
        Tout voir<span className="visually-hidden"> : {title.toLowerCase()}</span>{' '}
        <ArrowRight aria-hidden="true" size={16} />
      </Link>
    </section>
  );
}

function DiscussionsPanel({ load }: { load: Load<DiscussionRow[]> }) {
  const navigate = useNavigate();
  const narrow = useMediaQuery(NARROW_SCREEN);
  const rows = load.state === 'ready' ? load.value : [];
  const recent = recentDiscussions(rows);
  const withUnread = rows.filter((r) => r.unread > 0).length;
  return (
    <section className="ov-card" aria-labelledby="ov-discussions-title" aria-busy={load.state === 'loading'}>
      <h2 id="ov-discussions-title" className="ov-card__title">
        Discussions
        {narrow && withUnread > 0 && (
          <span className="ov-badge">
            {withUnread}
            <span className="visually-hidden"> discussions non lues</span>
          </span>
        )}
      </h2>
      {load.state === 'failed' && <p className="ov-empty">Impossible de charger les discussions</p>}
      {load.state === 'ready' && rows.length === 0 && <p className="ov-empty">Aucune discussion</p>}
      {recent.length > 0 && (
        <ul className="ov-list">
          {recent.map((d) => (
            <li key={d.key}>
              <button type="button" className="ov-list__item" onClick={() => navigate('/messages')}>
                <span className="ov-list__head">{d.subject || '(sans objet)'}</span>{' '}
                {d.date && <span className="ov-muted">{dayMonth(d.date)}</span>}{' '}
                {d.unread > 0 && (
                  <span className="ov-badge">
                    {d.unread}
                    <span className="visually-hidden"> non lus</span>
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
      {rows.length > 0 && (
        <Link to="/messages" className="ov-all">
          Tout voir<span className="visually-hidden"> : discussions</span>{' '}
          <ArrowRight aria-hidden="true" size={16} />
        </Link>
      )}
    </section>
  );
}
