import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { ToastProvider } from '../../shared/toast';
import { LiveAnnouncer } from '../../shared/announcer';
import { parseCourseDate } from '../../shared/dates';
import {
  entryHomework,
  lessonBookPage,
  lessonContent,
  lessonEntry,
} from '../../shared/testing/screenFixtures';
import type { LessonBookPage as Page, LessonSummary } from '../../shared/screenData';
import { LessonBookPage } from './LessonBookPage';

vi.setConfig({ testTimeout: 30_000 });

const NOW = parseCourseDate('20/03/2025 10:00');
const OPEN = '<div style="font-family: Arial; font-size: 13px;">';

const summary = (over: Partial<LessonSummary> & Pick<LessonSummary, 'id' | 'courseId'>): LessonSummary => ({
  weekNumber: 28,
  startDate: '12/03/2025 10:00',
  endDate: '12/03/2025 11:00',
  subject: { id: 's', name: 'Histoire', inGroups: false },
  teachers: ['M. Roux'],
  groups: ['4B'],
  classrooms: ['B12'],
  contents: [],
  hasResource: false,
  ...over,
});

function Where() {
  const loc = useLocation();
  return <p data-testid="where">{loc.pathname + loc.search}</p>;
}

let bridge: FakeBridge;
let page: Page;
beforeEach(() => {
  page = lessonBookPage([]);
  bridge = installFakeBridge({
    data_fetch_resources: () => [
      summary({
        id: 'course-c2',
        courseId: 'c2',
        startDate: '12/03/2025 14:00',
        endDate: '12/03/2025 15:00',
      }),
      summary({ id: 'course-c1', courseId: 'c1', subject: { id: 'g', name: 'Géographie', inGroups: false } }),
    ],
    data_cahier_load: () => page,
    data_cahier_save: () => ({}),
  });
});
afterEach(() => setBridgeForTests(null));

function renderAt(url: string, reconnectProfile = vi.fn(async () => {})) {
  const user = userEvent.setup();
  render(
    <AuthContext.Provider value={{ activeProfileId: 'p1', reconnectProfile } as unknown as AuthContextValue}>
      <LiveAnnouncer />
      <ToastProvider>
        <MemoryRouter initialEntries={[url]}>
          <Routes>
            <Route
              path="/cahier-de-textes"
              element={
                <>
                  <LessonBookPage clock={() => NOW} />
                  <Where />
                </>
              }
            />
          </Routes>
        </MemoryRouter>
      </ToastProvider>
    </AuthContext.Provider>,
  );
  return user;
}

const LINK = '/cahier-de-textes?date=2025-03-12&courseId=c1&edit=true';
const saves = () => bridge.callsOf('data_cahier_save').map((a) => a.save as Record<string, unknown>);

