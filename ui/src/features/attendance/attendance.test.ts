import { describe, expect, it } from 'vitest';
import { temporaryIds } from '../../shared/lessonBook';
import { parseCourseDate } from '../../shared/dates';
import { attendanceSheet, attendanceStudent, lesson, subject } from '../../shared/testing/screenFixtures';
import {
  changedStudents,
  dayCourses,
  neighbourDays,
  NO_CHANGES,
  observationFlag,
  pickCourse,
  presentCount,
  reportColumns,
  setRetardMinutes,
  shownFlags,
  toggleAbsence,
  toggleFlag,
  type PendingChanges,
} from './attendance';

const alice = attendanceStudent('1', 'Alice');
const bruno = attendanceStudent(
  '2',
  'Bruno',
  { retard: true },
  {
    events: [
      { id: 'ev-r', type: 14, placeDebut: 12, placeFin: 12, open: false, tabAbs: [], retardMinutes: 10 },
    ],
  },
);
const chloe = attendanceStudent(
  '3',
  'Chloé',
  { absence: true },
  {
    events: [
      {
        id: 'ev-a',
        type: 13,
        placeDebut: 10,
        placeFin: 13,
        open: true,
        tabAbs: [{ N: 'x', C: 'y', place: 10, raison: 0 }],
      },
    ],
  },
);
const sheet = attendanceSheet([alice, bruno, chloe]);

describe('observation flags', () => {
  it.each([
    [0, 'quoi que ce soit', 'defautsCarnet'],
    [1, '', 'observations'],
    [2, '', 'encouragements'],
    [3, 'Leçon non apprise', 'leconNonApprise'],
    [3, 'Oubli de materiel', 'oubliMateriel'],
    // The label decides before the genre: every column of an instance may carry genre 0.
    [0, 'Leçon non apprise', 'leconNonApprise'],
    [0, 'Encouragements', 'encouragements'],
    [3, 'Observation', 'observations'],
    [3, 'Autre chose', null],
    [undefined, 'Carte oubliée', 'defautsCarnet'],
    [undefined, 'Travail non fait', 'travailNonFait'],
    [undefined, 'Encouragements', 'encouragements'],
    [9, 'autre', null],
  ])('genre %s, label %j → %s', (genreObservation, label, flag) => {
    expect(observationFlag({ label, genreObservation })).toBe(flag);
  });

  it('lists the active report columns without absence and the hidden kind', () => {
    expect(reportColumns(sheet).map((c) => c.id)).toEqual(['col-ret', 'col-inf', 'col-exc', 'col-obs']);
  });
});

describe('toggles', () => {
  it('marking absent then present again leaves no change', () => {
    const once = toggleAbsence(NO_CHANGES, alice);
    expect(shownFlags(alice, once.get('1')).absence).toBe(true);
    expect(toggleAbsence(once, alice).size).toBe(0);
  });

  it('marking absent drops pending infirmary and exclusion, not other reports', () => {
    let changes: PendingChanges = toggleFlag(NO_CHANGES, alice, 'infirmerie');
    changes = toggleFlag(changes, alice, 'exclusion');
    changes = toggleFlag(changes, alice, 'observations');
    changes = toggleAbsence(changes, alice);
    expect(changes.get('1')?.flagOverrides).toEqual({ observations: true, absence: true });
  });

  it('a lateness switched off and on again is no change', () => {
    const off = toggleFlag(NO_CHANGES, bruno, 'retard');
    expect(off.get('2')?.flagOverrides).toEqual({ retard: false });
    expect(toggleFlag(off, bruno, 'retard').size).toBe(0);
  });

  it.each([
    ['12', 12],
    [' 7 ', 7],
    ['', undefined],
    ['abc', undefined],
    ['3.5', undefined],
  ])('keeps the lateness minutes typed as %j', (typed, minutes) => {
    const changes = setRetardMinutes(toggleFlag(NO_CHANGES, alice, 'retard'), alice, typed);
    expect(changes.get('1')?.retardMinutes).toBe(minutes);
  });

  it('counts the present students over the pending changes', () => {
    expect(presentCount({ ...sheet, presentCount: 99 }, NO_CHANGES)).toBe(99);
    expect(presentCount(sheet, toggleAbsence(toggleAbsence(NO_CHANGES, alice), chloe))).toBe(2);
  });
});

