import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge, type FakeHandlers } from '../../shared/testing/fakeBridge';
import { ComposeProvider } from '../../shared/dialogsContext';
import { LiveAnnouncer } from '../../shared/announcer';
import { EntityLink } from '../../shared/widgets/EntityLink';
import type { Recipient } from '../../shared/screenData';
import { ComposeOverlay } from './ComposeOverlay';
import { NewDiscussionDialog } from './NewDiscussionDialog';

vi.setConfig({ testTimeout: 30_000 });

const person = (id: string, name: string, kind: number, over: Partial<Recipient> = {}): Recipient => ({
  id,
  name,
  kind,
  isPrincipal: false,
  subjects: [],
  ...over,
});

const TEACHERS = [
  person('p1', 'Mme Roche', 3, {
    subjects: [
      { id: 's1', name: 'SVT' },
      { id: 's2', name: 'Physique' },
    ],
  }),
  person('p2', 'M. Abel', 3),
];
const STUDENTS = [
  person('e1', 'Zoé Martin', 4, { className: '4A' }),
  person('e2', 'Emma Bernard', 4, { className: '3B' }),
  person('e3', 'Élise Durand', 4, { className: '4A' }),
];
const STAFF = [person('pe1', 'M. Durand', 34, { function: { id: 'F1', name: 'CPE' } })];

const byKind = (lists: Record<number, Recipient[] | Error>) => ({
  data_fetch_recipients: ({ kind }: { kind?: number }) => {
    const list = lists[kind ?? 3];
    if (list instanceof Error) throw list;
    return list ?? [];
  },
});

let bridge: FakeBridge;
afterEach(() => setBridgeForTests(null));

function renderDialog(handlers: FakeHandlers, direct?: { name: string; kind: number; id?: string }) {
  bridge = installFakeBridge(handlers);
  const onClose = vi.fn();
  const user = userEvent.setup();
  render(
    <>
      <LiveAnnouncer />
      <NewDiscussionDialog direct={direct} onClose={onClose} />
    </>,
  );
  return { user, onClose };
}

const dialog = () => screen.getByRole('dialog', { name: 'Nouvelle discussion' });
const button = (name: string) => within(dialog()).getByRole('button', { name }) as HTMLButtonElement;
const people = () =>
  within(screen.getByRole('tabpanel'))
    .queryAllByRole('checkbox')
    .map((c) => c.closest('li')?.querySelector('label')?.firstChild?.textContent);

