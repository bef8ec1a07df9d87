import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GradePage, LessonSummary, TimetableItem } from '../../shared/screenData';
import { createFeedback, helpText } from './blindFeedback';
import { BlindNavigator } from './blindNavigator';
import { assignmentNode, buildSections, type BlindData, type BlindNode } from './blindTree';
import { createExplorationKeys, TYPE_AHEAD_MS } from './explorationKeys';

// Wednesday 11 March 2026, Paris.
const TODAY = new Date('2026-03-11T10:00:00+01:00');

function lesson(start: string, end: string, extra: Partial<TimetableItem> = {}): TimetableItem {
  return {
    is: 'lesson',
    id: start,
    startDate: start,
    endDate: end,
    blockLength: 1,
    blockPosition: 0,
    weekNumber: 27,
    kind: 0,
    canceled: false,
    exempted: false,
    test: false,
    virtualClassrooms: [],
    subject: { id: 'm', name: 'MATHÉMATIQUES', inGroups: false },
    teacherNames: ['M. Bernard'],
    personalNames: [],
    classrooms: ['B12'],
    groupNames: ['4B'],
    ...extra,
  } as TimetableItem;
}

function gradePage(assignments: Partial<GradePage['assignments'][number]>[]): GradePage {
  return {
    service: {
      name: 'MATHS',
      id: 's1',
      subject: { name: 'MATHS', id: 'm', color: '' },
      teacher: '',
      className: '4B',
      coefficient: 1,
    },
    assignments: assignments.map((a, i) => ({
      id: `a${i}`,
      date: '',
      name: 'Devoir',
      scale: 20,
      coefficient: 1,
      isLocked: false,
      periodNames: [],
      grades: [],
      ...a,
    })),
    students: [{ id: 'e1', name: 'Durand Léa', position: 1, className: '4B' }],
    classes: [{ id: 'c1', name: '4B', kind: 1, periods: [] }],
    defaultScale: 20,
    roundingSettings: { student: null, class: null },
  };
}

function fakeData(over: Partial<BlindData> = {}): BlindData {
  const reject = () => Promise.reject(new Error('non prévu'));
  return {
    fetchTimetable: async () => ({
      classes: [
        lesson('10/03/2026 08:00', '10/03/2026 09:00'),
        lesson('09/03/2026 10:05', '09/03/2026 11:00', { canceled: true, test: true }),
        lesson('09/03/2026 08:00', '09/03/2026 09:00', { kind: 1 }),
      ],
    }),
    fetchClasses: async () => [
      { id: 'c1', name: '4B', kind: 1 },
      { id: 'g1', name: 'Groupe latin', kind: 2 },
    ],
    fetchServices: async () => [{ id: 's1', name: 'MATHS' }],
    fetchGrades: async () => gradePage([{ name: 'Contrôle 1', grades: [] }]),
    fetchStudents: reject,
    fetchBulletin: reject,
    fetchDiscussions: reject,
    fetchDiscussionMessages: reject,
    fetchResources: async () => [] as LessonSummary[],
    fetchResourceContent: reject,
    ...over,
  };
}

const labels = (nodes: BlindNode[]) => nodes.map((n) => n.label);

