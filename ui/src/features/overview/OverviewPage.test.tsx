import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { ToastProvider } from '../../shared/toast';
import { LiveAnnouncer } from '../../shared/announcer';
import { parseCourseDate } from '../../shared/dates';
import { OverviewPage } from './OverviewPage';
import { invalidatePendingTasks } from '../../shared/pendingTasks';
import { discussion, discussionList, lesson, subject, timetable } from '../../shared/testing/screenFixtures';
import type { PendingTasks, TimetableLesson } from '../../shared/screenData';

// Role queries over a whole screen are slow on a busy machine; these tests drive several screens each.
vi.setConfig({ testTimeout: 30_000 });

const NOW = parseCourseDate('11/03/2026 10:00');
const course = (id: string, start: string, end: string, over: Partial<TimetableLesson> = {}) =>
  lesson({
    id,
    startDate: `11/03/2026 ${start}`,
    endDate: `11/03/2026 ${end}`,
    subject: subject(`Sujet ${id}`),
    groupNames: ['5C'],
    classrooms: ['A1'],
    ...over,
  });
const pendingItem = (id: number, day: string) => ({
  id,
  startDate: `${day}/03/2026 08:00`,
  time: '08:00 - 09:00',
  subject: 'Physique',
  className: '5C',
});

function Where() {
  const loc = useLocation();
  return <p data-testid="where">{loc.pathname + loc.search}</p>;
}

const auth = { token: '__hostside_login__', refreshTokenAction: () => {}, logoutAction: () => {} };

let bridge: FakeBridge;
let pendingAnswer: unknown;
beforeEach(() => {
  pendingAnswer = { pendingAttendance: [], pendingCahier: [] };
  bridge = installFakeBridge({
    data_fetch_pending_tasks: () => pendingAnswer as PendingTasks,
    data_fetch_timetable: () =>
      timetable([
        course('a', '08:00', '09:00'),
        course('b', '10:00', '11:00', { canceled: true }),
        course('c', '11:00', '12:00'),
        course('tomorrow', '08:00', '09:00', { startDate: '12/03/2026 08:00', endDate: '12/03/2026 09:00' }),
      ]),
    data_fetch_discussions_list: () =>
      discussionList([
        discussion({ subject: 'Conseil de classe', date: '02/03/2026 09:00', numberOfMessagesUnread: 0 }),
        discussion({ subject: 'Sortie au musée', date: '10/03/2026 17:30', numberOfMessagesUnread: 3 }),
        discussion({ subject: 'Réunion parents', date: '05/03/2026 12:00' }),
        discussion({ subject: 'Ancien', date: '01/01/2026 12:00' }),
      ]),
  });
});
afterEach(() => {
  setBridgeForTests(null);
  vi.unstubAllGlobals();
});

/** What the app's one announcer said last, assertively (errors). */
const announced = () => screen.getByTestId('announcer-assertive').textContent;