describe('new discussion, recipient step', () => {
  it('fetches the three tabs at once and chooses people by keyboard alone', async () => {
    const { user } = renderDialog(byKind({ 3: TEACHERS, 4: STUDENTS, 34: STAFF }));
    await waitFor(() => expect(people()).toEqual(['Mme Roche', 'M. Abel']));
    expect(bridge.callsOf('data_fetch_recipients')).toEqual([{ kind: 3 }, { kind: 4 }, { kind: 34 }]);
    expect(within(dialog()).getByRole('list', { name: 'Étapes' }).textContent).toContain('Destinataires');
    expect(button('Suivant').disabled).toBe(true);

    // Tab into the list of tabs, arrow to "Élèves", then into the people.
    const teachersTab = screen.getByRole('tab', { name: 'Professeurs' });
    teachersTab.focus();
    await user.keyboard('{ArrowRight}');
    const studentsTab = screen.getByRole('tab', { name: 'Élèves' });
    expect(document.activeElement).toBe(studentsTab);
    expect(studentsTab.getAttribute('aria-selected')).toBe('true');
    expect(people()).toEqual(['Élise Durand', 'Emma Bernard', 'Zoé Martin']);

    const zoe = screen.getByRole('checkbox', { name: /Zoé Martin/ });
    zoe.focus();
    await user.keyboard(' ');
    expect((zoe as HTMLInputElement).checked).toBe(true);
    expect(
      within(screen.getByRole('list', { name: 'Destinataires choisis' })).getByText('Zoé Martin'),
    ).toBeTruthy();
    expect(button('Suivant').disabled).toBe(false);

    await user.click(button('Retirer Zoé Martin'));
    expect((zoe as HTMLInputElement).checked).toBe(false);
    expect(button('Suivant').disabled).toBe(true);
  });

  it.each([
    ['the class filter', { classe: '4A', search: '' }, ['Élise Durand', 'Zoé Martin']],
    ['a search on the name, any case', { classe: '', search: 'BERN' }, ['Emma Bernard']],
    ['a search on the class', { classe: '', search: '3b' }, ['Emma Bernard']],
    ['both, matching nobody', { classe: '3B', search: 'zoé' }, []],
  ])('narrows the students with %s', async (_, { classe, search }, shown) => {
    const { user } = renderDialog(byKind({ 3: TEACHERS, 4: STUDENTS, 34: STAFF }));
    await user.click(await screen.findByRole('tab', { name: 'Élèves' }));
    const filter = screen.getByRole('combobox', { name: 'Classe' });
    expect(
      within(filter)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Toutes les classes', '3B', '4A']);
    if (classe) await user.selectOptions(filter, classe);
    if (search)
      await user.type(screen.getByRole('searchbox', { name: 'Rechercher un destinataire' }), search);
    expect(people()).toEqual(shown);
    if (shown.length === 0) expect(screen.getByText('Aucun destinataire trouvé')).toBeTruthy();
  });

  it('shows details on demand; changing tab clears the class filter and the open details', async () => {
    const { user } = renderDialog(byKind({ 3: TEACHERS, 4: STUDENTS, 34: STAFF }));
    const details = await screen.findByRole('button', { name: 'Détails de Mme Roche' });
    expect(screen.queryByRole('button', { name: 'Détails de M. Abel' })).toBeNull();
    await user.click(details);
    expect(details.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('SVT, Physique')).toBeTruthy();

    await user.click(screen.getByRole('tab', { name: 'Élèves' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Classe' }), '3B');
    await user.click(screen.getByRole('tab', { name: 'Personnels' }));
    await user.click(screen.getByRole('button', { name: 'Détails de M. Durand' }));
    expect(screen.getByText('CPE')).toBeTruthy();
    await user.click(screen.getByRole('tab', { name: 'Professeurs' }));
    expect(screen.queryByText('SVT, Physique')).toBeNull();
    await user.click(screen.getByRole('tab', { name: 'Élèves' }));
    expect((screen.getByRole('combobox', { name: 'Classe' }) as HTMLSelectElement).value).toBe('');
  });

  it.each([
    ['no teacher', { 3: [], 4: STUDENTS, 34: STAFF }, ['Élèves', 'Personnels'], 'Élèves'],
    ['the teachers failing', { 3: new Error('boom'), 4: [], 34: STAFF }, [], 'Personnels'],
    ['nobody at all', { 3: [], 4: [], 34: [] }, ['Professeurs', 'Élèves', 'Personnels'], 'Professeurs'],
  ])('with %s, offers the tabs that have someone', async (_, lists, tabs, current) => {
    renderDialog(byKind(lists));
    await waitFor(() => expect(bridge.callsOf('data_fetch_recipients')).toHaveLength(3));
    await waitFor(() => expect(screen.queryAllByRole('tab').map((t) => t.textContent)).toEqual(tabs));
    if (tabs.length > 0) {
      expect(screen.getByRole('tab', { selected: true }).textContent).toBe(current);
    } else {
      // One tab only: no tab switch, its people straight away.
      expect(screen.getByRole('checkbox', { name: /M. Durand/ })).toBeTruthy();
    }
  });
});

describe('new discussion, message step', () => {
  async function toMessageStep(handlers: FakeHandlers) {
    const r = renderDialog({ ...byKind({ 3: TEACHERS, 4: STUDENTS, 34: STAFF }), ...handlers });
    await r.user.click(await screen.findByRole('checkbox', { name: /Mme Roche/ }));
    await r.user.click(button('Suivant'));
    return r;
  }

  it('sends the trimmed subject and text to the chosen people and closes', async () => {
    const { user, onClose } = await toMessageStep({ data_create_new_discussion: () => null });
    const subject = screen.getByRole('textbox', { name: 'Objet' });
    expect(document.activeElement).toBe(subject);
    expect(screen.getByText(/À :/).parentElement?.textContent).toBe('À : Mme Roche');
    expect(button('Envoyer').disabled).toBe(true);
    await user.type(subject, '  Sortie  ');
    expect(button('Envoyer').disabled).toBe(true);
    await user.type(screen.getByRole('textbox', { name: 'Message' }), ' Bonjour{Enter}à tous ');
    await user.click(button('Envoyer'));
    expect(bridge.callsOf('data_create_new_discussion')).toEqual([
      {
        subject: 'Sortie',
        content: 'Bonjour\nà tous',
        recipients: [{ id: 'p1', kind: 3, name: 'Mme Roche' }],
      },
    ]);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
  });

  it('keeps everything typed when the send fails, and goes back to the recipients', async () => {
    const { user, onClose } = await toMessageStep({
      data_create_new_discussion: () => {
        throw new Error('Destinataire inconnu : p1.');
      },
    });
    await user.type(screen.getByRole('textbox', { name: 'Objet' }), 'Sortie');
    await user.type(screen.getByRole('textbox', { name: 'Message' }), 'Bonjour');
    await user.click(button('Envoyer'));
    expect(await within(dialog()).findByText('Destinataire inconnu : p1.')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole('textbox', { name: 'Objet' }) as HTMLInputElement).value).toBe('Sortie');
    expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).value).toBe('Bonjour');

    await user.click(button('Retour'));
    expect((screen.getByRole('checkbox', { name: /Mme Roche/ }) as HTMLInputElement).checked).toBe(true);
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
  });
});

describe('new discussion for one person', () => {
  it.each([
    ['found by name in that kind', 'Emma Bernard', { id: 'e2', kind: 4, name: 'Emma Bernard' }],
    ['not found: stays as chosen and is not sent', 'Emma B.', null],
  ])('%s', async (_, name, sent) => {
    const { user } = renderDialog(
      { ...byKind({ 4: STUDENTS }), data_create_new_discussion: () => null },
      { name, kind: 4 },
    );
    await waitFor(() => expect(bridge.callsOf('data_fetch_recipients')).toEqual([{ kind: 4 }]));
    expect(screen.queryByRole('list', { name: 'Étapes' })).toBeNull();
    expect(button('Annuler')).toBeTruthy();
    await user.type(screen.getByRole('textbox', { name: 'Objet' }), 'Devoir');
    await user.type(screen.getByRole('textbox', { name: 'Message' }), 'Bonjour');
    await user.click(button('Envoyer'));
    if (sent) {
      await waitFor(() =>
        expect(bridge.callsOf('data_create_new_discussion')[0]?.recipients).toEqual([sent]),
      );
    } else {
      expect(await within(dialog()).findByText(`Destinataire introuvable : ${name}`)).toBeTruthy();
      expect(bridge.callsOf('data_create_new_discussion')).toEqual([]);
    }
  });

  it('opens from a name on any screen with that person as recipient', async () => {
    installFakeBridge(byKind({ 3: TEACHERS }));
    const user = userEvent.setup();
    render(
      <MemoryRouter initialEntries={['/timetable']}>
        <ComposeProvider>
          <EntityLink kind="teacher" name="M. Abel" />
          <ComposeOverlay />
        </ComposeProvider>
      </MemoryRouter>,
    );
    await user.click(screen.getByRole('button', { name: 'M. Abel' }));
    await user.click(screen.getByRole('menuitem', { name: 'Envoyer un message' }));
    expect(await screen.findByRole('dialog', { name: 'Nouvelle discussion' })).toBeTruthy();
    expect(screen.getByText(/À :/).parentElement?.textContent).toBe('À : M. Abel');
    await user.click(button('Annuler'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'M. Abel' }));
  });
});
