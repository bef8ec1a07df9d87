// "/cahier-de-textes": the week's courses as cards with what was recorded for
// each, and the editor that writes a lesson's content and homework to Pronote.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useAuth } from '../../app/auth';
import { announce } from '../../shared/announcer';
import { invoke } from '../../shared/bridge';
import { addDays, isoDay, longDay, mondayOf, parseCourseDate, shortDay } from '../../shared/dates';
import { describeError } from '../../shared/errors';
import { useSwipe } from '../../shared/hooks/useSwipe';
import { useLeaveGuard } from '../../shared/hooks/useLeaveGuard';
import { useScreenData } from '../../shared/hooks/useScreenData';
import type { LessonSummary } from '../../shared/screenData';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { IconButton } from '../../shared/widgets/IconButton';
import { LessonCard } from './LessonCard';
import type { EditorHandle } from './LessonEditor';
import './lessonBook.css';

const SCROLL_DELAY_MS = 300;
const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

function mondayOfQuery(text: string | null, now: Date): Date {
  const m = text ? DAY.exec(text) : null;
  if (m) {
    const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12));
    if (date.getUTCDate() === Number(m[3]) && date.getUTCMonth() === Number(m[2]) - 1) return mondayOf(date);
  }
  return mondayOf(now);
}

const weekTitle = (monday: Date) => `Semaine du ${shortDay(monday)} au ${shortDay(addDays(monday, 4))}`;

export function LessonBookPage({ clock = () => new Date() }: { clock?: () => Date }) {
  const [now] = useState(clock);
  const [query, setQuery] = useSearchParams();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { activeProfileId: account, reconnectProfile } = useAuth();
  const [monday, setMonday] = useState(() => mondayOfQuery(query.get('date'), now));
  const [editing, setEditing] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const [versions, setVersions] = useState<Record<string, number>>({});
  const editor = useRef<EditorHandle>(null);
  // The course a link asked to edit, opened once when the week holds it.
  const [linked, setLinked] = useState(() => (query.get('edit') === 'true' ? query.get('courseId') : null));

  const from = isoDay(monday);
  const week = useScreenData({
    account,
    args: [from],
    load: () => invoke('data_fetch_resources', { from, to: isoDay(addDays(monday, 4)) }),
  });
  const [loadedOnce, setLoadedOnce] = useState(false);
  if (!loadedOnce && week.data) setLoadedOnce(true);

  if (linked && week.data) {
    const item = week.data.find((i) => i.courseId === linked);
    if (item) {
      setLinked(null);
      setEditing(item.id);
    }
  }

  // The query is the week shown: a link's course and edit keys are used once.
  useEffect(() => {
    const wantedDate = isoDay(monday);
    if (linked) return;
    if (query.get('date') === wantedDate && !query.has('courseId') && !query.has('edit')) return;
    setQuery({ date: wantedDate }, { replace: true });
  }, [monday, linked, query, setQuery]);

  useEffect(() => {
    if (!editing) return undefined;
    const timer = setTimeout(() => {
      const card = [...document.querySelectorAll<HTMLElement>('[data-lesson-id]')].find(
        (e) => e.dataset.lessonId === editing,
      );
      card?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    }, SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [editing]);

  const reconnect = useCallback(async () => {
    if (!account) throw new Error('Aucun compte actif');
    await reconnectProfile(account);
  }, [account, reconnectProfile]);

  const refreshCard = useCallback((id: string) => setVersions((v) => ({ ...v, [id]: (v[id] ?? 0) + 1 })), []);

  /** Closes the open editor after saving its changes; false (editor kept open) when the save failed. */
  const closeEditor = useCallback(async (): Promise<boolean> => {
    if (!editing) return true;
    const saved = (await editor.current?.saveIfDirty()) ?? true;
    if (!saved) return false;
    refreshCard(editing);
    setEditing(null);
    setDirty(false);
    return true;
  }, [editing, refreshCard]);

  const goTo = async (next: Date) => {
    if (!(await closeEditor())) return;
    setMonday(next);
    announce(weekTitle(next));
  };

  const leaveGuard = useLeaveGuard(dirty, pathname, (to) => navigate(to));
  // A horizontal swipe changes week, as on the timetable.
  const swipe = useSwipe((step) => void goTo(addDays(monday, 7 * step)));
  const currentMonday = mondayOf(now);
  const isCurrentWeek = isoDay(currentMonday) === from;

  let body;
  if (week.error !== undefined) {
    const { message, details } = describeError(week.error);
    body = <ErrorBox message={message || 'Erreur de chargement'} details={details} onRetry={week.retry} />;
  } else if (!loadedOnce && week.loading) {
    body = <LoadingIndicator text="Chargement du cahier de textes..." />;
  } else if (week.loading) {
    body = <LoadingIndicator />;
  } else {
    body = (
      <div className="lb-days" {...swipe}>
        {[0, 1, 2, 3, 4].map((offset) => {
          const day = addDays(monday, offset);
          const iso = isoDay(day);
          const items = (week.data ?? [])
            .filter((i) => isoDay(parseCourseDate(i.startDate)) === iso)
            .sort((a, b) => parseCourseDate(a.startDate).getTime() - parseCourseDate(b.startDate).getTime());
          const today = iso === isoDay(now);
          return (
            <section
              key={iso}
              className={`lb-day${today ? ' is-today' : ''}`}
              aria-labelledby={`lb-day-${iso}`}
            >
              <h2 id={`lb-day-${iso}`} className="lb-day__title">
                {longDay(day)} {today && <span className="lb-badge">Aujourd&apos;hui</span>}
              </h2>
              {items.length === 0 ? (
                <p className="lb-muted">Aucune seance</p>
              ) : (
                items.map((item: LessonSummary) => (
                  <LessonCard
                    key={item.id}
                    item={item}
                    editing={editing === item.id}
                    account={account}
                    reconnect={reconnect}
                    editorHandle={editor}
                    contentVersion={versions[item.id] ?? 0}
                    onEdit={() => {
                      void closeEditor().then((ok) => ok && setEditing(item.id));
                    }}
                    onRequestClose={() => void closeEditor()}
                    onDirtyChange={setDirty}
                    onSaved={() => refreshCard(item.id)}
                  />
                ))
              )}
            </section>
          );
        })}
      </div>
    );
  }

  return (
    <div className="lb-page">
      <div className="lb-toolbar">
        <IconButton
          className="lb-nav-button"
          label="Semaine précédente"
          icon={<ChevronLeft size={20} />}
          onClick={() => void goTo(addDays(monday, -7))}
        />
        <h1 className="lb-title" tabIndex={-1}>
          {weekTitle(monday)}
        </h1>
        <IconButton
          className="lb-nav-button"
          label="Semaine suivante"
          icon={<ChevronRight size={20} />}
          onClick={() => void goTo(addDays(monday, 7))}
        />
        {!isCurrentWeek && (
          <button type="button" className="lb-today" onClick={() => void goTo(currentMonday)}>
            Aujourd&apos;hui
          </button>
        )}
      </div>
      {body}
      {leaveGuard}
    </div>
  );
}
