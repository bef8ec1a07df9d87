// The tree the non-visual exploration walks: five sections of the teacher's
// Pronote data, each branch fetched the first time it is opened. Labels are
// short sentences made to be spoken.
import { invoke } from '../../shared/bridge';
import { addDays, isoDay, mondayOf, parisParts, parseCourseDate, PARIS } from '../../shared/dates';
import type { JsonValue } from '../../shared/bridge';
import type {
  Discussion,
  DiscussionMessage,
  GradePage,
  LessonSummary,
  NamedEntity,
  ReportCard,
  TimetableItem,
} from '../../shared/screenData';

export interface BlindNode {
  id: string;
  label: string;
  detail?: string;
  spellable?: string;
  children?: BlindNode[];
  loader?: () => Promise<BlindNode[]>;
}

export const hasChildren = (node: BlindNode | null | undefined): boolean =>
  !!node && ((node.children?.length ?? 0) > 0 || node.loader !== undefined);

/** The data the tree reads, one call per branch; the page's bridge by default. */
export interface BlindData {
  fetchTimetable(date: string): Promise<{ classes: TimetableItem[] }>;
  fetchClasses(): Promise<NamedEntity[]>;
  fetchServices(className: string): Promise<{ id: string; name: string }[]>;
  fetchGrades(className: string, service?: string, period?: string): Promise<GradePage>;
  fetchStudents(className: string): Promise<NamedEntity[]>;
  fetchBulletin(student: string, className: string, period?: string): Promise<ReportCard>;
  fetchDiscussions(): Promise<{ items: Discussion[] }>;
  fetchDiscussionMessages(index: number): Promise<{ sents: DiscussionMessage[] }>;
  fetchResources(from: string, to: string): Promise<LessonSummary[]>;
  fetchResourceContent(id: string): Promise<{
    contents: {
      title?: JsonValue;
      category?: JsonValue;
      categoryText?: JsonValue;
      description?: JsonValue;
    }[];
  }>;
}

const orUndefined = (s: string | undefined) => (s === undefined || s === '' ? undefined : s);

export const bridgeData: BlindData = {
  fetchTimetable: (date) => invoke('data_fetch_timetable', { date }),
  fetchClasses: () => invoke('data_fetch_classes', {}),
  fetchServices: (className) => invoke('data_fetch_services', { class: className }),
  fetchGrades: (className, service, period) =>
    invoke('data_fetch_grades', {
      class: className,
      service: orUndefined(service),
      period: orUndefined(period),
    }),
  fetchStudents: (className) => invoke('data_fetch_students', { class: className }),
  fetchBulletin: (student, className, period) =>
    invoke('data_fetch_bulletin', { student, class: className, period: orUndefined(period) }),
  fetchDiscussions: () => invoke('data_fetch_discussions_list', {}),
  fetchDiscussionMessages: (index) => invoke('data_fetch_discussion_messages_by_index', { index }),
  fetchResources: (from, to) => invoke('data_fetch_resources', { from, to }),
  fetchResourceContent: (id) => invoke('data_fetch_resource_by_id', { resourceId: id }),
};

// ---------------------------------------------------------------------------
// Words

const dayFormatter = new Intl.DateTimeFormat('fr-FR', {
  timeZone: PARIS,
  weekday: 'long',
  day: 'numeric',
  month: 'long',
});

/** "lundi 3 mars". */
export function spokenDay(date: Date): string {
  return dayFormatter.format(date).toLowerCase();
}

/** "8h" on the hour, else "8h 05". */
export function spokenTime(date: Date): string {
  const { hour, minute } = parisParts(date);
  return minute === 0 ? `${hour}h` : `${hour}h ${String(minute).padStart(2, '0')}`;
}

const text = (v: JsonValue | undefined): string =>
  v === undefined || v === null ? '' : typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '';

/** Markup turned into plain text, whitespace collapsed. */
export function plainText(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  doc.querySelectorAll('br, p, div, li').forEach((el) => el.append(' '));
  return (doc.body.textContent ?? '').replace(/\s+/g, ' ').trim();
}

const cut = (s: string, n: number) => (s.length > n ? `${s.slice(0, n)}...` : s);
const joinParts = (parts: (string | undefined)[], sep: string) => parts.filter((p) => p).join(sep);

