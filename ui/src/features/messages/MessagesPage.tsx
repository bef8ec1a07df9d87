// "/messages": the teacher's Pronote discussions. The list opens a thread,
// read message by message, with a reply box under it; "Nouveau" starts a new
// discussion in the dialog any screen can open.
import { ArrowLeft, CornerUpLeft, PenSquare, Send, UserRound } from 'lucide-react';
import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import { useCompose } from '../../shared/dialogsContext';
import { sanitizeHtml } from '../../shared/sanitizeHtml';
import { describeError } from '../../shared/errors';
import { ErrorBox, LoadingIndicator } from '../../shared/widgets/ErrorBox';
import { IconButton } from '../../shared/widgets/IconButton';
import {
  isHtmlContent,
  listDateText,
  messageCountText,
  messageDateText,
  participantText,
  subjectText,
  type DiscussionRow,
  type ShownMessage,
} from './messages';
import { useMessaging, type ThreadState } from './useMessaging';
import './messages.css';

const LOAD_FAILED = 'Erreur de chargement';

export function MessagesPage({ clock }: { clock?: () => Date }) {
  const m = useMessaging({ clock });
  const { openCompose } = useCompose();
  // Focus follows the teacher: into the thread when it opens, back to its row when it closes.
  const lastOpened = useRef<number | null>(null);
  const rowRefs = useRef(new Map<number, HTMLButtonElement>());
  const threadIndex = m.thread.index;
  useEffect(() => {
    if (threadIndex !== null) {
      lastOpened.current = threadIndex;
      return;
    }
    if (lastOpened.current !== null) rowRefs.current.get(lastOpened.current)?.focus();
  }, [threadIndex]);

  const { rows, error, loading, retry } = m.list;
  if (loading) return <LoadingIndicator text="Chargement des messages..." />;
  if (!rows) {
    const message = error === undefined ? LOAD_FAILED : describeError(error).message || LOAD_FAILED;
    return (
      <section className="msg-page">
        <h1 className="visually-hidden">Messages</h1>
        <ErrorBox message={message} onRetry={retry} />
      </section>
    );
  }

  if (m.selected && threadIndex !== null) {
    return (
      <section className="msg-page">
        <ThreadView
          row={m.selected}
          thread={m.thread}
          onBack={m.back}
          onType={m.type}
          onSend={() => void m.sendReply()}
        />
      </section>
    );
  }

  return (
    <section className="msg-page" aria-labelledby="msg-title">
      <div className="msg-head">
        <h1 id="msg-title" className="msg-title">
          Messages
        </h1>
        <button type="button" className="button button-primary" onClick={() => openCompose()}>
          <PenSquare aria-hidden="true" size={16} />
          Nouveau
        </button>
      </div>
      {rows.length === 0 ? (
        <p className="msg-empty">Aucune discussion</p>
      ) : (
        <ul className="msg-list">
          {rows.map((row, index) => (
            <li key={row.participantsMessageID || index}>
              <DiscussionButton
                row={row}
                ref={(node) => {
                  if (node) rowRefs.current.set(index, node);
                  else rowRefs.current.delete(index);
                }}
                onOpen={() => void m.open(index)}
              />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * A comma for screen readers between parts the layout sets apart: white space
 * between flex items does not reach the accessible text.
 */
function Pause() {
  return <span className="visually-hidden">, </span>;
}

function Participant({ row }: { row: DiscussionRow }) {
  const who = participantText(row);
  return (
    <span className="msg-participant">
      {who.sent ? <Send aria-hidden="true" size={14} /> : <UserRound aria-hidden="true" size={14} />}
      {who.text}
    </span>
  );
}

function DiscussionButton({
  row,
  ref,
  onOpen,
}: {
  row: DiscussionRow;
  ref: (node: HTMLButtonElement | null) => void;
  onOpen: () => void;
}) {
  const unread = row.numberOfMessagesUnread;
  const countText = messageCountText(row.numberOfMessages);
  return (
    <button type="button" ref={ref} className={`msg-row${unread > 0 ? ' is-unread' : ''}`} onClick={onOpen}>
      <span className="msg-row__top">
        <span className="msg-row__subject">{subjectText(row.subject)}</span>
        {unread > 0 && (
          <>
            <Pause />
            <span className="badge msg-row__badge">
              {unread}
              <span className="visually-hidden"> non lus</span>
            </span>
          </>
        )}
      </span>
      <Pause />
      <span className="msg-row__meta">
        {countText && (
          <>
            <span>{countText}</span>
            <Pause />
          </>
        )}
        <Participant row={row} />
        {row.date && <span> · {listDateText(row.date)}</span>}
      </span>
    </button>
  );
}

function ThreadView({
  row,
  thread,
  onBack,
  onType,
  onSend,
}: {
  row: DiscussionRow;
  thread: ThreadState;
  onBack: () => void;
  onType: (text: string) => void;
  onSend: () => void;
}) {
  const backRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const endRef = useRef<HTMLDivElement>(null);
  // The back button takes the focus, described by the subject: a screen reader
  // says both (a focused heading is not presented by every screen reader).
  useEffect(() => {
    backRef.current?.focus();
  }, []);
  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [thread.messages]);

  return (
    <div className="msg-thread">
      <div className="msg-thread__head">
        <IconButton
          ref={backRef}
          label="Retour aux discussions"
          icon={<ArrowLeft size={18} />}
          onClick={onBack}
          aria-describedby={titleId}
          disabled={thread.sending}
        />
        <div>
          <h1 className="msg-title" id={titleId}>
            {subjectText(row.subject)}
          </h1>
          <p className="msg-row__meta">
            <Participant row={row} />
            {row.date && <span> · {listDateText(row.date)}</span>}
          </p>
        </div>
      </div>
      {thread.loading ? (
        <LoadingIndicator text="Chargement des messages..." />
      ) : (
        thread.messages && (
          <ol className="msg-messages" aria-label="Messages de la discussion">
            {thread.messages.map((message) => (
              <li key={message.key}>
                <MessageCard message={message} />
              </li>
            ))}
          </ol>
        )
      )}
      <div ref={endRef} />
      {thread.messages && !row.closed && <ReplyBox thread={thread} onType={onType} onSend={onSend} />}
    </div>
  );
}

function MessageCard({ message }: { message: ShownMessage }) {
  const mine = message.author === undefined;
  const author = message.author ?? 'Moi';
  return (
    <article className={`msg-card${mine ? ' is-mine' : ''}`}>
      <h2 className="msg-card__head">
        <span className="msg-card__author">{author}</span>
        <Pause />
        <span className="msg-card__date">{messageDateText(message.date)}</span>
      </h2>
      {isHtmlContent(message.content) ? (
        <div className="msg-card__body" dangerouslySetInnerHTML={{ __html: sanitizeHtml(message.content) }} />
      ) : (
        <div className="msg-card__body is-plain">{message.content}</div>
      )}
      {message.files.length > 0 && (
        <ul className="msg-card__files" aria-label="Pièces jointes">
          {message.files.map((f) => (
            <li key={f.id || f.url}>
              <a href={f.url} target="_blank" rel="noreferrer noopener">
                {f.name}
              </a>
            </li>
          ))}
        </ul>
      )}
    </article>
  );
}

function ReplyBox({
  thread,
  onType,
  onSend,
}: {
  thread: ThreadState;
  onType: (text: string) => void;
  onSend: () => void;
}) {
  // The failure is spoken by its toast; the line under the box keeps it in sight.
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      onSend();
    }
  };
  return (
    <form
      className="msg-reply"
      onSubmit={(e) => {
        e.preventDefault();
        onSend();
      }}
    >
      <label htmlFor="msg-reply-text" className="visually-hidden">
        Répondre
      </label>
      <textarea
        id="msg-reply-text"
        className="msg-reply__text"
        placeholder="Répondre..."
        rows={2}
        value={thread.draft}
        aria-describedby={thread.replyError ? 'msg-reply-error' : undefined}
        aria-invalid={thread.replyError ? true : undefined}
        onChange={(e) => onType(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <IconButton
        type="submit"
        className="msg-reply__send"
        label="Envoyer la réponse"
        icon={thread.sending ? <span className="spinner" /> : <CornerUpLeft size={18} />}
        disabled={!thread.draft.trim() || thread.sending}
      />
      {thread.replyError && (
        <p id="msg-reply-error" className="msg-reply__error">
          {thread.replyError}
        </p>
      )}
    </form>
  );
}
