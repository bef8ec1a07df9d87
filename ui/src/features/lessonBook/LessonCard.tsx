// One course of the lesson-book week: what was recorded for it (read when the
// card comes into view), its homework, and the editor opened in place.
import { useEffect, useRef, useState, type Ref } from 'react';
import { Check, Circle, Download, Pencil, X } from 'lucide-react';
import { invoke } from '../../shared/bridge';
import { colorFor, courseColorKey } from '../../shared/classColors';
import { clockTime } from '../../shared/dates';
import { describeError } from '../../shared/errors';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { cardCategoryLabel } from '../../shared/lessonBook';
import { sanitizeHtml } from '../../shared/sanitizeHtml';
import type { FileLink, LessonResource, LessonSummary } from '../../shared/screenData';
import { ClassChip } from '../../shared/widgets/ClassChip';
import { IconButton } from '../../shared/widgets/IconButton';
import { LessonEditor, type EditorHandle } from './LessonEditor';

const NEAR_VIEW = '200px';

/** "Salle B2" unless the room already says it. */
const roomLabel = (room: string) => (/^salle\b/i.test(room) ? room : `Salle ${room}`);

const text = (v: unknown) => (typeof v === 'string' ? v : '');

interface Props {
  item: LessonSummary;
  editing: boolean;
  account: string | null;
  reconnect(): Promise<void>;
  editorHandle: Ref<EditorHandle>;
  onEdit(): void;
  /** Asks to close the editor; the page saves first. */
  onRequestClose(): void;
  onDirtyChange(dirty: boolean): void;
  /** Changes after each save or close: the recorded content is read again. */
  contentVersion: number;
  onSaved(): void;
}