/** A grade as a number (comma or point), or null for codes and empty values. */
export function gradeValue(v: JsonValue): number | null {
  const s = text(v).trim().replace(',', '.');
  if (!/^-?\d+(\.\d+)?$/.test(s)) return null;
  return Number(s);
}

// ---------------------------------------------------------------------------
// Timetable

function courseNode(item: TimetableItem, dateId: string, i: number): BlindNode {
  const start = parseCourseDate(item.startDate);
  const end = parseCourseDate(item.endDate);
  const lesson = item.is === 'lesson' ? item : null;
  const subject = lesson?.subject?.name;
  const label = joinParts(
    [
      `${spokenTime(start)} à ${spokenTime(end)}`,
      subject || 'Sans matière',
      lesson?.groupNames.join(', '),
      (item.is === 'activity' ? [] : item.classrooms).join(', '),
    ],
    ', ',
  );
  const teachers = item.is === 'activity' ? [] : item.teacherNames;
  const detail = joinParts(
    [
      lesson?.canceled ? 'Cours annulé' : '',
      lesson?.test ? 'Évaluation' : '',
      lesson?.status ?? '',
      teachers.length ? `Professeur: ${teachers.join(', ')}` : '',
    ],
    '. ',
  );
  return { id: `edt-${dateId}-${i}`, label, detail: detail || undefined, spellable: subject || undefined };
}

async function timetableDays(data: BlindData, monday: Date): Promise<BlindNode[]> {
  const week = await data.fetchTimetable(isoDay(monday));
  const byDay = new Map<string, TimetableItem[]>();
  for (const item of week.classes) {
    if (item.is === 'lesson' && (item.kind === 1 || item.kind === 4)) continue;
    const day = isoDay(parseCourseDate(item.startDate));
    byDay.set(day, [...(byDay.get(day) ?? []), item]);
  }
  const days: BlindNode[] = [];
  for (let d = 0; d < 6; d++) {
    const date = addDays(monday, d);
    const id = isoDay(date);
    const courses = (byDay.get(id) ?? []).sort(
      (a, b) => parseCourseDate(a.startDate).getTime() - parseCourseDate(b.startDate).getTime(),
    );
    if (d === 5 && courses.length === 0) continue;
    const day = spokenDay(date);
    days.push({
      id: `edt-${id}`,
      label: courses.length ? `${day}, ${courses.length} cours` : `${day}, aucun cours`,
      spellable: day,
      children: courses.map((c, i) => courseNode(c, id, i)),
    });
  }
  return days;
}

// ---------------------------------------------------------------------------
// Grades

const absentText = (k: string) => `absent (${k} ${k === '1' ? 'séance' : 'séances'})`;

function gradeChildren(page: GradePage, index: number, idPrefix: string): BlindNode[] {
  const a = page.assignments[index];
  const scale = text(a.scale);
  return a.grades.flatMap((g, i) => {
    const raw = text(g.value);
    if (raw === '') return [];
    const who = page.students.find((s) => s.id === g.studentId)?.name ?? 'Élève inconnu';
    const absent = /^\|(\d+)$/.exec(raw);
    const value = absent ? absentText(absent[1]) : `${raw} sur ${scale}`;
    return [{ id: `${idPrefix}-${i}`, label: `${who}: ${value}` }];
  });
}

/** "{name}, du {date}, moyenne {average} sur {scale}", with its detail. */
export function assignmentNode(page: GradePage, index: number, id: string): BlindNode {
  const a = page.assignments[index];
  const numbers = a.grades.map((g) => gradeValue(g.value)).filter((n): n is number => n !== null);
  const day = a.date ? a.date.split(' ')[0] : '';
  const average = numbers.length ? numbers.reduce((s, n) => s + n, 0) / numbers.length : null;
  const label =
    `${a.name}, ${day ? `du ${day}` : ''}` +
    (average !== null ? `, moyenne ${average.toFixed(1)}` : '') +
    ` sur ${text(a.scale)}`;
  const coefficient = text(a.coefficient);
  const detail = joinParts(
    [
      coefficient ? `coefficient ${coefficient}` : '',
      numbers.length ? `minimum ${Math.min(...numbers)}` : '',
      numbers.length ? `maximum ${Math.max(...numbers)}` : '',
      numbers.length ? `${numbers.length} notes` : '',
    ],
    ', ',
  );
  const children = gradeChildren(page, index, id);
  return { id, label, detail: detail || undefined, children };
}

