// What the messaging screen reads out of the data service's answers: the
// discussion rows, the messages of a thread (oldest first) and the dates as
// the screen writes them.
import { LOCALE, PARIS, parisParts, parseCourseDate, shortDay, clockTime } from '../../shared/dates';
import type { Discussion, FileLink } from '../../shared/screenData';

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const isRecord = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);

/** The list as the service gives it: a record with `items`, or a bare list. */
function itemsOf(answer: unknown, member: string): unknown[] {
  if (Array.isArray(answer)) return answer;
  if (isRecord(answer) && Array.isArray(answer[member])) return answer[member];
  return [];
}

export interface DiscussionRow {
  subject: string;
  creator: string;
  recipientName: string;
  date: string;
  numberOfMessages: number;
  numberOfMessagesUnread: number;
  participantsMessageID: string;
  closed: boolean;
}

/** Rows in the service's order: a row's position is how the core finds the discussion again. */
export function readDiscussionList(answer: unknown): DiscussionRow[] {
  return itemsOf(answer, 'items').map((item) => {
    const d: Partial<Record<keyof Discussion, unknown>> = isRecord(item) ? item : {};
    return {
      subject: text(d.subject),
      creator: text(d.creator),
      recipientName: text(d.recipientName),
      date: text(d.date),
      numberOfMessages: count(d.numberOfMessages),
      numberOfMessagesUnread: count(d.numberOfMessagesUnread),
      participantsMessageID: text(d.participantsMessageID),
      closed: d.closed === true,
    };
  });
}

export interface ShownMessage {
  /** The server's id, or a local one for a reply that is still being sent. */
  key: string;
  /** Absent for the teacher's own messages. */
  author?: string;
  date: string;
  content: string;
  files: FileLink[];
}

const WEB_LINK = /^https?:\/\//i;

function readFiles(value: unknown): FileLink[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).flatMap((f) => {
    const url = text(f.url);
    // Attachments are Pronote's own web links; any other scheme would make the link run or open something else.
    return WEB_LINK.test(url)
      ? [{ kind: Number(f.kind) || 0, name: text(f.name) || url, url, id: text(f.id) }]
      : [];
  });
}

function shownMessage(item: unknown, index: number): ShownMessage {
  const m = isRecord(item) ? item : {};
  const author = isRecord(m.author) ? text(m.author.name) : text(m.author);
  return {
    key: text(m.id) || `m${index}`,
    ...(author ? { author } : {}),
    date: text(m.creationDate) || text(m.date),
    content: text(m.content),
    files: readFiles(m.files),
  };
}

/** The thread oldest first (the service sends `sents` newest first, or a bare list). */
export function readThread(answer: unknown): ShownMessage[] {
  return itemsOf(answer, 'sents').map(shownMessage).reverse();
}

const listDateFormatter = new Intl.DateTimeFormat(LOCALE, {
  timeZone: PARIS,
  day: 'numeric',
  month: 'short',
  year: 'numeric',
});

function readDate(value: string): Date | null {
  if (!value) return null;
  const date = parseCourseDate(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A discussion's date in the list: "3 mars 2026"; an unreadable date stays as written. */
export function listDateText(value: string): string {
  const date = readDate(value);
  return date ? listDateFormatter.format(date) : value;
}

/** A message's date: "3 mars à 14:05"; an unreadable date stays as written. */
export function messageDateText(value: string): string {
  const date = readDate(value);
  return date ? `${shortDay(date)} à ${clockTime(date)}` : value;
}

/** Now as the service writes dates ("16/12/2026 18:30", Paris time), for a reply not yet sent. */
export function nowStamp(now: Date): string {
  const p = parisParts(now);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(p.day)}/${pad(p.month)}/${p.year} ${pad(p.hour)}:${pad(p.minute)}`;
}

export const NO_SUBJECT = '(Sans objet)';

export function subjectText(subject: string): string {
  return subject.trim() ? subject : NO_SUBJECT;
}

export function messageCountText(n: number): string | null {
  if (n <= 0) return null;
  return `${n} ${n === 1 ? 'message' : 'messages'}`;
}

/** Who the discussion is with: its creator, else "À " and its recipient. */
export function participantText(row: Pick<DiscussionRow, 'creator' | 'recipientName'>): {
  sent: boolean;
  text: string;
} {
  return row.creator ? { sent: false, text: row.creator } : { sent: true, text: `À ${row.recipientName}` };
}

/** Pronote text with markup is drawn as sanitized HTML; plain text keeps its line breaks. */
export const isHtmlContent = (content: string) => content.includes('<');
