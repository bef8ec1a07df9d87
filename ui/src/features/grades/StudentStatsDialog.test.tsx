import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import type { StudentStatsProps } from '../../shared/dialogsContext';
import { syncScreenCache } from '../../shared/screenCache';
import { installFakeBridge, type FakeBridge, type FakeHandlers } from '../../shared/testing/fakeBridge';
import { StudentStatsDialog } from './StudentStatsDialog';
import { assignment, gradePage } from './testing/gradeFixtures';

vi.setConfig({ testTimeout: 30_000 });

const PERIODS = ['Trimestre 1', 'Trimestre 2', 'Année'].map((name) => ({ name, start: '', end: '' }));
const T1 = gradePage([
  assignment('Contrôle 2', '12/11/2026', { scale: '10', grades: { 'Dupont Léa': '8', 'Martin Zoé': '4' } }),
  assignment('Contrôle 1', '03/10/2026', { grades: { 'Dupont Léa': '12,5', 'Martin Zoé': '15' } }),
  assignment('Oral', '04/10/2026', { grades: { 'Dupont Léa': 'Abs', 'Martin Zoé': '10' } }),
]);

let bridge: FakeBridge;
let profile = 0;
function open(input: StudentStatsProps, handlers: FakeHandlers = {}) {
  bridge = installFakeBridge({
    data_fetch_periods: () => PERIODS,
    data_fetch_services: () => [
      { id: 's1', name: 'Mathématiques' },
      { id: 's2', name: 'Physique' },
    ],
    data_fetch_grades: ({ period }) => (period === 'Trimestre 1' ? T1 : gradePage([], ['Dupont Léa'])),
    ...handlers,
  });
  // A fresh page-wide period list for each test.
  profile += 1;
  syncScreenCache(null, null, `ss${profile}`);
  const onClose = vi.fn();
  render(
    <MemoryRouter>
      <StudentStatsDialog input={input} activeProfileId={`ss${profile}`} onClose={onClose} />
    </MemoryRouter>,
  );
  return { user: userEvent.setup(), onClose };
}
afterEach(() => setBridgeForTests(null));

describe('student statistics', () => {
  it('draws the series of the first period on 20 and lists it as a table, class average on demand', async () => {
    const { user } = open({ studentName: 'Dupont Léa', className: '4A', classId: 'c1' });
    expect(screen.getByRole('dialog', { name: 'Évolution des notes' })).toBeTruthy();
    await screen.findByText('Mathématiques — 2 notes sur la période');
    expect(bridge.callsOf('data_fetch_grades')).toEqual([
      { class: '4A', service: 'Mathématiques', period: 'Trimestre 1' },
    ]);
    // The period chips: only terms, the chosen one pressed.
    const chips = within(screen.getByRole('group', { name: 'Période' })).getAllByRole('button');
    expect(chips.map((c) => [c.textContent, c.getAttribute('aria-pressed')])).toEqual([
      ['Trimestre 1', 'true'],
      ['Trimestre 2', 'false'],
    ]);

    const table = screen.getByRole('table', { hidden: true });
    const rows = () =>
      within(table)
        .getAllByRole('row', { hidden: true })
        .map((r) => r.textContent);
    expect(rows()).toEqual([
      'DevoirDateNoteSur 20',
      'Contrôle 103/10/202612,5/2012,5',
      'Contrôle 212/11/20268/1016,0',
    ]);
    await user.click(screen.getByRole('checkbox', { name: 'Moy. classe' }));
    expect(rows()[1]).toBe('Contrôle 103/10/202612,5/2012,513,8');

    await user.click(chips[1]);
    await screen.findByText('Aucune note numérique pour cet élève sur cette période.');
    // Back to the first term: kept while the dialog is open.
    await user.click(chips[0]);
    await screen.findByText('Mathématiques — 2 notes sur la période');
    expect(bridge.callsOf('data_fetch_grades')).toHaveLength(2);
  });

  it.each([
    [
      'a class without services',
      { data_fetch_services: () => [] },
      'Aucun service trouvé pour cette classe.',
    ],
    [
      'a student missing from the grades',
      {},
      'Élève "Inconnu Paul" introuvable dans les notes.',
      'Inconnu Paul',
    ],
    [
      'a failure of the data service',
      { data_fetch_grades: () => Promise.reject(new Error('Classe "4A" introuvable')) },
      'Classe "4A" introuvable',
    ],
  ] as [string, FakeHandlers, string, string?][])('says so for %s', async (_, handlers, text, student) => {
    open({ studentName: student ?? 'Dupont Léa', className: '4A', period: 'Trimestre 1' }, handlers);
    await screen.findByText(text);
  });

  it('opens on the period and service it is given', async () => {
    open({ studentName: 'Dupont Léa', classId: 'c1', period: 'Trimestre 2', serviceName: 'Physique' });
    await screen.findByText('Aucune note numérique pour cet élève sur cette période.');
    expect(bridge.callsOf('data_fetch_grades')).toEqual([
      { class: 'c1', service: 'Physique', period: 'Trimestre 2' },
    ]);
  });
});