function assignmentsLoader(
  data: BlindData,
  cls: NamedEntity,
  service: { id: string; name: string },
  period: string,
) {
  return async () => {
    const page = await data.fetchGrades(cls.name, service.name, period);
    return page.assignments.map((_, i) =>
      assignmentNode(page, i, `notes-${cls.id}-${service.id}-${period}-${i}`),
    );
  };
}

function gradeClassNode(data: BlindData, cls: NamedEntity, period: string): BlindNode {
  return {
    id: `notes-${cls.id}-${period}`,
    label: cls.name,
    spellable: cls.name,
    loader: async () => {
      const services = await data.fetchServices(cls.name);
      if (services.length === 1) return assignmentsLoader(data, cls, services[0], period)();
      return services.map((s) => ({
        id: `notes-${cls.id}-${s.id}-${period}`,
        label: s.name,
        loader: assignmentsLoader(data, cls, s, period),
      }));
    },
  };
}

/** The periods of kind 2 of the first class's grades, by name. */
async function gradePeriods(data: BlindData, first: NamedEntity): Promise<string[]> {
  // A class taught in several services has no grade page without one of them.
  const [service] = await data.fetchServices(first.name);
  const page = await data.fetchGrades(first.name, service?.name);
  return (page.classes[0]?.periods ?? []).filter((p) => p.kind === 2).map((p) => p.name);
}

async function byPeriod(
  data: BlindData,
  classes: NamedEntity[],
  prefix: string,
  classNode: (c: NamedEntity, period: string) => BlindNode,
): Promise<BlindNode[]> {
  if (classes.length === 0) return [];
  const periods = await gradePeriods(data, classes[0]);
  if (periods.length === 0) return classes.map((c) => classNode(c, ''));
  return periods.map((p) => ({
    id: `${prefix}-period-${p}`,
    label: p,
    children: classes.map((c) => classNode(c, p)),
  }));
}

// ---------------------------------------------------------------------------
// Report cards

const spokenNumber = (n: number | null) => (n === null ? '—' : String(n));

export function reportCardNodes(card: ReportCard, idPrefix: string): BlindNode[] {
  if (card.subjects.length === 0) return [];
  const overall = card.overallAssessments.flatMap((o, i) => {
    const name = text(o.name);
    if (!name) return [];
    const value = text(o.value);
    return [{ id: `${idPrefix}-a${i}`, label: value ? `${name}: ${value}` : name }];
  });
  const subjects = card.subjects.map((s, i) => ({
    id: `${idPrefix}-s${i}`,
    label: `${s.subject?.name || 'Matière inconnue'}: ${spokenNumber(s.averages.student)}, classe ${spokenNumber(s.averages.classOverall)}`,
    detail:
      joinParts(
        [
          s.teachers.length ? `Professeur: ${s.teachers.map((t) => t.name).join(', ')}` : '',
          s.averages.min !== null ? `minimum ${s.averages.min}` : '',
          s.averages.max !== null ? `maximum ${s.averages.max}` : '',
          `coefficient ${s.coef}`,
          s.assessments.filter((x) => x).length
            ? `Appréciation: ${s.assessments.filter((x) => x).join('. ')}`
            : '',
        ],
        '. ',
      ) || undefined,
  }));
  return [...overall, ...subjects];
}

function bulletinClassNode(data: BlindData, cls: NamedEntity, period: string): BlindNode {
  return {
    id: `bull-${cls.id}-${period}`,
    label: cls.name,
    spellable: cls.name,
    loader: async () =>
      (await data.fetchStudents(cls.name)).map((st) => {
        const id = `bull-${cls.id}-${st.id}-${period}`;
        return {
          id,
          label: st.name,
          loader: async () => reportCardNodes(await data.fetchBulletin(st.name, cls.name, period), id),
        };
      }),
  };
}

// ---------------------------------------------------------------------------
// Messages

