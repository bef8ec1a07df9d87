// The lesson-book entry as the teacher types it and as Pronote stores it: the
// lesson HTML (a bold title over the text) and the save record, in its full
// form (lesson-book screen) and its reduced form (the timetable card's quick
// editor). Both screens write through here so an entry saved from one reads
// back the same in the other.
import type { JsonObject, JsonValue } from './bridge';
import type { LessonBookEntry, LessonBookPage, SmallAttachment } from './screenData';

/** Pronote's operation codes for a written item. */
export const CREATE = 1;
export const KEEP = 2;
export const DELETE = 3;

// ---------------------------------------------------------------------------
// Lesson HTML

const OPENING = '<div style="font-family: Arial; font-size: 13px;">';

// "&" is escaped as well as "<": a teacher who types "&lt;" must read back
// "&lt;", not "<".
const escapeText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

/** The lesson HTML Pronote stores for a title (optional) and a text. */
export function buildLessonHtml(title: string, text: string): string {
  const head = title ? `<b>${escapeText(title)}</b><br>` : '';
  return `${OPENING}${head}${escapeText(text).replace(/\r\n|\r|\n/g, '<br>')}</div>`;
}

/** The HTML of a new homework's description. */
export function buildHomeworkHtml(text: string): string {
  return `<div>${escapeText(text).replace(/\r\n|\r|\n/g, '<br>')}</div>`;
}

function textWithBreaks(node: Node): string {
  // The parsed document is inert (no script runs, nothing loads): it only reads the text.
  for (const br of Array.from((node as Element).querySelectorAll?.('br') ?? [])) {
    br.replaceWith(node.ownerDocument!.createTextNode('\n'));
  }
  return node.textContent ?? '';
}

/** A stored lesson HTML as the title and text the editor shows. */
export function splitLessonHtml(html: string): { title: string; text: string } {
  const doc = new DOMParser().parseFromString(html ?? '', 'text/html');
  const body = doc.body;
  const first = body.firstElementChild;
  const lead = first?.firstChild;
  if (first && lead instanceof Element && lead.tagName === 'B') {
    const title = lead.textContent ?? '';
    const after = lead.nextSibling;
    lead.remove();
    if (after instanceof Element && after.tagName === 'BR') after.remove();
    return { title, text: textWithBreaks(first).replace(/^\s+/, '') };
  }
  return { title: '', text: textWithBreaks(body) };
}

// ---------------------------------------------------------------------------
// Temporary ids

/** Ids for new items: -1000, -1001, … for the life of the page. */
export function temporaryIds(start = -1000): () => number {
  let next = start;
  return () => next--;
}

// ---------------------------------------------------------------------------
// Content categories

interface Category {
  kind: number;
  label: string;
  sign?: string;
  /** The card's shorter label; none for "Aucune". */
  card?: string;
}

export const CATEGORIES: readonly Category[] = [
  { kind: 0, label: 'Aucune' },
  { kind: 1, label: 'Cours', card: 'Cours' },
  { kind: 2, label: 'Correction', card: 'Correction' },
  { kind: 3, label: 'Devoir sur table', sign: 'DS', card: 'Devoir sur table' },
  { kind: 4, label: 'Interrogation orale', card: 'Interrogation orale' },
  { kind: 5, label: 'Travaux dirigés', card: 'TD' },
  { kind: 6, label: 'Travaux pratiques', card: 'TP' },
  { kind: 7, label: 'Évaluation de compétences', sign: 'EVA', card: 'Evaluation de competences' },
  { kind: 8, label: 'Enseignements pratiques interdisciplinaires', sign: 'EPI', card: 'EPI' },
  { kind: 9, label: 'Accompagnement Personnalisé', sign: 'AP', card: 'AP' },
  { kind: 12, label: 'Visio', card: 'Visio' },
];

export const categoryOption = (c: Category) => (c.sign ? `${c.sign} — ${c.label}` : c.label);

/** The card's label of a content's category; Pronote's own text for a kind the table lacks. */
export function cardCategoryLabel(kind: unknown, pronoteText: unknown): string {
  const known = CATEGORIES.find((c) => c.kind === kind);
  if (known) return known.card ?? '';
  return typeof pronoteText === 'string' ? pronoteText : '';
}

// ---------------------------------------------------------------------------
// Save records

export interface Upload {
  uploadId: string;
  entityId: string;
  name: string;
  kind: number;
}

export interface NewHomework {
  id: number;
  /** yyyy-mm-dd */
  date: string;
  text: string;
}

/** What the teacher changed in the editor; absent members are untouched. */
export interface LessonEdits {
  title?: string;
  text?: string;
  category?: number;
  removedAttachments: readonly string[];
  uploads: readonly Upload[];
  deletedHomework: readonly string[];
  newHomework: readonly NewHomework[];
}

export const NO_EDITS: LessonEdits = {
  removedAttachments: [],
  uploads: [],
  deletedHomework: [],
  newHomework: [],
};

type Content = LessonBookEntry['contents'][number];

const text = (v: JsonValue | undefined): string => (typeof v === 'string' ? v : '');

