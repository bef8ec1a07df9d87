import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { parseCourseDate } from '../../shared/dates';
import { CourseBlock } from './CourseBlock';
import type { Course } from '../../shared/course';
import { subject } from '../../shared/testing/screenFixtures';

const NOW = parseCourseDate('11/03/2026 10:30');
const base: Course = {
  id: 'c',
  startDate: '11/03/2026 10:00',
  endDate: '11/03/2026 11:00',
  subject: subject('Anglais'),
  groupNames: ['4B'],
  classrooms: ['B12'],
  teacherNames: ['M. MARTIN'],
};

function block(over: Partial<Course>) {
  render(<CourseBlock course={{ ...base, ...over }} now={NOW} onOpen={() => {}} />);
  return screen.getByRole('button');
}

describe('course block marks', () => {
  it.each<[string, Partial<Course>, { classes: string[]; status?: string; book?: boolean; name: RegExp }]>([
    ['under way', {}, { classes: ['is-current'], name: /^Anglais, 4B, B12, M. MARTIN, 10:00 - 11:00$/ }],
    ['canceled: faded, never under way', { canceled: true }, { classes: ['is-canceled'], name: /annulé/ }],
    [
      'replacement',
      { status: 'Remplacement' },
      { classes: ['is-current'], status: 'Rempl.', name: /Remplacement/ },
    ],
    [
      'other status',
      { status: 'Changement de salle' },
      { classes: ['is-current'], status: 'Changement de salle', name: /salle/ },
    ],
    [
      'lesson-book entry',
      { lessonResourceID: 'R1' },
      { classes: ['is-current'], book: true, name: /cahier de textes/ },
    ],
    [
      'no subject',
      { subject: undefined, startDate: '11/03/2026 14:00', endDate: '11/03/2026 15:00' },
      { classes: [], name: /^Cours,/ },
    ],
  ])('%s', (_name, over, expected) => {
    const el = block(over);
    for (const c of ['is-current', 'is-canceled'])
      expect(el.classList.contains(c)).toBe(expected.classes.includes(c));
    expect(el.querySelector('.tt-block__status-text')?.textContent).toBe(expected.status);
    expect(!!el.querySelector('.tt-block__book')).toBe(!!expected.book);
    expect(el.getAttribute('aria-label')).toMatch(expected.name);
  });

  it('names the block by its visible lines first, in their order', () => {
    const el = block({ canceled: true, lessonResourceID: 'R1' });
    const lines = [...el.querySelectorAll('.tt-block__line')].map((l) => l.textContent);
    expect(lines.length).toBeGreaterThan(2);
    expect(el.getAttribute('aria-label')?.startsWith(lines.join(', '))).toBe(true);
  });

  it('places the block by its hours, above the grid for an early course', () => {
    const el = block({ startDate: '11/03/2026 07:30', endDate: '11/03/2026 08:30' });
    expect(parseFloat(el.style.top)).toBeCloseTo((-30 / 630) * 100);
    expect(parseFloat(el.style.height)).toBeCloseTo((60 / 630) * 100);
  });
});
