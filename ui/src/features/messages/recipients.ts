// The people a new discussion can be sent to: the three tabs, what each
// answer holds, and the class filter and search of the recipient step.

export const RECIPIENT_TABS = [
  { kind: 3, label: 'Professeurs' },
  { kind: 4, label: 'Élèves' },
  { kind: 34, label: 'Personnels' },
] as const;

export type RecipientKind = (typeof RECIPIENT_TABS)[number]['kind'];

export const STUDENT_KIND = 4;

export interface ChosenRecipient {
  /** Absent for a person named from elsewhere who was not found in Pronote's lists. */
  id?: string;
  name: string;
  kind: number;
}

export interface RecipientEntry extends ChosenRecipient {
  id: string;
  className: string;
  subjects: string[];
  functionName: string;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const isRecord = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);

/** A recipient is the pair of its id and its kind. */
export const recipientKey = (r: ChosenRecipient) => `${r.kind}:${r.id ?? `?${r.name}`}`;

const collator = new Intl.Collator('fr', { sensitivity: 'base' });

/** The answer of one tab; anything unreadable is left out. Students come sorted by name. */
export function readRecipients(answer: unknown, kind: number): RecipientEntry[] {
  if (!Array.isArray(answer)) return [];
  const list = answer.filter(isRecord).flatMap((r): RecipientEntry[] => {
    const id = text(r.id);
    const name = text(r.name);
    if (!id || !name) return [];
    const subjects = Array.isArray(r.subjects)
      ? r.subjects
          .filter(isRecord)
          .map((s) => text(s.name))
          .filter(Boolean)
      : [];
    return [
      {
        id,
        name,
        kind: typeof r.kind === 'number' ? r.kind : kind,
        className: text(r.className),
        subjects,
        functionName: isRecord(r.function) ? text(r.function.name) : '',
      },
    ];
  });
  return kind === STUDENT_KIND ? list.sort((a, b) => collator.compare(a.name, b.name)) : list;
}

export const hasDetails = (r: RecipientEntry) => r.subjects.length > 0 || r.functionName !== '';

/** The class names of a list, once each, in French order: the choices of the class filter. */
export function classNames(list: RecipientEntry[]): string[] {
  return [...new Set(list.map((r) => r.className).filter(Boolean))].sort(collator.compare);
}

export interface RecipientFilter {
  /** A class name; empty for every class. */
  className: string;
  search: string;
}

export function filterRecipients(
  list: RecipientEntry[],
  { className, search }: RecipientFilter,
): RecipientEntry[] {
  const needle = search.trim().toLocaleLowerCase('fr');
  return list.filter(
    (r) =>
      (!className || r.className === className) &&
      (!needle ||
        r.name.toLocaleLowerCase('fr').includes(needle) ||
        r.className.toLocaleLowerCase('fr').includes(needle)),
  );
}

/** The tabs worth showing: those with someone in them, or all three when none has anyone. */
export function shownTabs(lists: Partial<Record<number, RecipientEntry[]>>): RecipientKind[] {
  const filled = RECIPIENT_TABS.filter((t) => (lists[t.kind]?.length ?? 0) > 0).map((t) => t.kind);
  return filled.length > 0 ? filled : RECIPIENT_TABS.map((t) => t.kind);
}

/** "Professeurs" when shown, else the first tab shown. */
export function firstTab(tabs: RecipientKind[]): RecipientKind {
  return tabs.includes(3) ? 3 : tabs[0];
}

/** Adds or removes a recipient from the chosen ones. */
export function toggleRecipient(chosen: ChosenRecipient[], r: ChosenRecipient): ChosenRecipient[] {
  const key = recipientKey(r);
  return chosen.some((c) => recipientKey(c) === key)
    ? chosen.filter((c) => recipientKey(c) !== key)
    : [...chosen, { id: r.id, name: r.name, kind: r.kind }];
}

/** A person named from elsewhere, replaced by the entry of that kind that has exactly that name. */
export function resolveDirect(direct: ChosenRecipient, list: RecipientEntry[]): ChosenRecipient {
  if (direct.id) return direct;
  const found = list.find((r) => r.name === direct.name);
  return found ? { id: found.id, name: found.name, kind: found.kind } : direct;
}
