import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { ToastProvider } from '../../shared/toast';
import { LiveAnnouncer } from '../../shared/announcer';
import { parseCourseDate } from '../../shared/dates';
import {
  attendanceSheet,
  attendanceStudent,
  lesson,
  subject,
  timetable,
} from '../../shared/testing/screenFixtures';
import { AttendancePage } from './AttendancePage';

vi.setConfig({ testTimeout: 30_000 });

const NOW = parseCourseDate('11/03/2026 10:30');
const WEEK = timetable([
  lesson({
    id: 'c8',
    startDate: '11/03/2026 08:00',
    endDate: '11/03/2026 09:00',
    subject: subject('SVT'),
    groupNames: ['5A'],
  }),
  lesson({
    id: 'c10',
    startDate: '11/03/2026 10:00',
    endDate: '11/03/2026 11:00',
    subject: subject('Maths'),
    groupNames: ['4B'],
  }),
  lesson({
    id: 'c14',
    startDate: '11/03/2026 14:00',
    endDate: '11/03/2026 15:00',
    subject: subject('Maths'),
    groupNames: ['3C'],
  }),
]);
const SHEET = () =>
  attendanceSheet([attendanceStudent('s2', 'Zoé Martin'), attendanceStudent('s1', 'Élise Bernard')]);

let bridge: FakeBridge;
let reconnectProfile: ReturnType<typeof vi.fn>;
beforeEach(() => {
  reconnectProfile = vi.fn(async () => {});
  bridge = installFakeBridge({
    data_fetch_timetable: () => WEEK,
    data_fetch_attendance_sheet: () => SHEET(),
    data_save_attendance_sheet: () => null,
  });
});
afterEach(() => {
  setBridgeForTests(null);
  vi.unstubAllGlobals();
});

function renderAt(url: string) {
  const user = userEvent.setup();
  render(
    <AuthContext.Provider value={{ activeProfileId: 'p1', reconnectProfile } as unknown as AuthContextValue}>
      <LiveAnnouncer />
      <ToastProvider>
        <MemoryRouter initialEntries={[url]}>
          <Routes>
            <Route path="/appel" element={<AttendancePage clock={() => NOW} />} />
          </Routes>
        </MemoryRouter>
      </ToastProvider>
    </AuthContext.Provider>,
  );
  return user;
}

const LINK = '/appel?date=2026-03-11&subject=Maths&class=4B&time=10%3A00%20-%2011%3A00';
const savedRecords = () =>
  bridge.callsOf('data_save_attendance_sheet').map((a) => a.save as Record<string, unknown>);