describe('save record', () => {
  it('gives new events temporary ids in the order the students were changed', () => {
    let changes = toggleFlag(NO_CHANGES, chloe, 'observations');
    changes = toggleFlag(changes, alice, 'retard');
    changes = setRetardMinutes(changes, alice, '');
    changes = toggleAbsence(changes, chloe); // present again: the loaded absence goes
    expect(changedStudents(sheet, changes, temporaryIds())).toEqual([
      {
        N: '3',
        L: 'Chloé',
        E: 2,
        listeAbsences: [
          { N: -1000, G: 45, E: 1, placeDebut: 12, placeFin: 13, ouverte: false },
          {
            N: 'ev-a',
            G: 13,
            E: 3,
            placeDebut: 10,
            placeFin: 13,
            ouverte: true,
            tabAbs: [{ N: 'x', C: 'y', place: 10, raison: 0 }],
          },
        ],
        listePunitions: [],
        listeDispenses: [],
        listeDemandesDispense: [],
      },
      {
        N: '1',
        L: 'Alice',
        E: 2,
        listeAbsences: [
          { N: -1001, G: 14, E: 1, placeDebut: 12, placeFin: 13, ouverte: false, dureeRetard: 5 },
        ],
        listePunitions: [],
        listeDispenses: [],
        listeDemandesDispense: [],
      },
    ]);
  });

  it.each([
    ['the typed minutes', 8, '12', 12],
    ["the sheet's default", 8, '', 8],
  ])('a new lateness sends %s', (_, defaultRetardMinutes, typed, sent) => {
    const s = attendanceSheet([alice], { defaultRetardMinutes });
    const changes = setRetardMinutes(toggleFlag(NO_CHANGES, alice, 'retard'), alice, typed);
    const [student] = changedStudents(s, changes, temporaryIds());
    expect((student.listeAbsences as { dureeRetard: number }[])[0].dureeRetard).toBe(sent);
  });

  it('sends nothing for minutes alone, a report without column, or a removal without event', () => {
    let changes = setRetardMinutes(NO_CHANGES, bruno, '20');
    changes = toggleFlag(changes, alice, 'punition'); // the sheet has no punishment column
    const noEvent = attendanceStudent('4', 'Denis', { infirmerie: true });
    const s = attendanceSheet([alice, bruno, noEvent]);
    changes = toggleFlag(changes, noEvent, 'infirmerie');
    expect(changedStudents(s, changes, temporaryIds())).toEqual([]);
  });
});

describe('the day', () => {
  const now = parseCourseDate('11/03/2026 10:30');
  const week = [
    lesson({
      id: 'b',
      startDate: '11/03/2026 11:00',
      endDate: '11/03/2026 12:00',
      subject: subject('Maths'),
      groupNames: ['5A', '5B'],
    }),
    lesson({
      id: 'a',
      startDate: '11/03/2026 08:00',
      endDate: '11/03/2026 09:00',
      subject: subject('SVT'),
      classrooms: ['B2'],
    }),
    lesson({ id: 'x', startDate: '11/03/2026 09:00', endDate: '11/03/2026 10:00', canceled: true }),
    lesson({ id: 'm', startDate: '09/03/2026 08:00', endDate: '09/03/2026 09:00' }),
    lesson({ id: 'f', startDate: '13/03/2026 08:00', endDate: '13/03/2026 09:00' }),
    lesson({ id: 'tc', startDate: '10/03/2026 08:00', endDate: '10/03/2026 09:00', canceled: true }),
  ];

  it('lists the courses held that day, by start, done once started', () => {
    const courses = dayCourses(week, '2026-03-11', now);
    expect(courses.map((c) => [c.id, c.className, c.room, c.appelStatus])).toEqual([
      ['a', '', 'B2', 'done'],
      ['b', '5A, 5B', undefined, undefined],
    ]);
    expect(pickCourse(courses, { subject: 'Maths', className: '5A, 5B', time: '11:00 - 12:00' })?.id).toBe(
      'b',
    );
    expect(pickCourse(courses, { subject: 'Maths', time: '08:00 - 09:00' })?.id).toBe('a');
  });

  it.each([
    ['2026-03-11', '2026-03-09', undefined],
    ['2026-03-09', undefined, '2026-03-11'],
    ['2026-03-10', '2026-03-09', '2026-03-11'],
  ])('from %s the arrows lead to %s and %s (never past today)', (day, previous, next) => {
    expect(neighbourDays(week, day, '2026-03-11')).toEqual({ previous, next });
  });
});
