import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { setBridgeForTests } from '../../shared/bridge';
import { StatsModalProvider } from '../../shared/dialogsContext';
import { installFakeBridge, type FakeBridge, type FakeHandlers } from '../../shared/testing/fakeBridge';
import { selectionKey } from '../../shared/storage';
import { GradesPage } from './GradesPage';
import { StatsDialogs } from './StatsDialogs';
import { assignment, gradePage } from './testing/gradeFixtures';

vi.setConfig({ testTimeout: 30_000 });

const CLASSES = [
  { id: 'c1', name: '4A', kind: 1 },
  { id: 'c2', name: '4B', kind: 1 },
  { id: 'g1', name: '4B Latin', kind: 2 },
];
const PERIODS = [
  { name: 'Trimestre 1', start: '2026-09-01T00:00:00.000Z', end: '2026-11-30T00:00:00.000Z' },
  { name: 'Trimestre 2', start: '2026-12-01T00:00:00.000Z', end: '2027-03-01T00:00:00.000Z' },
];
const PAGE = gradePage(
  [
    assignment('Contrôle 1', '03/10/2026', {
      grades: { 'Dupont Léa': '14', 'Martin Zoé': 'Abs', 'Émile Roux': '4' },
      notInClass: ['Ávila Noé'],
    }),
    assignment('Devoir maison', '12/10/2026', {
      scale: '10',
      coefficient: '2',
      grades: { 'Dupont Léa': '12,5', 'Martin Zoé': '13', 'Émile Roux': 'N.Rdu', 'Ávila Noé': '|5' },
    }),
  ],
  ['Martin Zoé', 'Dupont Léa', 'Émile Roux', 'Ávila Noé'],
);

/** A link from elsewhere in the program (the assistant) to another class while the screen is shown. */
function LinkTo4B() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate('/grades?classId=c2')}>
      lien vers 4B
    </button>
  );
}

function Where() {
  const loc = useLocation();
  return <p data-testid="where">{loc.pathname + loc.search}</p>;
}

// The class and period lists are kept page-wide per profile: each test signs in as its own.
let profile = 0;
let bridge: FakeBridge;
function renderAt(url: string, handlers: FakeHandlers = {}) {
  bridge = installFakeBridge({
    data_fetch_classes: () => CLASSES,
    data_fetch_periods: () => PERIODS,
    data_fetch_services: () => [{ id: 's1', name: 'Mathématiques' }],
    data_fetch_grades: () => PAGE,
    ...handlers,
  });
  profile += 1;
  const user = userEvent.setup();
  render(
    <AuthContext.Provider value={{ token: 't', activeProfileId: `p${profile}` } as AuthContextValue}>
      <MemoryRouter initialEntries={[url]}>
        <StatsModalProvider>
          <Routes>
            <Route path="/grades" element={<GradesPage />} />
            <Route path="*" element={<p>ailleurs</p>} />
          </Routes>
          <Where />
          <LinkTo4B />
          <StatsDialogs />
        </StatsModalProvider>
      </MemoryRouter>
    </AuthContext.Provider>,
  );
  return user;
}
afterEach(() => setBridgeForTests(null));

const where = () => decodeURIComponent(screen.getByTestId('where').textContent ?? '');

describe('gradebook choices', () => {
  it('falls back from a remembered class that is gone to its name, remembers its id and keeps the address in step', async () => {
    localStorage.setItem(
      selectionKey(),
      JSON.stringify({ classId: 'gone', className: '4b', period: 'Trimestre 2' }),
    );
    renderAt('/grades');
    await screen.findByRole('region', { name: 'Tableau des notes (défilement horizontal)' });
    expect((screen.getByLabelText('Classe') as HTMLSelectElement).value).toBe('c2');
    expect(bridge.callsOf('data_fetch_grades')).toEqual([
      { class: 'c2', service: 'Mathématiques', period: 'Trimestre 2' },
    ]);
    expect(JSON.parse(localStorage.getItem(selectionKey()) ?? '{}')).toMatchObject({ classId: 'c2' });
    await waitFor(() => expect(where()).toBe('/grades?classId=c2&service=Mathématiques&period=Trimestre+2'));
    // Only one service: it is chosen silently.
    expect(screen.queryByLabelText('Service')).toBeNull();
  });

  it('opens the class an address names, lists groups apart, and remembers a new choice', async () => {
    const user = renderAt('/grades?class=4A', {
      data_fetch_services: () => [
        { id: 's1', name: 'Mathématiques' },
        { id: 's2', name: 'Physique' },
      ],
    });
    await screen.findByRole('region', { name: /Tableau des notes/ });
    const select = screen.getByLabelText('Classe');
    expect((select as HTMLSelectElement).value).toBe('c1');
    expect(
      within(select)
        .getAllByRole('group')
        .map((g) => g.getAttribute('label')),
    ).toEqual(['Classes', 'Groupes']);
    // The first period when none was asked for or remembered.
    expect(bridge.callsOf('data_fetch_services')).toEqual([{ class: 'c1', period: 'Trimestre 1' }]);

    await user.selectOptions(screen.getByLabelText('Service'), 'Physique');
    await waitFor(() => expect(where()).toBe('/grades?classId=c1&service=Physique&period=Trimestre+1'));
    await user.selectOptions(select, 'g1');
    await waitFor(() => expect(bridge.callsOf('data_fetch_grades').at(-1)).toMatchObject({ class: 'g1' }));
    expect(JSON.parse(localStorage.getItem(selectionKey()) ?? '{}')).toMatchObject({
      classId: 'g1',
      className: '4B Latin',
    });
  });

  it('starts again from a link to another class while it is shown, but not from its own address changes', async () => {
    const user = renderAt('/grades?classId=c1');
    await screen.findByRole('region', { name: /Tableau des notes/ });
    await waitFor(() => expect(where()).toBe('/grades?classId=c1&service=Mathématiques&period=Trimestre+1'));
    await user.click(screen.getByRole('button', { name: 'lien vers 4B' }));
    await waitFor(() => expect((screen.getByLabelText('Classe') as HTMLSelectElement).value).toBe('c2'));
    await screen.findByRole('region', { name: /Tableau des notes/ });
    expect(bridge.callsOf('data_fetch_grades').map((a) => a.class)).toEqual(['c1', 'c2']);
  });

  it('goes without a period when the period list fails', async () => {
    renderAt('/grades?classId=c1', {
      data_fetch_periods: () => Promise.reject(new Error('Pas de session Pronote active')),
    });
    await screen.findByRole('region', { name: /Tableau des notes/ });
    expect(bridge.callsOf('data_fetch_services')).toEqual([{ class: 'c1' }]);
    expect(screen.queryByLabelText('Période')).toBeNull();
  });

  it('shows a grade failure in the error box and loads again on "Réessayer"', async () => {
    let fail = true;
    const user = renderAt('/grades?classId=c1', {
      data_fetch_grades: () => (fail ? Promise.reject(new Error('Service "X" introuvable')) : PAGE),
    });
    await screen.findByText('Service "X" introuvable');
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Réessayer' }));
    await screen.findByRole('region', { name: /Tableau des notes/ });
  });

  it.each([
    ['with no class', [], 'Sélectionnez une classe pour afficher les notes.'],
    ['with a class but no assignment', CLASSES, 'Aucune note pour cette sélection.'],
  ])('says so %s', async (_, classes, text) => {
    renderAt('/grades', { data_fetch_classes: () => classes, data_fetch_grades: () => gradePage([]) });
    await screen.findByText(text);
  });
});

