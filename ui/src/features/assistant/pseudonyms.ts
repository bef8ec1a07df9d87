// Keeps the names of students, parents and staff on this machine: before text
// goes to the companion service each known name becomes a stable label
// ("Élève 3", "Parent 1", "Personnel 2"), and the labels in its answers become
// the real names again. The table lives in memory for one conversation only.

export type PersonKind = 'student' | 'parent' | 'staff';

const LABELS: Record<PersonKind, string> = { student: 'Élève', parent: 'Parent', staff: 'Personnel' };

interface Person {
  kind: PersonKind;
  label: string;
  /** The name as Pronote writes it, without civility or trailing note ("DURAND Léa"). */
  name: string;
  surnames: string[];
  firstNames: string[];
}

// Characters that continue a word: a name never matches inside a longer word.
const BEFORE = '(?<![\\p{L}\\p{N}_-])';
const AFTER = '(?![\\p{L}\\p{N}_-])';
const CIVILITY = /^(?:m\.?\s+et\s+mme|monsieur|madame|mademoiselle|mme|mlle|mr|m\.)\s+/iu;
const PARENT_MARK = /\b(?:responsable|parent|m\.?\s+et\s+mme)\b/iu;
const IS_UPPER_WORD = /^[\p{Lu}][\p{Lu}'’-]+$/u;
// "M. DURAND Paul", "Mme LE GALL Anne-Marie" in any text.
const CIVIL_NAME =
  /(?:M\.|Mme|Mlle|Monsieur|Madame)\s+((?:[\p{Lu}][\p{Lu}'’-]+\s+)+[\p{Lu}][\p{Ll}'’-]+(?:-[\p{Lu}][\p{Ll}'’-]+)*)/gu;

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const fold = (text: string) => text.toLocaleLowerCase('fr').replace(/\s+/g, ' ').trim();
const capitalised = (word: string) =>
  word
    .toLocaleLowerCase('fr')
    .replace(/(^|[-'’])(\p{L})/gu, (_m, sep: string, letter: string) => sep + letter.toLocaleUpperCase('fr'));

/** Splits "Mme DURAND Léa (CPE)" into its surname and first-name words; null when it is no name. */
function parseName(raw: string): { name: string; surnames: string[]; firstNames: string[] } | null {
  const name = raw
    .replace(/\([^)]*\)/g, ' ')
    .replace(CIVILITY, '')
    .replace(/\s+/g, ' ')
    .trim();
  const words = name.split(' ').filter((w) => /\p{L}{2}/u.test(w));
  if (words.length < 2) return null;
  const surnames = words.filter((w) => IS_UPPER_WORD.test(w));
  if (surnames.length === 0 || surnames.length === words.length) return null;
  const firstNames = words.filter((w) => !IS_UPPER_WORD.test(w));
  return { name, surnames, firstNames };
}

interface Rules {
  /** Whole names, either order, any letter case. */
  full: RegExp | null;
  fullTable: Map<string, string>;
  /** A surname or first name alone, as written in the name or capitalised. */
  single: RegExp | null;
  singleTable: Map<string, string>;
}

export class Pseudonymizer {
  private readonly people: Person[] = [];
  private readonly byName = new Map<string, Person>();
  private readonly counts: Record<PersonKind, number> = { student: 0, parent: 0, staff: 0 };
  private rules: Rules | null = null;

  get size(): number {
    return this.people.length;
  }

  /** Records a person; the same name always keeps its first label. Returns the label, or null. */
  addPerson(rawName: string, kind: PersonKind): string | null {
    const parsed = parseName(rawName);
    if (!parsed) return null;
    const key = fold([...parsed.surnames, ...parsed.firstNames].join(' '));
    const known = this.byName.get(key);
    if (known) return known.label;
    this.counts[kind] += 1;
    const person: Person = { kind, label: `${LABELS[kind]} ${this.counts[kind]}`, ...parsed };
    this.people.push(person);
    this.byName.set(key, person);
    this.rules = null;
    return person.label;
  }

  /** Names found in a tool's result: students under student fields, others from who wrote or teaches. */
  learn(value: unknown): void {
    const visit = (v: unknown, key: string): void => {
      if (typeof v === 'string') {
        this.learnText(v, key);
        return;
      }
      if (Array.isArray(v)) {
        for (const item of v) visit(item, key);
        return;
      }
      if (v && typeof v === 'object') {
        const record = v as Record<string, unknown>;
        if (STUDENT_LISTS.has(key) && typeof record.name === 'string') this.addPerson(record.name, 'student');
        if (PERSON_FIELDS.has(key) && typeof record.name === 'string') this.addPerson(record.name, 'staff');
        for (const [k, child] of Object.entries(record)) visit(child, k);
      }
    };
    visit(value, '');
  }

  private learnText(text: string, key: string): void {
    if (STUDENT_FIELDS.has(key) || STUDENT_LISTS.has(key)) {
      this.addPerson(text, 'student');
    } else if (PERSON_FIELDS.has(key)) {
      if (this.isKnown(text)) return;
      this.addPerson(text, PARENT_MARK.test(text) ? 'parent' : 'staff');
    }
    for (const m of text.matchAll(CIVIL_NAME)) {
      if (!this.isKnown(m[1])) this.addPerson(m[1], 'staff');
    }
  }

  private isKnown(rawName: string): boolean {
    const parsed = parseName(rawName);
    return parsed !== null && this.byName.has(fold([...parsed.surnames, ...parsed.firstNames].join(' ')));
  }

  /** The text with every known name replaced by its label. */
  conceal(text: string): string {
    if (!text || this.people.length === 0) return text;
    const rules = this.currentRules();
    let out = text;
    if (rules.full) out = out.replace(rules.full, (m) => rules.fullTable.get(fold(m)) ?? m);
    if (rules.single) out = out.replace(rules.single, (m) => rules.singleTable.get(m) ?? m);
    return out;
  }

  /** The text with every label of this conversation replaced by the real name. */
  reveal(text: string): string {
    if (!text || this.people.length === 0) return text;
    return text.replace(LABEL_PATTERN, (m, word: string, n: string) => {
      const kind = labelKind(word);
      const person = kind && this.people.find((p) => p.kind === kind && p.label.endsWith(` ${n}`));
      return person ? person.name : m;
    });
  }

  /** `conceal` or `reveal` applied to every text inside a JSON-like value. */
  mapTexts(value: unknown, change: (text: string) => string): unknown {
    if (typeof value === 'string') return change(value);
    if (Array.isArray(value)) return value.map((v) => this.mapTexts(v, change));
    if (value && typeof value === 'object') {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, this.mapTexts(v, change)]));
    }
    return value;
  }

  private currentRules(): Rules {
    if (this.rules) return this.rules;
    const fullTable = new Map<string, string>();
    const singles = new Map<string, Set<Person>>();
    const addSingle = (word: string, person: Person) => {
      for (const form of new Set([word, capitalised(word), word.toLocaleUpperCase('fr')])) {
        let set = singles.get(form);
        if (!set) singles.set(form, (set = new Set()));
        set.add(person);
      }
    };
    for (const p of this.people) {
      const surname = p.surnames.join(' ');
      const first = p.firstNames.join(' ');
      fullTable.set(fold(`${surname} ${first}`), p.label);
      fullTable.set(fold(`${first} ${surname}`), p.label);
      fullTable.set(fold(p.name), p.label);
      addSingle(surname, p);
      addSingle(first, p);
    }
    const singleTable = new Map<string, string>();
    for (const [form, set] of singles) {
      // A first name two students share stands for both: the model can ask which one.
      singleTable.set(form, [...set].map((p) => p.label).join(' ou '));
    }
    const alternation = (forms: Iterable<string>, spaced: boolean) =>
      [...forms]
        .sort((a, b) => b.length - a.length)
        .map((f) => (spaced ? f.split(' ').map(escape).join('\\s+') : escape(f)))
        .join('|');
    this.rules = {
      full: fullTable.size
        ? new RegExp(`${BEFORE}(?:${alternation(fullTable.keys(), true)})${AFTER}`, 'giu')
        : null,
      fullTable,
      single: singleTable.size
        ? new RegExp(`${BEFORE}(?:${alternation(singleTable.keys(), false)})${AFTER}`, 'gu')
        : null,
      singleTable,
    };
    return this.rules;
  }
}

const STUDENT_LISTS = new Set(['students', 'eleves']);
const STUDENT_FIELDS = new Set(['student', 'studentName', 'eleve']);
const PERSON_FIELDS = new Set([
  'teacher',
  'teachers',
  'teacherNames',
  'author',
  'creator',
  'recipientName',
  'staff',
  'accompagnateurs',
  'from',
  'sender',
  'recipients',
]);

const LABEL_PATTERN = new RegExp(`${BEFORE}([ÉéEe]l[èe]ve|Parent|Personnel)\\s+(\\d+)${AFTER}`, 'giu');

function labelKind(word: string): PersonKind | null {
  const w = fold(word);
  if (w === 'élève' || w === 'eleve' || w === 'elève' || w === 'éleve') return 'student';
  if (w === 'parent') return 'parent';
  if (w === 'personnel') return 'staff';
  return null;
}
