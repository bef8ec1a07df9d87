// The state of the lesson-book editor of one course: the loaded page, what
// the teacher changed over it, and the save. A failed save keeps every
// change; a save that meets an expired session reconnects and offers to send
// the same changes again.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { announce } from '../../shared/announcer';
import { invoke } from '../../shared/bridge';
import { describeError } from '../../shared/errors';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { isSessionLost, useSessionRecovery } from '../../shared/hooks/useSessionRecovery';
import {
  buildLessonBookSave,
  NO_EDITS,
  temporaryIds,
  type LessonEdits,
  type NewHomework,
  type Upload,
} from '../../shared/lessonBook';
import { invalidatePendingTasks } from '../../shared/pendingTasks';
import type { LessonBookPage } from '../../shared/screenData';

// New entries, contents and homework take their ids from one counter for the page's life.
const nextTemporaryId = temporaryIds();

export interface EditorTarget {
  courseId: string;
  weekNumber: number;
}

export function useLessonEditor(
  target: EditorTarget,
  account: string | null,
  reconnect: () => Promise<void>,
  onSaved: () => void,
) {
  const key = `${target.courseId}|${target.weekNumber}`;
  const initial = useScreenData({
    account,
    args: [target.courseId, target.weekNumber],
    load: () => invoke('data_cahier_load', { courseId: target.courseId, weekNumber: target.weekNumber }),
  });
  // A page read again after a save replaces the first answer without a placeholder.
  const [reloaded, setReloaded] = useState<{ key: string; page: LessonBookPage } | null>(null);
  const page = reloaded?.key === key ? reloaded.page : initial.data;

  const [state, setState] = useState<{ key: string; edits: LessonEdits; dirty: boolean }>({
    key,
    edits: NO_EDITS,
    dirty: false,
  });
  // Another course or week starts afresh.
  const current = state.key === key ? state : { key, edits: NO_EDITS, dirty: false };
  const { edits, dirty } = current;

  const change = useCallback(
    (update: (e: LessonEdits) => LessonEdits) =>
      setState((s) => ({ key, edits: update(s.key === key ? s.edits : NO_EDITS), dirty: true })),
    [key],
  );

  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const running = useRef(false);
  const recovery = useSessionRecovery(reconnect);

  // The latest values, for a save started from an event handler after a state change.
  const latest = useRef({ page, edits, dirty });
  useLayoutEffect(() => {
    latest.current = { page, edits, dirty };
  });

  const save = useCallback(async (): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setSaving(true);
    setSaveError(null);
    const { page: loaded, edits: sent } = latest.current;
    try {
      const record = buildLessonBookSave(target.courseId, target.weekNumber, loaded, sent, nextTemporaryId);
      await invoke('data_cahier_save', { save: record });
      // The page is read again after every save: a new entry now has its own
      // id, and a second save must modify it rather than create another.
      try {
        const fresh = await invoke('data_cahier_load', {
          courseId: target.courseId,
          weekNumber: target.weekNumber,
        });
        setReloaded({ key, page: fresh });
      } catch {
        // The save itself went through; the editor shows what it had.
      }
      setState({ key, edits: NO_EDITS, dirty: false });
      // The button that was pressed only greys out: the result is said.
      announce('Cahier de textes enregistré');
      recovery.clear();
      invalidatePendingTasks();
      onSaved();
      return true;
    } catch (error) {
      if (isSessionLost(error)) void recovery.recover();
      setSaveError(describeError(error).message || 'Erreur de sauvegarde');
      return false;
    } finally {
      running.current = false;
      setSaving(false);
    }
  }, [key, target.courseId, target.weekNumber, recovery, onSaved]);

  /** A change that is saved at once (an upload finished, a loaded attachment removed). */
  const changeAndSave = useCallback(
    (update: (e: LessonEdits) => LessonEdits) => {
      const next = update(latest.current.edits);
      latest.current = { ...latest.current, edits: next, dirty: true };
      setState({ key, edits: next, dirty: true });
      return save();
    },
    [key, save],
  );

  const saveIfDirty = useCallback(
    async (): Promise<boolean> => (latest.current.dirty ? save() : true),
    [save],
  );

  return {
    page,
    loading: initial.loading && page === undefined,
    loadError: page === undefined ? initial.error : undefined,
    retryLoad: initial.retry,
    edits,
    dirty,
    change,
    changeAndSave,
    save,
    saveIfDirty,
    saving,
    saveError,
    setSaveError,
    recovery,
    newHomeworkId: nextTemporaryId,
  };
}

export type LessonEditorState = ReturnType<typeof useLessonEditor>;

export const addHomework = (e: LessonEdits, h: NewHomework): LessonEdits => ({
  ...e,
  newHomework: [...e.newHomework, h],
});
export const dropNewHomework = (e: LessonEdits, id: number): LessonEdits => ({
  ...e,
  newHomework: e.newHomework.filter((h) => h.id !== id),
});
export const deleteHomework = (e: LessonEdits, id: string): LessonEdits => ({
  ...e,
  deletedHomework: [...e.deletedHomework, id],
});
export const removeAttachment = (e: LessonEdits, id: string): LessonEdits => ({
  ...e,
  removedAttachments: [...e.removedAttachments, id],
});
export const addUpload = (e: LessonEdits, u: Upload): LessonEdits => ({ ...e, uploads: [...e.uploads, u] });
export const dropUpload = (e: LessonEdits, uploadId: string): LessonEdits => ({
  ...e,
  uploads: e.uploads.filter((u) => u.uploadId !== uploadId),
});