describe('the grade table', () => {
  it('reads cell by cell with its headers: students in French order, badges, absences from class and averages', async () => {
    renderAt('/grades?classId=c1');
    const table = await screen.findByRole('table');
    const headers = within(table)
      .getAllByRole('columnheader')
      .map((h) => h.textContent);
    expect(headers).toEqual(['Élève', 'Contrôle 1', 'Devoir maison']);
    const rows = within(table).getAllByRole('row').slice(2);
    const text = (row: HTMLElement) =>
      within(row)
        .getAllByRole('cell')
        .map((c) => c.textContent);
    expect(rows.map((r) => within(r).getByRole('rowheader').textContent)).toEqual([
      'Ávila Noé',
      'Dupont Léa',
      'Émile Roux',
      'Martin Zoé',
      'Moyenne de classe',
    ]);
    // Hidden words say what a mark or a badge means; the visible value is always written.
    expect(rows.map(text)).toEqual([
      ['✕Élève absent de la classe lors de ce devoir', 'N.NotNon noté'],
      ['14', '12,5'],
      ['4', 'N.RduNon rendu'],
      ['AbsAbsent', '13'],
      ['9.0', '12.8'],
    ]);
    expect(within(rows[1]).getByText('14').className).toBe('gb-grade gb-grade-high');
    expect(within(rows[2]).getByText('4').className).toBe('gb-grade gb-grade-low');
    expect(within(table).getByText('/10 (x2)')).toBeTruthy();
  });

  it('opens the statistics of an assignment and the students of a bar', async () => {
    const user = renderAt('/grades?classId=c1');
    await user.click(await screen.findByRole('button', { name: 'Stats Devoir maison' }));
    const dialog = await screen.findByRole('dialog', { name: 'Statistiques' });
    expect(within(dialog).getByText('Devoir maison — 12/10/2026 — /10 (×2)')).toBeTruthy();
    expect(
      within(dialog)
        .getAllByRole('listitem')
        .map((b) => b.textContent),
    ).toEqual(['2 notés', '1 n.rdu', '1 n.not']);
    // 12,5 and 13 on 10 are both above 16 on 20.
    const bar = within(dialog).getByRole('button', { name: '16-20/20 : 2 élèves' });
    expect(within(dialog).getByText('12,8/10')).toBeTruthy();
    await user.click(bar);
    const list = within(dialog).getByRole('region', { name: '16-20/20 — 2 élèves' });
    expect(
      within(list)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['Dupont Léa12,5', 'Martin Zoé13']);
    await user.keyboard('{Escape}');
    expect(within(dialog).queryByRole('region', { name: /16-20/ })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Statistiques' })).toBeTruthy();
    expect(document.activeElement).toBe(bar);
  });

  it('says when an assignment has no number', async () => {
    const user = renderAt('/grades?classId=c1', {
      data_fetch_grades: () =>
        gradePage([assignment('Oral', '01/10/2026', { grades: { A: 'Abs', B: 'Abs' } })]),
    });
    const table = await screen.findByRole('table');
    expect(within(table).getAllByRole('row').at(-1)?.textContent).toBe('Moyenne de classe-');
    await user.click(screen.getByRole('button', { name: 'Stats Oral' }));
    await screen.findByText('Aucune note numérique pour ce devoir.');
  });
});
