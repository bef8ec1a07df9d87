// The in-place editor of a course's lesson-book entry: category, title and
// text, attachments, and homework. Its card asks it to save before closing.
import { useEffect, useId, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { Download, Paperclip, Plus, Trash2, X } from 'lucide-react';
import { useAnnouncement } from '../../shared/announcer';
import type { JsonValue } from '../../shared/bridge';
import { LOCALE, PARIS } from '../../shared/dates';
import { describeError } from '../../shared/errors';
import {
  CATEGORIES,
  categoryOption,
  firstEntry,
  isoFromPronoteDay,
  splitLessonHtml,
  type Upload,
} from '../../shared/lessonBook';
import { sanitizeHtml } from '../../shared/sanitizeHtml';
import type { FileLink } from '../../shared/screenData';
import { ConfirmDialog } from '../../shared/widgets/Modal';
import { IconButton } from '../../shared/widgets/IconButton';
import { SessionRecoveryNotice } from '../../shared/widgets/SessionRecoveryNotice';
import { HomeworkDialog } from './HomeworkDialog';
import { useAttachmentTransfer } from './attachments';
import {
  addHomework,
  addUpload,
  deleteHomework,
  dropNewHomework,
  dropUpload,
  removeAttachment,
  useLessonEditor,
  type EditorTarget,
} from './useLessonEditor';

export interface EditorHandle {
  /** Saves when there are unsaved changes; true when everything is saved. */
  saveIfDirty(): Promise<boolean>;
}

interface Props {
  target: EditorTarget;
  account: string | null;
  reconnect(): Promise<void>;
  /** The files of the recorded content, which carry the links to download them. */
  files: FileLink[];
  onSaved(): void;
  onDirtyChange(dirty: boolean): void;
  handle: Ref<EditorHandle>;
}

const text = (v: JsonValue | undefined) => (typeof v === 'string' ? v : '');

const weekdayFormatter = new Intl.DateTimeFormat(LOCALE, { timeZone: PARIS, weekday: 'short' });

/** "lun. 16/03" from Pronote's day text. */
export function deadlineLabel(value: JsonValue): string {
  const iso = isoFromPronoteDay(text(value).split(' ')[0]);
  if (!iso) return text(value);
  const [y, m, d] = iso.split('-').map(Number);
  return `${weekdayFormatter.format(new Date(Date.UTC(y, m - 1, d, 12)))} ${iso.slice(8, 10)}/${iso.slice(5, 7)}`;
}

const plainText = (html: string) => new DOMParser().parseFromString(html, 'text/html').body.textContent ?? '';

export function LessonEditor({ target, account, reconnect, files, onSaved, onDirtyChange, handle }: Props) {
  const editor = useLessonEditor(target, account, reconnect, onSaved);
  const { page, edits } = editor;
  const { entry, content } = firstEntry(page);
  const loaded = splitLessonHtml(text(content?.description));
  const locked = entry?.locked === true;
  const [confirm, setConfirm] = useState<{ id: string; description: string } | null>(null);
  const [homeworkOpen, setHomeworkOpen] = useState(false);
  const transfer = useAttachmentTransfer();
  const fileInput = useRef<HTMLInputElement>(null);
  const ids = { category: useId(), title: useId(), text: useId() };
  const errorId = useId();

  useImperativeHandle(handle, () => ({ saveIfDirty: editor.saveIfDirty }), [editor.saveIfDirty]);
  // The card and the page learn when there is something unsaved (the leave guard).
  useEffect(() => onDirtyChange(editor.dirty), [editor.dirty, onDirtyChange]);

  const shownError = editor.saveError ?? transfer.error;
  useAnnouncement(shownError);

  if (editor.loading) {
    return (
      <div className="lb-editor is-loading" aria-busy="true" aria-label="Chargement de l'éditeur">
        <div className="lb-placeholder" />
        <div className="lb-placeholder is-short" />
      </div>
    );
  }
  if (editor.loadError !== undefined || !page) {
    return (
      <p className="lb-error" role="alert">
        {editor.loadError !== undefined ? describeError(editor.loadError).message : 'Erreur de chargement'}
      </p>
    );
  }

  const category = edits.category ?? content?.category.kind ?? 0;
  const attachments = (content?.attachments ?? []).filter((a) => !edits.removedAttachments.includes(a.id));
  const homework = (entry?.homework ?? []).filter((h) => !edits.deletedHomework.includes(h.id));
  const showHomework = homework.length > 0 || edits.newHomework.length > 0 || !locked;

  const upload = async (file: File) => {
    const done: Upload | null = await transfer.upload(file);
    if (done) await editor.changeAndSave((e) => addUpload(e, done));
  };

  return (
    <div className="lb-editor">
      <div className="lb-field">
        <label htmlFor={ids.category}>Catégorie</label>
        <select
          id={ids.category}
          value={category}
          disabled={locked}
          onChange={(e) => editor.change((ed) => ({ ...ed, category: Number(e.target.value) }))}
        >
          {CATEGORIES.map((c) => (
            <option key={c.kind} value={c.kind}>
              {categoryOption(c)}
            </option>
          ))}
        </select>
      </div>
      <div className="lb-field">
        <label htmlFor={ids.title}>Titre (facultatif)</label>
        <input
          id={ids.title}
          type="text"
          value={edits.title ?? loaded.title}
          disabled={locked}
          aria-describedby={shownError ? errorId : undefined}
          onChange={(e) => editor.change((ed) => ({ ...ed, title: e.target.value }))}
        />
      </div>
      {locked ? (
        <div
          className="lb-locked"
          // Pronote's HTML, reduced to the allow-list before it is drawn.
          dangerouslySetInnerHTML={{ __html: sanitizeHtml(text(content?.description)) }}
        />
      ) : (
        <div className="lb-field">
          <label htmlFor={ids.text}>Contenu du cours</label>
          <textarea
            id={ids.text}
            rows={3}
            placeholder="Saisir le contenu du cours..."
            value={edits.text ?? loaded.text}
            aria-describedby={shownError ? errorId : undefined}
            onChange={(e) => editor.change((ed) => ({ ...ed, text: e.target.value }))}
          />
        </div>
      )}

      <div className="lb-attachments">
        <h4 className="lb-subtitle">Pièces jointes</h4>
        <ul>
          {attachments.map((a) => (
            <li key={a.id}>
              <button
                type="button"
                className="lb-file"
                title={`Telecharger ${a.name}`}
                onClick={() => void transfer.download(a.name, files)}
              >
                <Download aria-hidden="true" size={14} /> {a.name}
              </button>
              {!locked && (
                <IconButton
                  className="lb-icon-button"
                  label={`Retirer ${a.name}`}
                  title="Retirer"
                  icon={<X size={14} />}
                  onClick={() => void editor.changeAndSave((e) => removeAttachment(e, a.id))}
                />
              )}
            </li>
          ))}
          {edits.uploads.map((u) => (
            <li key={u.uploadId} className="is-new">
              <span>{u.name} (nouveau)</span>
              <IconButton
                className="lb-icon-button"
                label={`Retirer ${u.name}`}
                title="Retirer"
                icon={<X size={14} />}
                onClick={() => editor.change((e) => dropUpload(e, u.uploadId))}
              />
            </li>
          ))}
        </ul>
        {!locked && (
          <>
            <input
              ref={fileInput}
              type="file"
              hidden
              aria-hidden="true"
              tabIndex={-1}
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                if (file) void upload(file);
              }}
            />
            <button
              type="button"
              className="lb-secondary"
              disabled={transfer.uploading}
              onClick={() => fileInput.current?.click()}
            >
              <Paperclip aria-hidden="true" size={14} />{' '}
              {transfer.uploading ? 'Envoi en cours...' : 'Joindre un fichier'}
            </button>
          </>
        )}
      </div>

      {showHomework && (
        <div className="lb-homework">
          <h4 className="lb-subtitle">Travaux a faire</h4>
          <ul>
            {homework.map((h) => (
              <li key={h.id}>
                <span className="lb-homework__date">Pour le {deadlineLabel(h.deadline)}</span>
                <div
                  className="lb-homework__text"
                  dangerouslySetInnerHTML={{ __html: sanitizeHtml(text(h.description)) }}
                />
                {!locked && (
                  <IconButton
                    className="lb-icon-button"
                    label={`Supprimer le travail pour le ${deadlineLabel(h.deadline)}`}
                    title="Supprimer"
                    icon={<Trash2 size={14} />}
                    onClick={() => setConfirm({ id: h.id, description: plainText(text(h.description)) })}
                  />
                )}
              </li>
            ))}
            {edits.newHomework.map((h) => (
              <li key={h.id} className="is-new">
                <span className="lb-homework__date">
                  Pour le {h.date.slice(8, 10)}/{h.date.slice(5, 7)} (nouveau)
                </span>
                <span className="lb-homework__text">{h.text}</span>
                <IconButton
                  className="lb-icon-button"
                  label={`Retirer le travail pour le ${h.date.slice(8, 10)}/${h.date.slice(5, 7)}`}
                  title="Retirer"
                  icon={<X size={14} />}
                  onClick={() => editor.change((e) => dropNewHomework(e, h.id))}
                />
              </li>
            ))}
          </ul>
          {!locked && (
            <button type="button" className="lb-secondary" onClick={() => setHomeworkOpen(true)}>
              <Plus aria-hidden="true" size={14} /> Ajouter un travail a faire
            </button>
          )}
        </div>
      )}

      <SessionRecoveryNotice
        state={editor.recovery.state}
        busy={editor.saving}
        onResend={() => void editor.save()}
        onReconnect={() => void editor.recovery.recover()}
      />
      {shownError && (
        <p id={errorId} className="lb-error">
          {shownError}
        </p>
      )}
      <div className="lb-editor__actions">
        <button
          type="button"
          className="button button-primary"
          disabled={editor.saving || !editor.dirty}
          onClick={() => void editor.save()}
        >
          {editor.saving ? 'Enregistrement...' : 'Enregistrer'}
        </button>
        {editor.dirty && <span className="lb-unsaved">Modifications non enregistrées</span>}
      </div>

      <ConfirmDialog
        open={confirm !== null}
        title="Supprimer le travail ?"
        variant="danger"
        confirmLabel="Supprimer"
        onClose={() => setConfirm(null)}
        onConfirm={() => {
          if (confirm) editor.change((e) => deleteHomework(e, confirm.id));
        }}
      >
        <p>
          Ce travail a faire sera supprime lors de la sauvegarde.{' '}
          {confirm &&
            (confirm.description.length > 100
              ? `${confirm.description.slice(0, 100)}...`
              : confirm.description)}
        </p>
      </ConfirmDialog>
      <HomeworkDialog
        open={homeworkOpen}
        defaultDate={isoFromPronoteDay(page.defaultHomeworkDate)}
        onClose={() => setHomeworkOpen(false)}
        onAdd={(date, description) =>
          editor.change((e) => addHomework(e, { id: editor.newHomeworkId(), date, text: description }))
        }
      />
    </div>
  );
}