describe('roll call', () => {
  it('opens the linked course and saves an absence marked by keyboard', async () => {
    const user = renderAt(LINK);
    const row = (await screen.findByRole('button', { name: 'Zoé Martin : présent' })).closest(
      'tr',
    ) as HTMLElement;
    expect(screen.getByRole('button', { name: /10:00 - 11:00/ }).getAttribute('aria-pressed')).toBe('true');
    expect(bridge.callsOf('data_fetch_attendance_sheet')).toEqual([{ courseId: 'c10', date: '2026-03-11' }]);
    // Students in French order: É sorts with E.
    const names = screen
      .getAllByRole('row')
      .slice(1)
      .map((r) => r.querySelector('th')?.textContent);
    expect(names[0]).toContain('Élise Bernard');
    expect(screen.getByText('2 presents / 2')).toBeTruthy();

    // From the first student, the down arrow reaches the next one, Enter marks her.
    screen.getByRole('button', { name: 'Élise Bernard : présent' }).focus();
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(within(row).getByRole('button', { name: 'Zoé Martin : présent' }));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(
      within(row).getByRole('button', { name: 'Zoé Martin : présent', pressed: false }),
    );
    await user.keyboard('{Enter}');
    // The state is written, not only coloured, and exposed as the toggle's state: a screen
    // reader says the new name when the state changes.
    expect(
      within(row).getByRole('button', { name: 'Zoé Martin : absent', pressed: true }).textContent,
    ).toContain('Absent');
    expect(screen.getByText('1 present / 2')).toBeTruthy();
    expect(screen.getByText('1 eleve modifie')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Valider' }));
    await waitFor(() => expect(savedRecords()).toHaveLength(1));
    expect(savedRecords()[0]).toEqual({
      courseId: 'c10',
      appelFait: true,
      date: '2026-03-11',
      placeSaisieDebut: 12,
      placeSaisieFin: 13,
      students: [
        {
          N: 's2',
          L: 'Zoé Martin',
          E: 2,
          listeAbsences: [{ N: -1000, G: 13, E: 1, placeDebut: 12, placeFin: 13, ouverte: false }],
          listePunitions: [],
          listeDispenses: [],
          listeDemandesDispense: [],
        },
      ],
    });
    await waitFor(() => expect(screen.queryByText('1 eleve modifie')).toBeNull());
    // The sheet is read again after the save.
    expect(bridge.callsOf('data_fetch_attendance_sheet')).toHaveLength(2);
    expect(screen.getByRole('switch', { name: /Appel fait/ }).getAttribute('aria-checked')).toBe('true');
    // The bar that held the focus is gone: the focus is on the roll call's state, not lost.
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole('switch', { name: /Appel fait/ })),
    );
  });

  it('records a lateness with its default minutes from the report panel', async () => {
    const user = renderAt(LINK);
    await user.click(await screen.findByRole('button', { name: 'Ajouter un signalement : Zoé Martin' }));
    const panel = screen.getByRole('dialog', { name: /Signalements/ });
    await user.click(within(panel).getByRole('switch', { name: /Retard/ }));
    expect(
      (within(panel).getByRole('spinbutton', { name: 'Minutes de retard' }) as HTMLInputElement).value,
    ).toBe('5');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Zoé Martin : 1 signalement' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Valider' }));
    await waitFor(() => expect(savedRecords()).toHaveLength(1));
    const [student] = savedRecords()[0].students as { listeAbsences: unknown[] }[];
    expect(student.listeAbsences).toEqual([
      { N: -1000, G: 14, E: 1, placeDebut: 12, placeFin: 13, ouverte: false, dureeRetard: 5 },
    ]);
  });

  it('keeps the changes when the session expires, reconnects and sends them again', async () => {
    let expire = true;
    bridge.on('data_save_attendance_sheet', () => {
      if (expire) {
        expire = false;
        throw { kind: 'SessionExpiredError', message: 'The session has expired' };
      }
      return null;
    });
    const user = renderAt(LINK);
    await user.click(await screen.findByRole('button', { name: 'Zoé Martin : présent' }));
    await user.click(screen.getByRole('button', { name: 'Valider' }));
    const resend = await screen.findByRole('button', { name: 'Renvoyer les modifications' });
    expect(reconnectProfile).toHaveBeenCalledWith('p1');
    expect(screen.getByText('1 eleve modifie')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Zoé Martin : absent' })).toBeTruthy();
    await user.click(resend);
    await waitFor(() => expect(savedRecords()).toHaveLength(2));
    expect(savedRecords()[1].students).toEqual(
      savedRecords()[0].students === undefined ? [] : expect.any(Array),
    );
    expect((savedRecords()[1].students as { N: string }[])[0].N).toBe('s2');
    await waitFor(() => expect(screen.queryByText('1 eleve modifie')).toBeNull());
    expect(screen.queryByRole('button', { name: 'Renvoyer les modifications' })).toBeNull();
  });

  it('shows the class list when the sheet cannot be read', async () => {
    bridge.on('data_fetch_attendance_sheet', () => {
      throw { kind: 'AccessDeniedError', message: 'denied' };
    });
    bridge.on('data_fetch_students', () => [
      { id: 'x', name: 'Zacharie', kind: 4 },
      { id: 'y', name: 'Ève', kind: 4 },
    ]);
    renderAt(LINK);
    expect(await screen.findByText("Feuille d'appel indisponible")).toBeTruthy();
    expect(bridge.callsOf('data_fetch_students')).toEqual([{ class: '4B' }]);
    expect(screen.getByText('2 eleves')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /présent$/ })).toBeNull();
  });

  it('veils a course not started yet: no switch, every control disabled', async () => {
    const user = renderAt('/appel?date=2026-03-11&time=14%3A00%20-%2015%3A00');
    expect(await screen.findByText('Cours pas encore commencé')).toBeTruthy();
    expect(screen.getByText(/L'appel sera disponible à partir de 14:00/)).toBeTruthy();
    expect(screen.queryByRole('switch', { name: /Appel fait/ })).toBeNull();
    const toggle = screen.getByRole('button', { name: 'Zoé Martin : présent' });
    expect(toggle.hasAttribute('disabled')).toBe(true);
    expect(toggle.getAttribute('title')).toBe('Cours pas encore commencé');
    // The next day is in the future: no arrow leads there.
    expect(screen.getByRole('button', { name: 'Jour suivant' }).hasAttribute('disabled')).toBe(true);
    await user.click(screen.getByRole('button', { name: /08:00 - 09:00/ }));
    expect(await screen.findByRole('switch', { name: /Appel fait/ })).toBeTruthy();
  });

  it('on a narrow screen, moves between courses with the arrows and the list', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query.includes('max-width'),
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    const user = renderAt('/appel?date=2026-03-11');
    const chosen = await screen.findByRole('button', { name: /08:00 SVT/ });
    expect(screen.getByRole('button', { name: 'Cours précédent' }).hasAttribute('disabled')).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Cours suivant' }));
    expect(await screen.findByRole('button', { name: /10:00 Maths/ })).toBeTruthy();
    expect(chosen.isConnected).toBe(true);
    await user.click(screen.getByRole('button', { name: /10:00 Maths/ }));
    await user.click(screen.getByRole('button', { name: /14:00 - 15:00/ }));
    expect(await screen.findByRole('button', { name: /14:00 Maths/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cours suivant' }).hasAttribute('disabled')).toBe(true);
    // A swipe to the right goes back one course.
    const chooser = document.querySelector('.at-chooser') as HTMLElement;
    fireEvent.touchStart(chooser, { touches: [{ clientX: 100, clientY: 10 }] });
    fireEvent.touchEnd(chooser, { changedTouches: [{ clientX: 180, clientY: 12 }] });
    expect(await screen.findByRole('button', { name: /10:00 Maths/ })).toBeTruthy();
  });
});