function messageNode(m: DiscussionMessage, creator: string, id: string): BlindNode {
  const author = typeof m.author === 'string' && m.author ? m.author : creator || 'Inconnu';
  const body = plainText(text(m.content));
  return {
    id,
    label: `${author}, ${m.creationDate.split(' ')[0]}: ${cut(body, 80)}`,
    detail: body || undefined,
  };
}

async function discussionNodes(data: BlindData): Promise<BlindNode[]> {
  const list = await data.fetchDiscussions();
  return list.items.map((d, index) => {
    const creator = text(d.creator);
    const id = `msg-${d.participantsMessageID || index}`;
    return {
      id,
      label: `${d.subject}${creator ? ` — ${creator}` : ''}${d.numberOfMessagesUnread > 0 ? ', non lu' : ''}`,
      spellable: d.subject,
      loader: async () => {
        const messages = (await data.fetchDiscussionMessages(index)).sents.slice().reverse();
        return messages.map((m, i) => messageNode(m, creator, `${id}-${i}`));
      },
    };
  });
}

// ---------------------------------------------------------------------------
// Lesson book

async function lessonBookDays(data: BlindData, monday: Date): Promise<BlindNode[]> {
  const friday = addDays(monday, 4);
  const entries = await data.fetchResources(isoDay(monday), isoDay(friday));
  const days: BlindNode[] = [];
  for (let d = 0; d < 5; d++) {
    const date = addDays(monday, d);
    const dayId = isoDay(date);
    const own = entries
      .filter((e) => isoDay(parseCourseDate(e.startDate)) === dayId)
      .sort((a, b) => parseCourseDate(a.startDate).getTime() - parseCourseDate(b.startDate).getTime());
    const day = spokenDay(date);
    const count =
      own.length === 0 ? 'aucune séance' : `${own.length} ${own.length === 1 ? 'séance' : 'séances'}`;
    days.push({
      id: `cahier-${dayId}`,
      label: `${day}, ${count}`,
      spellable: day,
      children: own.map((e, i) => lessonEntryNode(data, e, `cahier-${dayId}-${i}`)),
    });
  }
  return days;
}

function lessonEntryNode(data: BlindData, e: LessonSummary, id: string): BlindNode {
  const node: BlindNode = {
    id,
    label: joinParts(
      [e.subject?.name || 'Sans matière', e.groups.join(', '), spokenTime(parseCourseDate(e.startDate))],
      ', ',
    ),
  };
  if (e.id) {
    node.loader = async () => {
      const resource = await data.fetchResourceContent(e.id);
      if (resource.contents.length === 0) return [{ id: `${id}-0`, label: 'Aucun contenu renseigné' }];
      return resource.contents.map((c, i) => {
        const title = text(c.title) || text(c.categoryText) || text(c.category);
        const whole = plainText(text(c.description));
        const excerpt = cut(whole, 100);
        const label = title && excerpt ? `${title}: ${excerpt}` : title || excerpt || 'Contenu sans titre';
        return { id: `${id}-${i}`, label, detail: whole || undefined };
      });
    };
  }
  return node;
}

// ---------------------------------------------------------------------------
// Sections

export const SECTION_IDS = ['edt', 'notes', 'bulletins', 'messages', 'cahier'] as const;

/** The five sections for a week offset from the week of `today`. */
export function buildSections(
  weekOffset: number,
  data: BlindData = bridgeData,
  today = new Date(),
): BlindNode[] {
  const monday = addDays(mondayOf(today), 7 * weekOffset);
  return [
    { id: 'edt', label: 'Emploi du temps', loader: () => timetableDays(data, monday) },
    {
      id: 'notes',
      label: 'Notes',
      loader: async () =>
        byPeriod(data, await data.fetchClasses(), 'notes', (c, p) => gradeClassNode(data, c, p)),
    },
    {
      id: 'bulletins',
      label: 'Bulletins',
      loader: async () =>
        byPeriod(
          data,
          (await data.fetchClasses()).filter((c) => c.kind === 1),
          'bull',
          (c, p) => bulletinClassNode(data, c, p),
        ),
    },
    { id: 'messages', label: 'Messages', loader: () => discussionNodes(data) },
    { id: 'cahier', label: 'Cahier de textes', loader: () => lessonBookDays(data, monday) },
  ];
}
