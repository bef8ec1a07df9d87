import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { setBridgeForTests } from '../../shared/bridge';
import type { ReportCard, ReportCardSubject } from '../../shared/screenData';
import { installFakeBridge, type FakeBridge, type FakeHandlers } from '../../shared/testing/fakeBridge';
import { ToastProvider } from '../../shared/toast';
import { LiveAnnouncer } from '../../shared/announcer';
import { ReportCardPage, pdfFileName } from './ReportCardPage';
import { matchingStudents } from './StudentPicker';

vi.setConfig({ testTimeout: 30_000 });

const CLASSES = [
  { id: 'c1', name: '4A', kind: 1 },
  { id: 'g1', name: 'Latin', kind: 2 },
];
const STUDENTS = ['Martin Zoé', 'Dupont Léa', 'Émile Roux', 'Bernard Alice'].map((name, i) => ({
  id: `e${i}`,
  name,
  kind: 4,
}));

const subjectRow = (name: string, over: Partial<ReportCardSubject> = {}): ReportCardSubject => ({
  subject: { id: `s-${name}`, name, inGroups: false },
  coef: 1,
  averages: { student: 14, classOverall: 11, min: 6, max: 16 },
  assessments: [],
  teachers: [{ name: 'M. Martin', id: 't1' }],
  ...over,
});

const card = (student: string): ReportCard => ({
  overallAssessments: [
    { name: 'Appréciation du conseil', value: `Bon trimestre, ${student}.` },
    { name: 'Mention', value: '' },
  ],
  graph: null,
  subjects: [
    subjectRow('Mathématiques', { assessments: ['Très bon travail.', 'Continuez.'] }),
    subjectRow('Physique', {
      coef: 2,
      assessments: ['  ', ''],
      averages: { student: null, classOverall: 9.5, min: null, max: null },
    }),
    subjectRow('Histoire', { coef: 0 }),
  ],
  url: `https://pronote.example/pdf/${encodeURIComponent(student)}.pdf`,
});

/** What the announcer repeats, left out of text queries about the screen itself. */
const ANNOUNCED = '[data-testid^="announcer"] *, script, style';

function Where() {
  const loc = useLocation();
  return <p data-testid="where">{decodeURIComponent(loc.search)}</p>;
}

let profile = 0;
let bridge: FakeBridge;
function renderAt(url: string, handlers: FakeHandlers = {}) {
  bridge = installFakeBridge({
    data_fetch_classes: () => CLASSES,
    data_fetch_periods: () => [{ name: 'Trimestre 1', start: '', end: '' }],
    data_fetch_students: () => STUDENTS,
    data_fetch_bulletin: ({ student }) => card(student),
    ...handlers,
  });
  profile += 1;
  render(
    <AuthContext.Provider value={{ token: 't', activeProfileId: `rc${profile}` } as AuthContextValue}>
      <MemoryRouter initialEntries={[url]}>
        <ToastProvider>
          <Routes>
            <Route path="/bulletin" element={<ReportCardPage />} />
          </Routes>
          <Where />
          <LiveAnnouncer />
        </ToastProvider>
      </MemoryRouter>
    </AuthContext.Provider>,
  );
}

// Only setTimeout is faked: the report card's wait is under the test's control,
// while the library's polling still runs.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
  setBridgeForTests(null);
});

const wait = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
/**
 * The library's find queries wait on setTimeout, which is faked here: query
 * again after letting pending answers and renders through, a bounded number of times.
 */
async function eventually<T>(query: () => T): Promise<T> {
  for (let i = 0; i < 50; i += 1) {
    try {
      return query();
    } catch {
      await wait(0);
    }
  }
  return query();
}
const pickerShown = () => eventually(() => screen.getByRole('button', { name: /^Élève : / }));
const bulletins = () => bridge.callsOf('data_fetch_bulletin').map((a) => a.student);