const page = (activeProfileId: string | null = null) => (
  <AuthContext.Provider value={{ ...auth, activeProfileId } as unknown as AuthContextValue}>
    <LiveAnnouncer />
    <ToastProvider>
      <MemoryRouter initialEntries={['/apercu']}>
        <Routes>
          <Route path="/apercu" element={<OverviewPage clock={() => NOW} />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </ToastProvider>
  </AuthContext.Provider>
);

function renderPage() {
  const user = userEvent.setup();
  render(page());
  return user;
}

describe('day overview', () => {
  it("shows the next course, today's timeline and the latest discussions", async () => {
    const user = renderPage();
    const next = (await screen.findByRole('heading', { name: 'Prochain cours' })).closest(
      'section',
    ) as HTMLElement;
    expect(within(next).getByText('Sujet c')).toBeTruthy();
    expect(within(next).getByText('11:00 - 12:00')).toBeTruthy();
    const timeline = screen
      .getByRole('heading', { name: 'Emploi du temps' })
      .closest('section') as HTMLElement;
    expect(within(timeline).getByText('Mercredi 11 mars')).toBeTruthy();
    expect(
      within(timeline)
        .getAllByRole('button')
        .map((b) => b.textContent?.slice(0, 7)),
    ).toEqual(['SUJET A', 'SUJET B', 'SUJET C']);
    const talks = screen.getByRole('heading', { name: 'Discussions' }).closest('section') as HTMLElement;
    expect(
      within(talks)
        .getAllByRole('button')
        .map((b) => b.textContent?.replace(/\s+/g, ' ').trim()),
    ).toEqual(['Sortie au musée 10/03 3 non lus', 'Réunion parents 05/03', 'Conseil de classe 02/03']);
    // Nothing is pending.
    expect(await screen.findByText('Tous les appels sont faits')).toBeTruthy();
    expect(screen.getByText('Tous les cahiers sont remplis')).toBeTruthy();
    expect(
      ['appels non faits', 'cahiers non saisis', 'discussions'].map((what) =>
        screen.getByRole('link', { name: new RegExp(`^Tout voir ?: ${what}$`) }).getAttribute('href'),
      ),
    ).toEqual(['/appel', '/cahier-de-textes', '/messages']);

    await user.click(within(next).getByRole('button', { name: "Faire l'appel" }));
    expect(screen.getByTestId('where').textContent).toBe(
      '/appel?date=2026-03-11&subject=Sujet%20c&class=5C&time=11%3A00%20-%2012%3A00',
    );
  });

  it('lists three pending roll calls and counts the others', async () => {
    pendingAnswer = {
      pendingAttendance: [
        pendingItem(1, '09'),
        pendingItem(2, '08'),
        pendingItem(3, '10'),
        pendingItem(4, '10'),
      ],
    };
    const user = renderPage();
    const heading = await screen.findByRole('heading', { name: 'Appels non faits (4)' });
    const panel = heading.closest('section') as HTMLElement;
    const items = within(panel).getAllByRole('button');
    expect(items).toHaveLength(3);
    expect(items[0].textContent).toContain('Lun. 9 - 08:00 - 09:00');
    expect(items[1].textContent).toContain('Dim. 8 - 08:00 - 09:00');
    expect(within(panel).getByText('+1 autres')).toBeTruthy();
    expect(screen.getByText('Tous les cahiers sont remplis')).toBeTruthy();
    await user.click(items[0]);
    expect(screen.getByTestId('where').textContent).toBe('/appel?date=2026-03-09');
  });

  it('loads the pending tasks again once a roll call or a lesson entry is saved', async () => {
    pendingAnswer = { pendingAttendance: [pendingItem(1, '09')], pendingCahier: [pendingItem(2, '09')] };
    renderPage();
    expect(await screen.findByRole('heading', { name: 'Appels non faits (1)' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Cahiers non saisis (1)' })).toBeTruthy();
    pendingAnswer = { pendingAttendance: [], pendingCahier: [pendingItem(2, '09')] };
    act(() => invalidatePendingTasks());
    expect(await screen.findByText('Tous les appels sont faits')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Cahiers non saisis (1)' })).toBeTruthy();
    expect(bridge.callsOf('data_fetch_pending_tasks')).toHaveLength(2);
  });

  it('reloads every panel for the account switched to', async () => {
    let active = 'a';
    bridge.on('data_fetch_timetable', () => timetable([course(active, '11:00', '12:00')]));
    bridge.on('data_fetch_discussions_list', () =>
      discussionList([discussion({ subject: `Discussion ${active}`, date: '10/03/2026 17:30' })]),
    );
    const { rerender } = render(page('a'));
    expect(await screen.findByText('Discussion a')).toBeTruthy();
    expect(screen.getByText('Sujet a')).toBeTruthy();
    active = 'b';
    rerender(page('b'));
    expect(await screen.findByText('Discussion b')).toBeTruthy();
    expect(await screen.findByText('Sujet b')).toBeTruthy();
    expect(screen.queryByText('Discussion a')).toBeNull();
    expect(screen.queryByText('Sujet a')).toBeNull();
    expect(bridge.callsOf('data_fetch_pending_tasks')).toHaveLength(2);
  });

  it('keeps the other panels when one load fails', async () => {
    bridge.on('data_fetch_timetable', () => {
      throw { kind: 'SessionExpiredError', message: 'The page has expired.' };
    });
    bridge.on('data_fetch_discussions_list', () => {
      throw 'Failed to fetch';
    });
    renderPage();
    // The next-course card and the timeline both say the day could not be read.
    expect(await screen.findAllByText("Impossible de charger l'emploi du temps")).toHaveLength(2);
    await waitFor(() => expect(announced()).toContain('Impossible de joindre le serveur'));
    expect(screen.getByText(/Impossible de joindre le serveur/, { selector: '.toast-message' })).toBeTruthy();
    // A failed list is not an empty one.
    expect(screen.getByText('Impossible de charger les discussions')).toBeTruthy();
    expect(screen.queryByText('Aucune discussion')).toBeNull();
    expect(await screen.findByText('Tous les appels sont faits')).toBeTruthy();
  });

  it('does not call a failed pending-task load all done', async () => {
    bridge.on('data_fetch_pending_tasks', () => {
      throw { kind: 'DataError', message: 'Service indisponible' };
    });
    renderPage();
    expect(await screen.findAllByText('Impossible de charger les tâches en attente')).toHaveLength(2);
    expect(screen.queryByText('Tous les appels sont faits')).toBeNull();
    expect(screen.queryByText('Tous les cahiers sont remplis')).toBeNull();
    await waitFor(() => expect(announced()).toContain('Service indisponible'));
  });
});
