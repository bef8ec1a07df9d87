import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { parseCourseDate } from '../../shared/dates';
import { TimetablePage } from './TimetablePage';
import { lesson, subject, timetable } from '../../shared/testing/screenFixtures';
import type { TimetableLesson } from '../../shared/screenData';

// Role queries over a whole screen are slow on a busy machine; these tests drive several screens each.
vi.setConfig({ testTimeout: 30_000 });

// Wednesday 11 March 2026, 10:15 in Paris.
const NOW = parseCourseDate('11/03/2026 10:15');
const clock = () => NOW;

const course = (id: string, day: string, start: string, end: string, over: Partial<TimetableLesson> = {}) =>
  lesson({
    id,
    startDate: `${day}/03/2026 ${start}`,
    endDate: `${day}/03/2026 ${end}`,
    subject: subject(`Sujet ${id}`),
    groupNames: ['4B'],
    classrooms: ['B12'],
    ...over,
  });

const WEEK = timetable([
  course('maths', '11', '10:00', '11:00'),
  course('test', '11', '08:00', '09:00', { test: true }),
  course('later', '12', '14:00', '15:30'),
  course('cancel', '11', '13:00', '14:00', { status: 'Cours annulé' }),
  course('sat', '14', '09:00', '10:00'),
]);

function Where() {
  const loc = useLocation();
  return <p data-testid="where">{loc.pathname + loc.search}</p>;
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({
    data_fetch_timetable: ({ date }) => (date === '2026-03-09' ? WEEK : timetable([])),
    data_fetch_periods: () => [],
  });
});
afterEach(() => setBridgeForTests(null));