describe('lesson book', () => {
  it("opens a link's course in the editor and saves a new entry with its homework", async () => {
    const user = renderAt(LINK);
    const text = await screen.findByRole('textbox', { name: 'Contenu du cours' });
    expect(bridge.callsOf('data_fetch_resources')).toEqual([{ from: '2025-03-10', to: '2025-03-14' }]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Semaine du 10 mars au 14 mars');
    expect(bridge.callsOf('data_cahier_load')).toEqual([{ courseId: 'c1', weekNumber: 28 }]);
    // The link's keys are used once; the query is the week shown.
    await waitFor(() =>
      expect(screen.getByTestId('where').textContent).toBe('/cahier-de-textes?date=2025-03-10'),
    );
    // The cards of a day are in time order.
    expect(screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual([
      'Géographie',
      'Histoire',
    ]);

    await user.type(screen.getByRole('textbox', { name: 'Titre (facultatif)' }), 'Les fleuves');
    await user.type(text, 'Le Rhône{Enter}La Loire');
    await user.click(screen.getByRole('button', { name: /Ajouter un travail a faire/ }));
    const dialog = screen.getByRole('dialog', { name: 'Ajouter un travail' });
    expect((within(dialog).getByLabelText('Pour le') as HTMLInputElement).value).toBe('2026-03-16');
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByLabelText('Description')));
    await user.keyboard('Carte p. 12');
    await user.click(within(dialog).getByRole('button', { name: 'Ajouter' }));
    expect(screen.getByText('Pour le 16/03 (nouveau)')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    const [entry] = saves()[0].entries as Record<string, unknown>[];
    expect(entry).toMatchObject({ id: -1001, operation: 1 });
    expect((entry.contents as Record<string, unknown>[])[0]).toMatchObject({
      id: -1002,
      operation: 1,
      category: { id: 0, kind: 0 },
      description: `${OPEN}<b>Les fleuves</b><br>Le Rhône<br>La Loire</div>`,
    });
    expect(entry.homework).toMatchObject([
      { id: -1000, operation: 1, description: '<div>Carte p. 12</div>', date: '16/3/2026 0:0:0' },
    ]);
    // After a save the page is read again, so a second save modifies what the first created.
    await waitFor(() => expect(bridge.callsOf('data_cahier_load')).toHaveLength(2));
    expect(screen.getByTestId('announcer-polite').textContent).toBe('Cahier de textes enregistré');
  });

  it('keeps every typed value when the save fails, and says why', async () => {
    bridge.on('data_cahier_save', () => {
      throw { kind: 'ServerSideError', message: 'Saisie refusée par le serveur' };
    });
    const user = renderAt(LINK);
    await user.type(await screen.findByRole('textbox', { name: 'Contenu du cours' }), 'Un texte');
    await user.click(screen.getByRole('button', { name: "Fermer l'editeur" }));
    expect(await screen.findByText('Saisie refusée par le serveur', { selector: '.lb-error' })).toBeTruthy();
    // The editor stays open with the text.
    expect((screen.getByRole('textbox', { name: 'Contenu du cours' }) as HTMLTextAreaElement).value).toBe(
      'Un texte',
    );
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
  });

  it('reconnects after an expired session and sends the entry again', async () => {
    let expire = true;
    bridge.on('data_cahier_save', () => {
      if (expire) {
        expire = false;
        throw { kind: 'SessionExpiredError', message: 'The session has expired' };
      }
      return {};
    });
    const reconnect = vi.fn(async () => {});
    const user = renderAt(LINK, reconnect);
    await user.type(await screen.findByRole('textbox', { name: 'Contenu du cours' }), 'Gardé');
    await user.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await user.click(await screen.findByRole('button', { name: 'Renvoyer les modifications' }));
    await waitFor(() => expect(saves()).toHaveLength(2));
    expect(reconnect).toHaveBeenCalledWith('p1');
    const content = (
      (saves()[1].entries as Record<string, unknown>[])[0].contents as Record<string, unknown>[]
    )[0];
    expect(content.description).toBe(`${OPEN}Gardé</div>`);
    await waitFor(() => expect(screen.queryByText('Modifications non enregistrées')).toBeNull());
  });

  it('shows a locked entry as its content, with no editing control', async () => {
    page = lessonBookPage([
      lessonEntry({
        locked: true,
        contents: [
          lessonContent({ description: '<div><b>Verrouillé</b><br>texte<script>x()</script></div>' }),
        ],
        homework: [entryHomework({ id: 'h1' })],
      }),
    ]);
    renderAt(LINK);
    expect(await screen.findByText('Verrouillé')).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Contenu du cours' })).toBeNull();
    expect((screen.getByRole('textbox', { name: 'Titre (facultatif)' }) as HTMLInputElement).disabled).toBe(
      true,
    );
    expect(screen.queryByRole('button', { name: /Joindre un fichier/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Supprimer le travail/ })).toBeNull();
    expect(document.querySelector('script')).toBeNull();
  });

  it('deletes one loaded homework after confirming, and sends only that one', async () => {
    page = lessonBookPage([
      lessonEntry({
        contents: [lessonContent({ description: `${OPEN}x</div>` })],
        homework: [
          entryHomework({ id: 'h1', description: '<div>Lire le chapitre</div>' }),
          entryHomework({ id: 'h2', description: '<div>Exercice 4</div>' }),
        ],
      }),
    ]);
    const user = renderAt(LINK);
    const remove = await screen.findAllByRole('button', { name: /Supprimer le travail/ });
    await user.click(remove[0]);
    const dialog = screen.getByRole('dialog', { name: 'Supprimer le travail ?' });
    expect(dialog.textContent).toContain(
      'Ce travail a faire sera supprime lors de la sauvegarde. Lire le chapitre',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Supprimer' }));
    expect(screen.queryByText('Lire le chapitre')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    const [entry] = saves()[0].entries as { homework: Record<string, unknown>[] }[];
    expect(entry.homework).toEqual([expect.objectContaining({ id: 'h1', operation: 3 })]);
  });

  it('moves week by week with the arrows and a swipe, and writes the week in the query', async () => {
    const user = renderAt('/cahier-de-textes?date=2025-03-12');
    await screen.findByText('Géographie');
    await user.click(screen.getByRole('button', { name: 'Semaine suivante' }));
    await waitFor(() =>
      expect(screen.getByTestId('where').textContent).toBe('/cahier-de-textes?date=2025-03-17'),
    );
    const days = document.querySelector('.lb-days') as HTMLElement;
    fireEvent.touchStart(days, { touches: [{ clientX: 100, clientY: 10 }] });
    fireEvent.touchEnd(days, { changedTouches: [{ clientX: 200, clientY: 15 }] });
    await waitFor(() =>
      expect(screen.getByTestId('where').textContent).toBe('/cahier-de-textes?date=2025-03-10'),
    );
    expect(bridge.callsOf('data_fetch_resources').map((a) => a.from)).toEqual([
      '2025-03-10',
      '2025-03-17',
      '2025-03-10',
    ]);
    await user.click(screen.getByRole('button', { name: "Aujourd'hui" }));
    await waitFor(() =>
      expect(screen.getByTestId('where').textContent).toBe('/cahier-de-textes?date=2025-03-17'),
    );
  });
});