describe('report card', () => {
  it('opens on the first student in name order when the address names nobody, after its wait', async () => {
    renderAt('/bulletin?class=4a&student=Personne');
    const picker = await eventually(() => screen.getByRole('button', { name: 'Élève : Bernard Alice' }));
    expect(picker.getAttribute('aria-expanded')).toBe('false');
    expect(bulletins()).toEqual([]);
    await wait(400);
    const table = await eventually(() => screen.getByRole('table', { name: 'Bulletin de Bernard Alice' }));
    expect(bulletins()).toEqual(['Bernard Alice']);
    expect(bridge.callsOf('data_fetch_bulletin')[0]).toEqual({
      student: 'Bernard Alice',
      class: 'c1',
      period: 'Trimestre 1',
    });
    expect(screen.getByTestId('where').textContent).toBe(
      '?classId=c1&student=Bernard+Alice&period=Trimestre+1',
    );
    // Groups have no report card here.
    expect(
      within(screen.getByLabelText('Classe'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['4A']);

    const [maths, physics, history] = within(table).getAllByRole('row').slice(1);
    // No "Coef." for 1, nor for 0 (no coefficient given).
    expect(within(maths).getByRole('rowheader').textContent).not.toContain('Coef.');
    expect(within(history).getByRole('rowheader').textContent).not.toContain('Coef.');
    expect(within(physics).getByRole('rowheader').textContent).toContain('Coef. 2');
    // Blank comments: no button. The missing average is "-" and not coloured.
    expect(within(physics).queryByRole('button', { name: "Voir l'appréciation" })).toBeNull();
    // Teacher, student and class cells (the teacher column shows on wide screens).
    const [teacherCell, studentCell, classCell] = within(physics).getAllByRole('cell');
    expect(teacherCell.textContent).toBe('M. Martin');
    expect(studentCell.textContent).toBe('-Élève');
    expect(studentCell.querySelector('.rc-tile')?.className).toBe('rc-tile');
    expect(classCell.textContent).toBe('9,5Classe');
    expect(within(maths).getAllByRole('cell')[1].querySelector('.rc-tile')?.className).toBe(
      'rc-tile rc-tile-high',
    );

    fireEvent.click(within(maths).getByRole('button', { name: "Voir l'appréciation" }));
    const panel = screen.getByRole('region', { name: 'Appréciation, Mathématiques' });
    expect(within(panel).getByText('Continuez.')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('region', { name: /Appréciation,/ })).toBeNull();

    expect(screen.getByRole('heading', { name: 'Appréciations générales' })).toBeTruthy();
    expect(screen.getByText('Mention').closest('p')?.className).toContain('rc-general-empty');
  });

  it('loads only the student the teacher stops on, and stops the arrows at the ends', async () => {
    renderAt('/bulletin?classId=c1');
    await eventually(() => screen.getByRole('button', { name: 'Élève : Bernard Alice' }));
    const previous = screen.getByRole('button', { name: 'Élève précédent' }) as HTMLButtonElement;
    const next = screen.getByRole('button', { name: 'Élève suivant' }) as HTMLButtonElement;
    expect(previous.disabled).toBe(true);
    // Three presses 100 ms apart: the last one's wait ends 400 ms after it.
    for (let i = 0; i < 3; i += 1) {
      if (i > 0) await wait(100);
      fireEvent.click(next);
    }
    await wait(399);
    expect(bulletins()).toEqual([]);
    await wait(1);
    expect(bulletins()).toEqual(['Martin Zoé']);
    await eventually(() => screen.getByRole('table', { name: 'Bulletin de Martin Zoé' }));
    expect(next.disabled).toBe(true);
    // The arrows keep the focus: the report card that came is announced.
    expect(screen.getByTestId('announcer-polite').textContent).toBe('Bulletin de Martin Zoé');
  });

  it('drops an answer that comes after the student changed', async () => {
    let release: (c: ReportCard) => void = () => {};
    renderAt('/bulletin?classId=c1', {
      data_fetch_bulletin: ({ student }) =>
        student === 'Bernard Alice' ? new Promise<ReportCard>((r) => (release = r)) : card(student),
    });
    await eventually(() => screen.getByRole('button', { name: 'Élève : Bernard Alice' }));
    await wait(400);
    fireEvent.click(screen.getByRole('button', { name: 'Élève suivant' }));
    await act(async () => release(card('Bernard Alice')));
    expect(screen.queryByRole('table')).toBeNull();
    await wait(400);
    await eventually(() => screen.getByRole('table', { name: 'Bulletin de Dupont Léa' }));
  });

  it('shows a failure without the previous report card and loads again on "Réessayer"', async () => {
    let fail = false;
    renderAt('/bulletin?classId=c1', {
      data_fetch_bulletin: ({ student }) =>
        fail ? Promise.reject(new Error('Élève "X" introuvable')) : card(student),
    });
    await pickerShown();
    await wait(400);
    await eventually(() => screen.getByRole('table'));
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Élève suivant' }));
    await wait(400);
    await eventually(() => screen.getByText('Élève "X" introuvable', { ignore: ANNOUNCED }));
    expect(screen.queryByRole('table')).toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    await wait(400);
    await eventually(() => screen.getByRole('table', { name: 'Bulletin de Dupont Léa' }));
  });

  it('finds a student by part of the name and closes the list on a choice', async () => {
    renderAt('/bulletin?classId=c1');
    fireEvent.click(await eventually(() => screen.getByRole('button', { name: 'Élève : Bernard Alice' })));
    const search = screen.getByRole('searchbox', { name: 'Rechercher un élève' });
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: 'xyz' } });
    expect(screen.getByText('Aucun résultat')).toBeTruthy();
    fireEvent.change(search, { target: { value: 'ÉMI' } });
    fireEvent.click(screen.getByRole('button', { name: 'Émile Roux' }));
    expect(screen.queryByRole('searchbox')).toBeNull();
    expect(screen.getByRole('button', { name: 'Élève : Émile Roux' }).getAttribute('aria-expanded')).toBe(
      'false',
    );
  });

  it('saves the PDF where the teacher chooses', async () => {
    renderAt('/bulletin?classId=c1', {
      file_save_download: ({ fileName }) => ({ saved: true, fileName: `/home/prof/${fileName}` }),
    });
    await pickerShown();
    await wait(400);
    fireEvent.click(await eventually(() => screen.getByRole('button', { name: 'Télécharger le PDF' })));
    await eventually(() =>
      screen.getByText('Bulletin enregistré : /home/prof/Bulletin Bernard Alice Trimestre 1.pdf', {
        ignore: ANNOUNCED,
      }),
    );
    expect(bridge.callsOf('file_save_download')).toEqual([
      {
        url: 'https://pronote.example/pdf/Bernard%20Alice.pdf',
        fileName: 'Bulletin Bernard Alice Trimestre 1.pdf',
      },
    ]);
  });
});

describe('report card helpers', () => {
  it.each([
    ['Dupont Léa', 'Trimestre 1', 'Bulletin Dupont Léa Trimestre 1.pdf'],
    ['../../etc/x', null, 'Bulletin .._.._etc_x.pdf'],
    ['A:B*C?"D"<E>|F\\G', 'T1', 'Bulletin A_B_C__D__E__F_G T1.pdf'],
  ])('names the PDF of %j in %j %j', (student, period, expected) => {
    expect(pdfFileName(student, period)).toBe(expected);
  });

  it('matches names by any part, case ignored', () => {
    expect(matchingStudents(STUDENTS, 'ma').map((s) => s.name)).toEqual(['Martin Zoé']);
    expect(matchingStudents(STUDENTS, ' ').length).toBe(4);
  });
});
