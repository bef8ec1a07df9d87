// The card a course opens: its details and the two actions a teacher takes
// from the timetable, the roll call and the lesson book. The lesson book opens
// in place as a quick editor; whatever was typed there is saved before the
// card switches back or closes, and a failed save keeps the card open.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { BookOpen, ClipboardCheck, X } from 'lucide-react';
import { cardPosition, CARD_WIDTH } from './cardPosition';
import { useDismiss } from '../../shared/hooks/useDismiss';
import {
  canTakeRollCall,
  durationText,
  groupsText,
  isEligible,
  roomsText,
  subjectName,
  teachersText,
  timesText,
  type Course,
} from '../../shared/course';
import { EntityLink } from '../../shared/widgets/EntityLink';
import { IconButton } from '../../shared/widgets/IconButton';
import { QuickLessonEditor, type QuickEditorHandle } from './QuickLessonEditor';

interface Props {
  course: Course;
  at: { x: number; y: number };
  now: Date;
  onClose(): void;
  onRollCall(course: Course): void;
  /** Opens the course in the lesson book, for the full editor. */
  onLessonBook(course: Course): void;
}

export function CourseCard({ course, at, now, onClose, onRollCall, onLessonBook }: Props) {
  const titleId = useId();
  const card = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(() => cardPosition(at.x, at.y, 0, viewport()));
  const [editing, setEditing] = useState(false);
  const quick = useRef<QuickEditorHandle>(null);
  const saved = async () => (await quick.current?.saveIfDirty()) ?? true;
  const close = async () => {
    if (await saved()) onClose();
  };
  const toggleEditor = async () => {
    if (editing && !(await saved())) return;
    setEditing((v) => !v);
  };

  // Follow the card's own size: it may grow once fonts or its contents settle.
  useLayoutEffect(() => {
    const node = card.current;
    if (!node) return undefined;
    const place = () => setPos(cardPosition(at.x, at.y, node.offsetHeight, viewport()));
    place();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(place);
    observer.observe(node);
    return () => observer.disconnect();
  }, [at.x, at.y]);

  useEffect(() => {
    card.current?.focus();
  }, []);

  useDismiss(card, {
    onEscape: () => void close(),
    onOutsidePress: () => void close(),
    // A press inside a name's menu belongs to the card, wherever the menu is drawn.
    isInside: (target) =>
      (card.current?.contains(target) ?? false) ||
      (target instanceof Element && target.closest('.entity-menu') !== null),
  });

  const subject = subjectName(course) || 'Cours';
  const badge = course.status ?? (course.canceled ? 'Cours annulé' : '');
  const eligible = isEligible(course);
  const rollCallOpen = canTakeRollCall(course, now);
  const people = [...(course.personalNames ?? [])];

  return (
    <div
      ref={card}
      role="dialog"
      aria-labelledby={titleId}
      tabIndex={-1}
      className="tt-card"
      style={{ left: pos.left, top: pos.top, width: CARD_WIDTH }}
    >
      <div className="tt-card__head">
        <h2 id={titleId} className="tt-card__title">
          {subject}
        </h2>
        <IconButton
          className="tt-icon-button"
          label="Fermer"
          icon={<X size={18} />}
          onClick={() => void close()}
        />
      </div>
      {badge && <p className="tt-card__badge">{badge}</p>}
      <p className="tt-card__time">
        {timesText(course)} {durationText(course)}
      </p>
      {editing ? (
        <QuickLessonEditor
          course={course}
          handle={quick}
          onOpenLessonBook={() => {
            void saved().then((ok) => ok && onLessonBook(course));
          }}
        />
      ) : (
        <dl className="tt-card__details">
          {groupsText(course) && (
            <div>
              <dt>Classe</dt>
              <dd>
                {(course.groupNames ?? []).map((name, i) => (
                  <span key={`${name}-${i}`}>
                    {i > 0 && ', '}
                    <EntityLink kind="class" name={name} />
                  </span>
                ))}
              </dd>
            </div>
          )}
          {roomsText(course) && (
            <div>
              <dt className="visually-hidden">Salle</dt>
              <dd>Salle {roomsText(course)}</dd>
            </div>
          )}
          {teachersText(course) && (
            <div>
              <dt className="visually-hidden">Enseignants</dt>
              <dd>{teachersText(course)}</dd>
            </div>
          )}
          {people.length > 0 && (
            <div>
              <dt className="visually-hidden">Personnels</dt>
              <dd>{people.join(', ')}</dd>
            </div>
          )}
        </dl>
      )}
      <div className="tt-card__actions">
        <button
          type="button"
          className="tt-action"
          disabled={!rollCallOpen}
          onClick={() => onRollCall(course)}
        >
          <ClipboardCheck aria-hidden="true" size={16} /> Appel
        </button>
        <button
          type="button"
          className="tt-action"
          disabled={!eligible}
          aria-pressed={editing}
          onClick={() => void toggleEditor()}
        >
          <BookOpen aria-hidden="true" size={16} /> Cahier de textes
        </button>
      </div>
    </div>
  );
}

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}