describe('the tree', () => {
  it('lists the timetable Monday to Friday without an empty Saturday, courses sorted, kinds 1 and 4 left out', async () => {
    const [edt] = buildSections(0, fakeData(), TODAY);
    const days = await edt.loader!();
    expect(labels(days)).toEqual([
      'lundi 9 mars, 1 cours',
      'mardi 10 mars, 1 cours',
      'mercredi 11 mars, aucun cours',
      'jeudi 12 mars, aucun cours',
      'vendredi 13 mars, aucun cours',
    ]);
    const monday = days[0].children![0];
    expect(monday).toMatchObject({
      id: 'edt-2026-03-09-0',
      label: '10h 05 à 11h, MATHÉMATIQUES, 4B, B12',
      detail: 'Cours annulé. Évaluation. Professeur: M. Bernard',
      spellable: 'MATHÉMATIQUES',
    });
    expect(days[1].children![0].label).toBe('8h à 9h, MATHÉMATIQUES, 4B, B12');
  });

  it('always lists the lesson book Monday to Friday, and the week offset moves both', async () => {
    const fetchResources = vi.fn(async () => [] as LessonSummary[]);
    const sections = buildSections(1, fakeData({ fetchResources }), TODAY);
    expect(sections.map((s) => s.id)).toEqual(['edt', 'notes', 'bulletins', 'messages', 'cahier']);
    const days = await sections[4].loader!();
    expect(labels(days)[0]).toBe('lundi 16 mars, aucune séance');
    expect(days).toHaveLength(5);
    expect(fetchResources).toHaveBeenCalledWith('2026-03-16', '2026-03-20');
  });

  it.each([
    [
      'grades with a comma and a point',
      {
        name: 'Contrôle',
        date: '12/03/2026 00:00',
        grades: [
          { studentId: 'e1', studentName: '', value: '12,5', notInClass: false },
          { studentId: 'x', studentName: '', value: '14', notInClass: false },
        ],
      },
      'Contrôle, du 12/03/2026, moyenne 13.3 sur 20',
      'coefficient 1, minimum 12.5, maximum 14, 2 notes',
      ['Durand Léa: 12,5 sur 20', 'Élève inconnu: 14 sur 20'],
    ],
    [
      'no date and no numeric grade',
      {
        name: 'Oral',
        coefficient: '',
        grades: [
          { studentId: 'e1', studentName: '', value: '|2', notInClass: false },
          { studentId: 'e1', studentName: '', value: '', notInClass: false },
        ],
      },
      'Oral,  sur 20',
      undefined,
      ['Durand Léa: absent (2 séances)'],
    ],
    [
      'one missed lesson',
      { name: 'TP', grades: [{ studentId: 'e1', studentName: '', value: '|1', notInClass: false }] },
      'TP,  sur 20',
      'coefficient 1',
      ['Durand Léa: absent (1 séance)'],
    ],
  ])('reads an assignment: %s', (_, assignment, label, detail, children) => {
    const node = assignmentNode(gradePage([assignment as never]), 0, 'n');
    expect(node.label).toBe(label);
    expect(node.detail).toBe(detail);
    expect(labels(node.children!)).toEqual(children);
  });

  it('goes straight from a class with one service to its assignments, under the periods of the first class', async () => {
    const page = gradePage([{ name: 'Contrôle 1' }]);
    page.classes[0].periods = [
      { id: 'p1', name: 'Trimestre 1', kind: 2, active: true, closed: false },
      { id: 'y', name: 'Année', kind: 1, active: false, closed: false },
    ];
    const fetchGrades = vi.fn(async () => page);
    const [, notes] = buildSections(0, fakeData({ fetchGrades }), TODAY);
    const periods = await notes.loader!();
    expect(labels(periods)).toEqual(['Trimestre 1']);
    expect(labels(periods[0].children!)).toEqual(['4B', 'Groupe latin']);
    const assignments = await periods[0].children![0].loader!();
    expect(labels(assignments)).toEqual(['Contrôle 1,  sur 20']);
    expect(fetchGrades).toHaveBeenLastCalledWith('4B', 'MATHS', 'Trimestre 1');
  });

  it('finds the periods of a first class taught in several services (the grade page needs one)', async () => {
    const page = gradePage([{ name: 'Contrôle 1' }]);
    page.classes[0].periods = [{ id: 'p1', name: 'Trimestre 1', kind: 2, active: true, closed: false }];
    // As the data service does: no grade page without a service when there are several.
    const fetchGrades = vi.fn(async (_c: string, service?: string) => {
      if (!service) throw new Error('Paramètre service requis (plusieurs services disponibles)');
      return page;
    });
    const fetchServices = async () => [
      { id: 's1', name: 'MATHS' },
      { id: 's2', name: 'PHYSIQUE' },
    ];
    const [, notes] = buildSections(0, fakeData({ fetchGrades, fetchServices }), TODAY);
    const periods = await notes.loader!();
    expect(labels(periods)).toEqual(['Trimestre 1']);
    expect(labels(await periods[0].children![0].loader!())).toEqual(['MATHS', 'PHYSIQUE']);
  });
});