/** The first entry and its first content, the only ones the editors work on. */
export function firstEntry(page: LessonBookPage | undefined): {
  entry?: LessonBookEntry;
  content?: Content;
} {
  const entry = page?.entries[0];
  return { entry, content: entry?.contents[0] };
}

/** "7/3/2025 0:0:0": Pronote's request date of a yyyy-mm-dd day, without leading zeros. */
export function homeworkDate(isoDate: string): string {
  const [y, m, d] = isoDate.split('-').map(Number);
  return `${d}/${m}/${y} 0:0:0`;
}

/** "14/03/2025" (Pronote's text) as "2025-03-14"; empty unless it has exactly three parts. */
export function isoFromPronoteDay(value: JsonValue | undefined): string {
  const parts = text(value).split('/');
  if (parts.length !== 3) return '';
  const [d, m, y] = parts.map((p) => p.trim());
  if (!/^\d{1,2}$/.test(d) || !/^\d{1,2}$/.test(m) || !/^\d{4}$/.test(y)) return '';
  return `${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
}

const attachment = (a: SmallAttachment, operation: number): JsonObject => ({
  id: a.id,
  name: a.name,
  kind: a.kind,
  operation,
});

function entryRecord(
  courseId: string,
  weekNumber: number,
  entry: LessonBookEntry | undefined,
  entryId: JsonValue,
  content: JsonObject,
  homework: JsonObject[],
  uploads: readonly Upload[],
): JsonObject {
  return {
    courseId,
    weekNumber,
    entries: [
      {
        id: entryId,
        operation: entry ? KEEP : CREATE,
        published: false,
        noteNextSession: entry ? text(entry.noteNextSession) : '',
        privateComment: entry ? text(entry.privateComment) : '',
        contents: [content],
        homework,
      },
    ],
    uploadedFiles: uploads.map((u) => ({
      uploadId: u.uploadId,
      entityId: u.entityId,
      name: u.name,
      kind: u.kind,
    })),
  };
}

/** The full save of the lesson-book editor. */
export function buildLessonBookSave(
  courseId: string,
  weekNumber: number,
  page: LessonBookPage | undefined,
  edits: LessonEdits,
  nextId: () => number,
): JsonObject {
  const { entry, content } = firstEntry(page);
  const loaded = splitLessonHtml(text(content?.description));
  const title = edits.title ?? loaded.title;
  const body = edits.text ?? loaded.text;
  const kind = edits.category ?? content?.category.kind ?? 0;
  const category =
    edits.category !== undefined
      ? { id: 0, kind: edits.category }
      : content
        ? { id: content.category.id, kind: content.category.kind }
        : { id: 0, kind };
  const removed = new Set(edits.removedAttachments);
  const entryId = entry ? entry.id : nextId();
  const contentId = content ? content.id : nextId();
  const record: JsonObject = {
    id: contentId,
    operation: content ? KEEP : CREATE,
    category,
    educationalPath: content ? content.educationalPath : -1,
    themes: content ? content.themes : [],
    description: buildLessonHtml(title, body),
    attachments: [
      ...(content?.attachments ?? []).map((a) => attachment(a, removed.has(a.id) ? DELETE : KEEP)),
      ...edits.uploads.map((u) => ({ id: u.entityId, name: u.name, kind: u.kind, operation: CREATE })),
    ],
  };
  const deleted = new Set(edits.deletedHomework);
  const homework: JsonObject[] = [
    ...(entry?.homework ?? [])
      .filter((h) => deleted.has(h.id))
      .map((h) => ({
        id: h.id,
        operation: DELETE,
        description: text(h.description),
        date: `${text(h.deadline)} 0:0:0`,
        difficulty: h.difficulty,
        duration: h.duration,
        returnKind: 0,
        themes: [],
        attachments: h.attachments.map((a) => attachment(a, KEEP)),
        forAllStudents: h.forAllStudents,
      })),
    ...edits.newHomework.map((h) => ({
      id: h.id,
      operation: CREATE,
      description: buildHomeworkHtml(h.text),
      date: homeworkDate(h.date),
      difficulty: 0,
      duration: 0,
      returnKind: 0,
      themes: [],
      attachments: [],
      forAllStudents: true,
    })),
  ];
  return entryRecord(courseId, weekNumber, entry, entryId, record, homework, edits.uploads);
}

/** The quick editor's save: one content, its attachments kept, no homework. */
export function buildQuickLessonSave(
  courseId: string,
  weekNumber: number,
  page: LessonBookPage | undefined,
  title: string,
  body: string,
): JsonObject {
  const { entry, content } = firstEntry(page);
  const record: JsonObject = {
    id: content ? content.id : -9000,
    operation: content ? KEEP : CREATE,
    category: content ? { id: content.category.id, kind: content.category.kind } : { id: 0, kind: 0 },
    educationalPath: content ? content.educationalPath : -1,
    themes: content ? content.themes : [],
    description: buildLessonHtml(title, body),
    attachments: (content?.attachments ?? []).map((a) => attachment(a, KEEP)),
  };
  return entryRecord(courseId, weekNumber, entry, entry ? entry.id : -9001, record, [], []);
}
