import { describe, expect, it } from 'vitest';
import type { StudentGrade } from '../../shared/screenData';
import { assignment, gradePage } from './testing/gradeFixtures';
import {
  bucketOf,
  classAverageText,
  distribution,
  figuresOf,
  kindCounts,
  scaleOf,
  studentSeries,
} from './statistics';

const grades = (...values: string[]): StudentGrade[] =>
  values.map((value, i) => ({ studentId: `e${i}`, studentName: `Élève ${i}`, value, notInClass: false }));

describe('class averages', () => {
  it.each([
    [['12,5', '13'], '12.8'],
    [['Abs', 'Abs'], '-'],
    [['10', 'Abs', '|3', 'N.Not', '', '14'], '12.0'],
    [[], '-'],
  ])('the average of %j is %s', (values, expected) => {
    expect(classAverageText(grades(...values))).toBe(expected);
  });
});

describe('the /20 distribution', () => {
  it.each([
    [8, 10, '16-20'],
    [16, 20, '16-20'],
    [25, 20, '16-20'],
    [15.99, 20, '12-16'],
    [12, 20, '12-16'],
    [10, 20, '10-12'],
    [9.5, 20, '8-10'],
    [4, 20, '4-8'],
    [3.9, 20, '0-4'],
    [-2, 20, '0-4'],
    [30, 40, '12-16'],
    // A scale that is not positive leaves the value as written.
    [11, 0, '10-12'],
  ])('%d on %d falls in %s', (value, scale, label) => {
    expect(bucketOf(value, scale)).toBe(label);
  });

  it('files each numeric grade in its bucket and skips the others', () => {
    const spread = distribution(grades('17', '12,5', 'Abs', '3', '13'), 20);
    expect(spread.map((b) => [b.label, b.grades.map((g) => g.value)])).toEqual([
      ['16-20', ['17']],
      ['12-16', ['12,5', '13']],
      ['10-12', []],
      ['8-10', []],
      ['4-8', []],
      ['0-4', ['3']],
    ]);
  });

  it.each([
    ['20', 20],
    ['10', 10],
    ['', 20],
    [null, 20],
  ])('the scale %j reads as %d', (scale, expected) => {
    expect(scaleOf(scale)).toBe(expected);
  });
});

describe('assignment figures', () => {
  it('computes the mean, median, population deviation and ends', () => {
    expect(figuresOf([4, 10, 16, 10])).toEqual({
      count: 4,
      mean: 10,
      median: 10,
      standardDeviation: Math.sqrt(18),
      min: 4,
      max: 16,
    });
    expect(figuresOf([3, 1, 2])?.median).toBe(2);
    expect(figuresOf([1, 2, 3, 10])?.median).toBe(2.5);
    expect(figuresOf([])).toBeNull();
  });

  it('counts the kinds of grades', () => {
    expect(kindCounts(grades('12', 'Abs', '|1', 'N.Rdu', '|5', 'Non noté', '', 'x'))).toEqual({
      graded: 1,
      absent: 2,
      notReturned: 1,
      notGraded: 2,
    });
  });
});

describe('a student series', () => {
  const page = gradePage([
    assignment('a2', '12/11/2026', { scale: '10', grades: { Léa: '8', Tom: '4' } }),
    assignment('a1', '03/10/2026', { scale: '20', grades: { Léa: '12,5', Tom: '15' } }),
    assignment('a3', '20/11/2026', { grades: { Léa: 'Abs', Tom: '11' } }),
    assignment('a4', '21/11/2026', { grades: { Tom: '9' } }),
  ]);

  it('puts each numeric grade on 20 against the class average, in date order', () => {
    expect(studentSeries(page, 'Léa')).toEqual([
      { label: 'a1', value: 12.5, classAverage: 13.75, raw: '12,5/20', date: '03/10/2026' },
      { label: 'a2', value: 16, classAverage: 12, raw: '8/10', date: '12/11/2026' },
    ]);
  });

  it('finds nothing for a student without numbers', () => {
    expect(studentSeries(page, 'Inconnu')).toEqual([]);
  });
});