describe('the navigator and its speech', () => {
  let spoken: string[];
  let earcons: string[];
  let nav: BlindNavigator;
  let keys: ReturnType<typeof createExplorationKeys>;
  const press = (key: string) => keys.onKeyDown(new KeyboardEvent('keydown', { key, cancelable: true }));

  beforeEach(() => {
    vi.useFakeTimers();
    spoken = [];
    earcons = [];
    nav = BlindNavigator.forData(fakeData(), () => TODAY);
    const feedback = createFeedback(
      nav,
      (t) => spoken.push(t),
      (t) => spoken.push(`épelé ${t}`),
      (e) => earcons.push(e),
    );
    keys = createExplorationKeys(nav, feedback, () => spoken.push('dialogue'));
    nav.init();
  });
  afterEach(() => vi.useRealTimers());

  it('wraps from the last item to the first with the next-item earcon', () => {
    nav.jumpToIndex(4);
    press('ArrowRight');
    expect(nav.current?.id).toBe('edt');
    expect(earcons).toEqual(['next']);
    expect(spoken).toEqual(['Emploi du temps.']);
  });

  it('says it is at the top when going up from the first level', () => {
    press('Escape');
    expect(earcons).toEqual(['empty']);
    expect(spoken).toEqual(['Vous êtes au niveau principal.']);
  });

  it('ignores a number beyond the level but still clears the typed letters', () => {
    press('b');
    expect(keys.buffer()).toBe('b');
    press('7');
    expect(keys.buffer()).toBe('');
    expect(nav.current?.id).toBe('edt');
    expect(spoken).toEqual([]);
  });

  it.each([
    [['b', 'u'], 'bulletins'],
    [['m'], 'edt'],
    [['C', 'a'], 'cahier'],
  ])('types ahead %j to %s after the pause', (letters, id) => {
    nav.jumpToIndex(1);
    letters.forEach(press);
    expect(nav.current?.id).toBe('notes');
    vi.advanceTimersByTime(TYPE_AHEAD_MS);
    expect(nav.current?.id).toBe(id);
    expect(keys.buffer()).toBe('');
  });

  it('spells on "e" instead of searching, and speaks help and detail', () => {
    press('e');
    expect(spoken).toEqual(['épelé Emploi du temps']);
    expect(keys.buffer()).toBe('');
    press(' ');
    expect(spoken[1]).toBe('Pas de détails disponibles.');
    expect(helpText(nav)).toContain('Touches 1 à 5 pour sauter directement.');
    expect(helpText(nav)).toContain('Plus et Moins pour changer de semaine.');
  });

  it('opens a branch, names the level and keeps the breadcrumb', async () => {
    const first = await nav.moveDown();
    expect(first?.label).toBe('lundi 9 mars, 1 cours');
    expect(nav.breadcrumb).toBe('Menu principal › Emploi du temps');
    expect(nav.position).toBe('1/5');
    const course = await nav.moveDown();
    const feedback = createFeedback(
      nav,
      (t) => spoken.push(t),
      () => {},
      () => {},
    );
    feedback.speakNode(course, 'enter');
    expect(spoken.at(-1)).toBe(
      'lundi 9 mars, 1 cours. 10h 05 à 11h, MATHÉMATIQUES, 4B, B12. Cours annulé. Évaluation. Professeur: M. Bernard.',
    );
    expect(helpText(nav)).toContain("Cet élément n'a pas de sous-éléments.");
  });

  it('a failed branch leaves the level as it was and says there is nothing below', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    nav.jumpToIndex(3);
    press('Enter');
    await vi.runAllTimersAsync();
    expect(nav.depth).toBe(1);
    expect(earcons).toEqual(['empty']);
    expect(spoken).toEqual(['Pas de sous-éléments.']);
    expect(error.mock.calls[0][0]).toBe('[useBlindNav] loader error:');
  });

  it('"+" from Notes reloads and re-enters Notes a week later', async () => {
    nav.jumpToIndex(1);
    const node = await nav.nextWeek();
    expect(nav.snapshot().weekOffset).toBe(1);
    expect(nav.depth).toBe(2);
    expect(nav.breadcrumb).toBe('Menu principal › Notes');
    expect(node?.label).toBe('4B');
  });
});