const page = (activeProfileId: string | null = null) => (
  <AuthContext.Provider value={{ token: '__hostside_login__', activeProfileId } as AuthContextValue}>
    <MemoryRouter initialEntries={['/timetable']}>
      <Routes>
        <Route path="/timetable" element={<TimetablePage clock={clock} />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>
  </AuthContext.Provider>
);

function renderPage() {
  const user = userEvent.setup();
  render(page());
  return user;
}

describe('timetable', () => {
  it('shows Monday to Friday of the current week, without the weekend', async () => {
    renderPage();
    expect(screen.getByText("Chargement de l'emploi du temps...")).toBeTruthy();
    await screen.findByRole('button', { name: /^Sujet maths/ });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 9 mars au 13 mars');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent?.split(' ')[0])).toEqual([
      'Lundi',
      'Mardi',
      'Mercredi',
      'Jeudi',
      'Vendredi',
    ]);
    expect(screen.queryByRole('button', { name: /^Sujet sat/ })).toBeNull();
    expect(screen.queryByRole('button', { name: "Aujourd'hui" })).toBeNull();
    expect(bridge.callsOf('data_fetch_timetable')).toEqual([{ date: '2026-03-09' }]);
    const current = screen.getByRole('button', { name: /^Sujet maths/ });
    expect(current.getAttribute('aria-current')).toBe('time');
  });

  it('lists the week as day cards on a narrow screen', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query.includes('max-width'),
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    bridge.on('data_fetch_timetable', () =>
      timetable([...WEEK.classes, course('off', '12', '08:00', '09:00', { canceled: true })]),
    );
    try {
      renderPage();
      const maths = await screen.findByRole('button', { name: /^Sujet maths/ });
      expect(maths.textContent?.replace(/\s+/g, ' ').trim()).toBe('Sujet maths 10:00 - 11:00 4B B12');
      expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
        'Lun 9 mars',
        'Mar 10 mars',
        "Mer 11 mars Aujourd'hui",
        'Jeu 12 mars',
        'Ven 13 mars',
      ]);
      expect(screen.getAllByText('Aucun cours')).toHaveLength(3);
      expect(screen.queryByRole('button', { name: /^Sujet sat/ })).toBeNull();
      // The strike-through of a canceled course is not spoken: its name says it.
      expect(screen.getByRole('button', { name: /^Sujet off .*annulé$/ })).toBeTruthy();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('moves week by week with the arrows and a swipe, and comes back to today', async () => {
    const user = renderPage();
    await screen.findByRole('button', { name: /^Sujet maths/ });
    await user.click(screen.getByRole('button', { name: 'Semaine suivante' }));
    await waitFor(() =>
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 16 mars au 20 mars'),
    );
    await user.click(screen.getByRole('button', { name: "Aujourd'hui" }));
    await screen.findByRole('button', { name: /^Sujet maths/ });
    // The button is gone with the week it left: the focus is on the title.
    expect(document.activeElement).toBe(screen.getByRole('heading', { level: 1 }));
    const body = screen
      .getByRole('heading', { level: 1 })
      .closest('.tt-page')
      ?.querySelector('.tt-body') as Element;
    fireEvent.touchStart(body, { touches: [{ clientX: 200, clientY: 100 }] });
    fireEvent.touchEnd(body, { changedTouches: [{ clientX: 120, clientY: 130 }] });
    await waitFor(() =>
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 16 mars au 20 mars'),
    );
    // A mostly vertical move is a scroll, not a swipe.
    const body2 = document.querySelector('.tt-body') as Element;
    fireEvent.touchStart(body2, { touches: [{ clientX: 200, clientY: 100 }] });
    fireEvent.touchEnd(body2, { changedTouches: [{ clientX: 260, clientY: 300 }] });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 16 mars au 20 mars');
    expect(bridge.callsOf('data_fetch_timetable').map((a) => a.date)).toEqual([
      '2026-03-09',
      '2026-03-16',
      '2026-03-09',
      '2026-03-16',
    ]);
  });

  it("never shows a week's courses under another week's title", async () => {
    let releaseFirst: () => void = () => {};
    bridge.on('data_fetch_timetable', async ({ date }) => {
      if (date === '2026-03-09') {
        await new Promise<void>((r) => (releaseFirst = r));
        return WEEK;
      }
      return timetable([course('next', '17', '09:00', '10:00')]);
    });
    const user = renderPage();
    await user.click(screen.getByRole('button', { name: 'Semaine suivante' }));
    await screen.findByRole('button', { name: /^Sujet next/ });
    // The late answer settles within a few microtasks; let them all run.
    await act(async () => {
      releaseFirst();
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
    });
    expect(screen.queryByRole('button', { name: /^Sujet maths/ })).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 16 mars au 20 mars');
  });

  it("shows the week of the account switched to, never the previous account's", async () => {
    // The core answers from whichever session is active when the request runs.
    let active = 'a';
    let releaseA: () => void = () => {};
    bridge.on('data_fetch_timetable', async () => {
      if (active === 'b') return timetable([course('other', '11', '09:00', '10:00')]);
      await new Promise<void>((r) => (releaseA = r));
      return WEEK;
    });
    const { rerender } = render(page('a'));
    await waitFor(() => expect(bridge.callsOf('data_fetch_timetable')).toHaveLength(1));
    active = 'b';
    rerender(page('b'));
    await screen.findByRole('button', { name: /^Sujet other/ });
    await act(async () => {
      releaseA();
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
    });
    expect(screen.queryByRole('button', { name: /^Sujet maths/ })).toBeNull();
    expect(bridge.callsOf('data_fetch_periods')).toHaveLength(2);
  });

  it('shows a failed load with a retry that loads the same week again', async () => {
    let fail = true;
    bridge.on('data_fetch_timetable', () => {
      if (fail) throw { kind: 'DataError', message: 'Pas de session Pronote active' };
      return WEEK;
    });
    const user = renderPage();
    const alert = (await screen.findByText(/Pas de session Pronote active/)).closest<HTMLElement>(
      '.error-box',
    );
    if (!alert) throw new Error('no error box');
    fail = false;
    await user.click(within(alert).getByRole('button', { name: 'Réessayer' }));
    await screen.findByRole('button', { name: /^Sujet maths/ });
  });

  it('opens a course card whose actions follow the course', async () => {
    const user = renderPage();
    await user.click(await screen.findByRole('button', { name: /^Sujet test/ }));
    let card = screen.getByRole('dialog', { name: 'Sujet test' });
    expect(within(card).getByText(/08:00 - 09:00 \(1h00\)/)).toBeTruthy();
    expect(within(card).getByRole('button', { name: 'Appel' }).hasAttribute('disabled')).toBe(true);
    expect(within(card).getByRole('button', { name: 'Cahier de textes' }).hasAttribute('disabled')).toBe(
      false,
    );
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement?.getAttribute('data-course-id')).toBe('test');

    await user.click(screen.getByRole('button', { name: /^Sujet cancel/ }));
    card = screen.getByRole('dialog', { name: 'Sujet cancel' });
    expect(within(card).getByText('Cours annulé')).toBeTruthy();
    expect(within(card).getByRole('button', { name: 'Cahier de textes' }).hasAttribute('disabled')).toBe(
      true,
    );
    await user.click(within(card).getByRole('button', { name: 'Fermer' }));

    await user.click(screen.getByRole('button', { name: /^Sujet maths/ }));
    await user.click(screen.getByRole('button', { name: 'Appel' }));
    expect(screen.getByTestId('where').textContent).toBe(
      '/appel?date=2026-03-11&subject=Sujet%20maths&class=4B&time=10%3A00%20-%2011%3A00',
    );
  });

  it('picks a week from the calendar and closes it with Escape', async () => {
    const user = renderPage();
    await screen.findByRole('button', { name: /^Sujet maths/ });
    const toggle = screen.getByRole('button', { name: 'Choisir une semaine' });
    await user.click(toggle);
    const picker = screen.getByRole('dialog', { name: 'Choisir une semaine' });
    expect(document.activeElement?.getAttribute('data-selected')).toBe('true');
    expect(picker.querySelector('[aria-current="date"]')?.textContent).toBe('11');
    // The press on the button closes the picker from outside; its click must not reopen it.
    // The clock stays frozen past the guard for the rest of the test, so a slow
    // or fast machine cannot fall inside it by chance.
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      await user.click(toggle);
      expect(screen.queryByRole('dialog')).toBeNull();
      vi.setSystemTime(Date.now() + 250);
      await user.click(toggle);
      screen.getByRole('dialog', { name: 'Choisir une semaine' });
      await user.keyboard('{Escape}');
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(toggle);
      await user.click(toggle);
      await user.click(
        within(screen.getByRole('dialog')).getByRole('button', { name: /^lundi 23 mars 2026/ }),
      );
    } finally {
      vi.useRealTimers();
    }
    expect(picker.isConnected).toBe(false);
    expect(document.activeElement).toBe(toggle);
    await waitFor(() =>
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 23 mars au 27 mars'),
    );
  });

  it('moves through the calendar with the arrow keys, one tab stop for the whole month', async () => {
    const user = renderPage();
    await screen.findByRole('button', { name: /^Sujet maths/ });
    await user.click(screen.getByRole('button', { name: 'Choisir une semaine' }));
    const picker = screen.getByRole('dialog', { name: 'Choisir une semaine' });
    expect(picker.querySelectorAll('.tt-picker__day[tabindex="0"]')).toHaveLength(1);
    await user.keyboard('{ArrowRight}{ArrowDown}{ArrowDown}{ArrowDown}');
    expect(document.activeElement?.getAttribute('aria-label')).toMatch(/^mardi 31 mars 2026/);
    await user.keyboard('{ArrowDown}');
    // Into the next month: the calendar follows.
    expect(document.activeElement?.getAttribute('aria-label')).toMatch(/^mardi 7 avril 2026/);
    expect(within(picker).getByRole('heading').textContent).toBe('avril 2026');
    expect(picker.querySelectorAll('.tt-picker__day[tabindex="0"]')).toHaveLength(1);
    await user.keyboard('{Enter}');
    await waitFor(() =>
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 6 avr. au 10 avr.'),
    );
  });
});
