// The lesson-book entry of a course, written from its timetable card: a title
// and a text, saved when the card switches back or closes. The full editor
// (homework, attachments, category) is one press away in the lesson book.
import { useCallback, useEffect, useId, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { BookOpen } from 'lucide-react';
import { useAuth } from '../../app/auth';
import { useAnnouncement } from '../../shared/announcer';
import { invoke } from '../../shared/bridge';
import type { Course } from '../../shared/course';
import { describeError } from '../../shared/errors';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { isSessionLost, useSessionRecovery } from '../../shared/hooks/useSessionRecovery';
import { buildQuickLessonSave, firstEntry, splitLessonHtml } from '../../shared/lessonBook';
import { invalidatePendingTasks } from '../../shared/pendingTasks';
import { useToast } from '../../shared/toast';
import { SessionRecoveryNotice } from '../../shared/widgets/SessionRecoveryNotice';

export interface QuickEditorHandle {
  /** Saves what was typed, if anything; true when nothing is left unsaved. */
  saveIfDirty(): Promise<boolean>;
}

interface Props {
  course: Course;
  onOpenLessonBook(): void;
  handle: Ref<QuickEditorHandle>;
}

const homeworkCount = (n: number) => `${n} ${n > 1 ? 'travaux' : 'travail'} à faire`;

export function QuickLessonEditor({ course, onOpenLessonBook, handle }: Props) {
  const { activeProfileId: account, reconnectProfile } = useAuth();
  const toast = useToast();
  const weekNumber = course.weekNumber ?? 0;
  const page = useScreenData({
    account,
    args: [course.id, weekNumber],
    load: () => invoke('data_cahier_load', { courseId: course.id, weekNumber }),
    onError: toast.showError,
  });
  const { entry, content } = firstEntry(page.data);
  const loaded = splitLessonHtml(typeof content?.description === 'string' ? content.description : '');
  const locked = entry?.locked === true;
  const [typed, setTyped] = useState<{ title?: string; text?: string }>({});
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const titleId = useId();
  const textId = useId();
  const errorId = useId();
  useAnnouncement(error);

  const reconnect = useCallback(async () => {
    if (!account) throw new Error('Aucun compte actif');
    await reconnectProfile(account);
  }, [account, reconnectProfile]);
  const recovery = useSessionRecovery(reconnect);

  const latest = useRef({ typed, loaded, page: page.data });
  useEffect(() => {
    latest.current = { typed, loaded, page: page.data };
  });

  const save = useCallback(async (): Promise<boolean> => {
    const { typed: t, loaded: l, page: p } = latest.current;
    if (t.title === undefined && t.text === undefined) return true;
    if (running.current) return false;
    running.current = true;
    setError(null);
    try {
      const record = buildQuickLessonSave(course.id, weekNumber, p, t.title ?? l.title, t.text ?? l.text);
      await invoke('data_cahier_save', { save: record });
      setTyped({});
      recovery.clear();
      invalidatePendingTasks();
      return true;
    } catch (e) {
      if (isSessionLost(e)) void recovery.recover();
      setError(describeError(e).message || 'Erreur de sauvegarde');
      return false;
    } finally {
      running.current = false;
    }
  }, [course.id, weekNumber, recovery]);

  useImperativeHandle(handle, () => ({ saveIfDirty: save }), [save]);

  if (page.loading) return <p className="tt-quick__loading"> Chargement...</p>;
  const count = entry?.homework.length ?? 0;
  return (
    <div className="tt-quick">
      <div className="tt-quick__field">
        <label htmlFor={titleId}>Titre (facultatif)</label>
        <input
          id={titleId}
          type="text"
          value={typed.title ?? loaded.title}
          disabled={locked}
          aria-describedby={error ? errorId : undefined}
          onChange={(e) => setTyped((t) => ({ ...t, title: e.target.value }))}
        />
      </div>
      <div className="tt-quick__field">
        <label htmlFor={textId}>Contenu du cours</label>
        <textarea
          id={textId}
          rows={3}
          placeholder="Saisir le contenu du cours..."
          value={typed.text ?? loaded.text}
          disabled={locked}
          aria-describedby={error ? errorId : undefined}
          onChange={(e) => setTyped((t) => ({ ...t, text: e.target.value }))}
        />
      </div>
      {count > 0 && <p className="tt-quick__count">{homeworkCount(count)}</p>}
      <SessionRecoveryNotice
        state={recovery.state}
        onResend={() => void save()}
        onReconnect={() => void recovery.recover()}
      />
      {error && (
        <p id={errorId} className="tt-quick__error">
          {error}
        </p>
      )}
      <button
        type="button"
        className="tt-action"
        title="Ouvrir dans le cahier de textes"
        onClick={onOpenLessonBook}
      >
        <BookOpen aria-hidden="true" size={16} /> Voir tout
      </button>
    </div>
  );
}