export function LessonCard(props: Props) {
  const { item, editing, onEdit, onRequestClose } = props;
  const card = useRef<HTMLElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === 'undefined');
  const subject = item.subject?.name ?? '';
  const family = colorFor(courseColorKey(subject, item.groups) ?? 'default');
  const editable = Boolean(item.courseId) && Boolean(item.weekNumber);

  useEffect(() => {
    const node = card.current;
    if (near || !node || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { rootMargin: NEAR_VIEW },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [near]);

  // A press outside the edited card closes its editor; its dialogs and menus are part of it.
  useEffect(() => {
    if (!editing) return undefined;
    const onDown = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      if (card.current?.contains(target)) return;
      if (target.closest('.modal-backdrop, [role="dialog"], .entity-menu')) return;
      onRequestClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [editing, onRequestClose]);

  const headingId = `lb-card-${item.id}`;
  const rooms = item.classrooms.map(roomLabel).join(', ');
  const meta = [item.teachers.join(', '), rooms].filter(Boolean).join(' · ');

  return (
    <article
      ref={card}
      className={`lb-card${editing ? ' is-editing' : ''}`}
      aria-labelledby={headingId}
      data-course-id={item.courseId}
      data-lesson-id={item.id}
      style={{
        borderLeftColor: family.mid,
        ...(editing ? { borderColor: family.mid, boxShadow: `0 0 0 3px ${family.light}` } : {}),
      }}
    >
      <div className="lb-card__head">
        <h3 id={headingId} className="lb-card__title">
          {subject || 'Sans matiere'}
        </h3>
        {item.groups.length > 0 && <ClassChip name={item.groups.join(', ')} size="sm" />}
        <span className="lb-card__time">
          {clockTime(item.startDate)} - {clockTime(item.endDate)}
        </span>
        {editable &&
          (editing ? (
            <IconButton
              className="lb-icon-button"
              label="Fermer l'editeur"
              icon={<X size={16} />}
              onClick={onRequestClose}
            />
          ) : (
            <IconButton
              className="lb-icon-button"
              label={`Modifier le cahier de textes : ${subject || 'Sans matiere'} ${clockTime(item.startDate)}`}
              title="Modifier"
              icon={<Pencil size={16} />}
              onClick={onEdit}
            />
          ))}
      </div>
      {meta && <p className="lb-card__meta">{meta}</p>}
      <RecordedContent {...props} near={near} />
    </article>
  );
}

function RecordedContent(props: Props & { near: boolean }) {
  const { item, editing, near, contentVersion } = props;
  const canRead = Boolean(item.id) && item.hasResource !== false;
  const resource = useScreenData<LessonResource>({
    account: props.account,
    args: [item.id, contentVersion],
    enabled: near && !editing && canRead,
    load: () => invoke('data_fetch_resource_by_id', { resourceId: item.id }),
  });
  const files: FileLink[] = (resource.data?.contents ?? []).flatMap((c) => c.files);

  if (editing) {
    return (
      <LessonEditor
        target={{ courseId: item.courseId, weekNumber: item.weekNumber }}
        account={props.account}
        reconnect={props.reconnect}
        files={files}
        onSaved={props.onSaved}
        onDirtyChange={props.onDirtyChange}
        handle={props.editorHandle}
      />
    );
  }
  if (!canRead) return <p className="lb-muted">Aucun contenu</p>;
  if (resource.loading || (!resource.data && resource.error === undefined)) {
    return <p className="lb-muted"> Chargement du contenu...</p>;
  }
  if (resource.error !== undefined) {
    return <p className="lb-error">{describeError(resource.error).message || 'Erreur de chargement'}</p>;
  }
  const data = resource.data as LessonResource;
  return (
    <>
      {data.contents.length === 0 ? (
        <p className="lb-muted">Aucun contenu</p>
      ) : (
        data.contents.map((c) => (
          <div key={c.id} className="lb-content">
            {cardCategoryLabel(c.category, c.categoryText) && (
              <span className="lb-category">{cardCategoryLabel(c.category, c.categoryText)}</span>
            )}
            {text(c.title) && <p className="lb-content__title">{text(c.title)}</p>}
            <div
              className="lb-content__text"
              dangerouslySetInnerHTML={{ __html: sanitizeHtml(text(c.description)) }}
            />
            {c.files.length > 0 && <FileList files={c.files} />}
          </div>
        ))
      )}
      {data.haveAssignment && <HomeworkToggle item={item} account={props.account} />}
    </>
  );
}

function FileList({ files }: { files: FileLink[] }) {
  const [error, setError] = useState<string | null>(null);
  return (
    <>
      <ul className="lb-files">
        {files.map((f) => (
          <li key={f.id || f.name}>
            <button
              type="button"
              className="lb-file"
              title={`Telecharger ${f.name}`}
              onClick={() => {
                setError(null);
                invoke('file_save_download', { url: f.url, fileName: f.name }).catch((e: unknown) =>
                  setError(describeError(e).message || 'Erreur de téléchargement'),
                );
              }}
            >
              <Download aria-hidden="true" size={14} /> {f.name}
            </button>
          </li>
        ))}
      </ul>
      {error && <p className="lb-error">{error}</p>}
    </>
  );
}

function HomeworkToggle({ item, account }: { item: LessonSummary; account: string | null }) {
  const [open, setOpen] = useState(false);
  const listId = `lb-hw-${item.id}`;
  const homework = useScreenData({
    account,
    args: [item.id],
    enabled: open,
    load: () => invoke('data_fetch_resource_homework', { resourceId: item.id }),
  });
  return (
    <div className="lb-card__homework">
      <button
        type="button"
        className="lb-toggle"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((v) => !v)}
      >
        Travail a faire
      </button>
      {open && (
        <div id={listId}>
          {homework.loading && <p className="lb-muted"> Chargement...</p>}
          {homework.error !== undefined && (
            <p className="lb-error">{describeError(homework.error).message || 'Erreur de chargement'}</p>
          )}
          {homework.data?.length === 0 && <p className="lb-muted">Aucun devoir</p>}
          {homework.data && homework.data.length > 0 && (
            <ul className="lb-hw-list">
              {homework.data.map((h) => (
                <li key={h.id}>
                  {h.done === true ? (
                    <Check aria-hidden="true" size={14} />
                  ) : (
                    <Circle aria-hidden="true" size={14} />
                  )}
                  <span className="visually-hidden">{h.done === true ? 'Fait' : 'Non fait'}</span> Pour le{' '}
                  {h.deadline.slice(0, 10)}
                  <div dangerouslySetInnerHTML={{ __html: sanitizeHtml(text(h.description)) }} />
                  {h.attachments.length > 0 && <FileList files={h.attachments} />}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
