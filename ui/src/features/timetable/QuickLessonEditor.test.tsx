import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { ToastProvider } from '../../shared/toast';
import { parseCourseDate } from '../../shared/dates';
import {
  entryHomework,
  lesson,
  lessonBookPage,
  lessonContent,
  lessonEntry,
  subject,
} from '../../shared/testing/screenFixtures';
import { CourseCard } from './CourseCard';

vi.setConfig({ testTimeout: 30_000 });

const OPEN = '<div style="font-family: Arial; font-size: 13px;">';
const COURSE = lesson({
  id: 'c7',
  startDate: '11/03/2026 10:00',
  endDate: '11/03/2026 11:00',
  weekNumber: 28,
  subject: subject('Physique'),
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({
    data_cahier_load: () =>
      lessonBookPage([
        lessonEntry({
          id: 'e1',
          contents: [
            lessonContent({
              id: 'c1',
              description: `${OPEN}<b>Optique</b><br>Lentilles</div>`,
              attachments: [{ id: 'a1', name: 'schema.pdf', kind: 1 }],
            }),
          ],
          homework: [entryHomework({ id: 'h1' }), entryHomework({ id: 'h2' })],
        }),
      ]),
    data_cahier_save: () => ({}),
  });
});
afterEach(() => setBridgeForTests(null));

function renderCard(onClose = vi.fn(), onLessonBook = vi.fn()) {
  const user = userEvent.setup();
  render(
    <AuthContext.Provider value={{ activeProfileId: 'p1' } as unknown as AuthContextValue}>
      <ToastProvider>
        <MemoryRouter>
          <CourseCard
            course={COURSE}
            at={{ x: 100, y: 100 }}
            now={parseCourseDate('11/03/2026 12:00')}
            onClose={onClose}
            onRollCall={() => {}}
            onLessonBook={onLessonBook}
          />
        </MemoryRouter>
      </ToastProvider>
    </AuthContext.Provider>,
  );
  return user;
}

const saves = () => bridge.callsOf('data_cahier_save').map((a) => a.save as Record<string, unknown>);

describe('quick lesson editor in the course card', () => {
  it('switches the card to the editor and saves what was typed when switching back', async () => {
    const user = renderCard();
    await user.click(screen.getByRole('button', { name: 'Cahier de textes' }));
    const text = await screen.findByRole('textbox', { name: 'Contenu du cours' });
    expect((text as HTMLTextAreaElement).value).toBe('Lentilles');
    expect(screen.getByText('2 travaux à faire')).toBeTruthy();
    await user.type(text, ' convergentes');
    await user.click(screen.getByRole('button', { name: 'Cahier de textes' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    const [entry] = saves()[0].entries as Record<string, unknown>[];
    expect(entry).toMatchObject({ id: 'e1', operation: 2, homework: [] });
    expect((entry.contents as Record<string, unknown>[])[0]).toMatchObject({
      id: 'c1',
      operation: 2,
      description: `${OPEN}<b>Optique</b><br>Lentilles convergentes</div>`,
      attachments: [{ id: 'a1', name: 'schema.pdf', kind: 1, operation: 2 }],
    });
    // Back to the details.
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Contenu du cours' })).toBeNull());
  });

  it('saves nothing when nothing was typed, and keeps the card open when a save fails', async () => {
    const onClose = vi.fn();
    const user = renderCard(onClose);
    await user.click(screen.getByRole('button', { name: 'Cahier de textes' }));
    await screen.findByRole('textbox', { name: 'Contenu du cours' });
    await user.click(screen.getByRole('button', { name: 'Fermer' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(saves()).toHaveLength(0);

    bridge.on('data_cahier_save', () => {
      throw { kind: 'ServerSideError', message: 'Cours verrouillé' };
    });
    await user.type(screen.getByRole('textbox', { name: 'Titre (facultatif)' }), '!');
    await user.click(screen.getByRole('button', { name: 'Fermer' }));
    expect(await screen.findByText('Cours verrouillé')).toBeTruthy();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect((screen.getByRole('textbox', { name: 'Titre (facultatif)' }) as HTMLInputElement).value).toBe(
      'Optique!',
    );
  });
});
