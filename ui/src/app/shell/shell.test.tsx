import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, useLocation } from 'react-router';
import { AppProviders } from '../App';
import { AppRoutes } from '../AppRoutes';
import { setBridgeForTests, type JsonValue } from '../../shared/bridge';
import { resetNativeStorageForTests } from '../../shared/nativeStorage';
import { resetPlatformForTests } from '../../shared/platform';
import type { RouteElements } from '../routes';
import { SETTINGS_KEY } from '../../shared/storage';
import {
  fakeSecretHandlers,
  fakeStoreHandlers,
  installFakeBridge,
  type FakeBridge,
} from '../../shared/testing/fakeBridge';
import { discussion, discussionList } from '../../shared/testing/screenFixtures';
import { useToast } from '../../shared/toast';
import { SWITCH_FAILED_MESSAGE } from './ProfileSwitcher';
import { FOCUS_DELAY_MS } from './usePageChange';
import { lazy, type ReactElement } from 'react';
import { unreadBadge, useUnreadMessages } from '../unread';
import { EntityLink } from '../../shared/widgets/EntityLink';

function Where() {
  const { pathname, search } = useLocation();
  return <output data-testid="where">{pathname + search}</output>;
}

function ToastButtons() {
  const { showError, showSuccess } = useToast();
  return (
    <>
      <button type="button" onClick={() => showError(new Error('Classe introuvable'))}>
        erreur
      </button>
      <button type="button" onClick={() => showSuccess('Enregistré')}>
        succès
      </button>
    </>
  );
}

function UnreadProbe() {
  const { unreadCount, decrementUnread } = useUnreadMessages();
  return (
    <button type="button" onClick={() => decrementUnread(5)}>
      {`non lus ${unreadCount}`}
    </button>
  );
}

const elements: RouteElements = {
  login: <h1>Connexion</h1>,
  blind: <h1>Mode non-visuel</h1>,
  overview: (
    <>
      <h1>Aperçu du jour</h1>
      <ToastButtons />
      <UnreadProbe />
    </>
  ),
  attendance: <h1>Appel</h1>,
  timetable: (
    <>
      <h1>Semaine</h1>
      <EntityLink kind="student" name="Léa Durand" id="s1" classId="c1" />
    </>
  ),
  lessonBook: <h1>Cahier</h1>,
  grades: <h2>Notes de la classe</h2>,
  reportCard: <h1>Bulletin</h1>,
  messages: <h1>Discussions</h1>,
  accessibility: <h1>Accessibilité</h1>,
  layoutOverlays: null,
  synchronisers: null,
};

let fake: FakeBridge;

function installCore({ signedIn, unread = [] as JsonValue }: { signedIn: boolean; unread?: JsonValue }) {
  const store = fakeStoreHandlers();
  if (signedIn) {
    store.files.set(
      'credentials.json',
      new Map<string, JsonValue>([
        [
          'ardelle_profiles',
          JSON.stringify([
            {
              id: 'p1',
              name: 'Collège Jean Moulin',
              pronoteUrl: 'https://p1/pronote/',
              username: 'cmartin',
              pronoteToken: 'tok',
              deviceUUID: 'd',
              userName: 'Mme Claire Martin',
              establishment: '',
            },
          ]),
        ],
      ]),
    );
  }
  fake = installFakeBridge({
    ...store,
    ...fakeSecretHandlers(),
    auth_reconnect_token: () => ({ user: { name: 'Mme Claire Martin', establishment: '' } }),
    session_activate: () => null,
    data_fetch_discussions_list: () => unread as never,
  });
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppProviders>
        <AppRoutes elements={elements} />
        <Where />
      </AppProviders>
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId('where').textContent;

beforeEach(() => {
  resetNativeStorageForTests();
  resetPlatformForTests();
});
afterEach(() => {
  setBridgeForTests(null);
  vi.useRealTimers();
});

describe('route guards', () => {
  it.each([
    ['/apercu', false, '/', 'Connexion'],
    ['/nulle-part', false, '/', 'Connexion'],
    ['/', true, '/apercu', 'Aperçu du jour'],
    ['/?add=1', true, '/?add=1', 'Connexion'],
    ['/chatbot', true, '/apercu', 'Aperçu du jour'],
    ['/help', true, '/apercu', 'Aperçu du jour'],
    ['/chatbot', false, '/', 'Connexion'],
    ['/accessibility', false, '/accessibility', 'Accessibilité'],
    ['/accessibility', true, '/accessibility', 'Accessibilité'],
  ])('%s (signed in: %s) ends on %s', async (path, signedIn, end, heading) => {
    installCore({ signedIn });
    renderAt(path);
    expect(await screen.findByRole('heading', { name: heading })).toBeTruthy();
    expect(where()).toBe(end);
  });

  it('sends "/" to the non-visual mode when that profile is stored, even signed in', async () => {
    installCore({ signedIn: true });
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ accessibilityProfile: 2 }));
    renderAt('/');
    expect(await screen.findByRole('heading', { name: 'Mode non-visuel' })).toBeTruthy();
    expect(where()).toBe('/blind');
  });

  it('opens the accessibility settings without a session, outside the signed-in layout', async () => {
    installCore({ signedIn: false });
    const user = userEvent.setup();
    renderAt('/accessibility');
    await screen.findByRole('heading', { name: 'Accessibilité' });
    expect(screen.queryByRole('navigation')).toBeNull();
    await user.click(screen.getByRole('link', { name: 'Retour à la connexion' }));
    expect(await screen.findByRole('heading', { name: 'Connexion' })).toBeTruthy();
  });

  it('draws nothing on guarded paths until the restore has ended', async () => {
    installCore({ signedIn: true });
    let release: () => void = () => {};
    fake.on('auth_reconnect_token', async () => {
      await new Promise<void>((r) => (release = r));
      return { user: { name: 'Mme Claire Martin', establishment: '' } };
    });
    renderAt('/grades');
    await waitFor(() => expect(fake.callsOf('auth_reconnect_token')).toHaveLength(1));
    expect(screen.queryByRole('heading')).toBeNull();
    expect(where()).toBe('/grades');
    release();
    expect(await screen.findByRole('heading', { name: 'Notes de la classe' })).toBeTruthy();
  });
});

describe('signed-in layout', () => {
  it('announces the page by inserting a new element and focuses its first heading', async () => {
    installCore({ signedIn: true });
    const user = userEvent.setup();
    renderAt('/apercu');
    await screen.findByRole('heading', { name: 'Aperçu du jour' });
    const region = screen.getByTestId('announcer-polite');
    await waitFor(() => expect(region.textContent).toBe('Page Aperçu'));
    const first = region.firstElementChild;
    await user.click(screen.getByRole('link', { name: 'Notes' }));
    await waitFor(() => expect(region.textContent).toBe('Page Notes'));
    expect(region.firstElementChild).not.toBe(first);
    const heading = screen.getByRole('heading', { name: 'Notes de la classe' });
    await waitFor(() => expect(document.activeElement).toBe(heading));
    expect(heading.getAttribute('tabindex')).toBe('-1');
    expect(screen.getByText('Notes', { selector: '.topbar-title span' })).toBeTruthy();
  });

  it('shows the unread total from the discussion list and never decrements below 0', async () => {
    installCore({
      signedIn: true,
      unread: { items: [{ numberOfMessagesUnread: 2 }, { numberOfMessagesUnread: 1 }, {}] },
    });
    renderAt('/apercu');
    const probe = await screen.findByRole('button', { name: 'non lus 3' });
    expect(screen.getByRole('link', { name: 'Messages, 3 non lus' })).toBeTruthy();
    fireEvent.click(probe);
    expect(await screen.findByRole('button', { name: 'non lus 0' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Messages' })).toBeTruthy();
  });

  it('shows the switcher with the active profile and signs out to the login page', async () => {
    installCore({ signedIn: true });
    fake.on('auth_logout', () => null);
    const user = userEvent.setup();
    renderAt('/apercu');
    const heading = await screen.findByRole('heading', { name: 'Aperçu du jour' });
    // The page takes focus shortly after it is shown; interact only after that,
    // as a person would, so the focus checks below are about the menu alone.
    await waitFor(() => expect(document.activeElement).toBe(heading));
    const switcher = screen.getByRole('button', { name: /Mme Claire Martin/ });
    expect(switcher.textContent).toContain('CM');
    await user.click(switcher);
    expect(screen.getByRole('menu', { name: 'Mes comptes' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(document.activeElement).toBe(switcher);
    await user.click(screen.getByRole('button', { name: 'Deconnexion' }));
    expect(await screen.findByRole('heading', { name: 'Connexion' })).toBeTruthy();
    expect(localStorage.getItem('kalvio_token')).toBeNull();
  });
});

describe('what the shell offers and says', () => {
  it('names the window after the screen', async () => {
    installCore({ signedIn: true });
    renderAt('/timetable');
    await screen.findByRole('heading', { name: 'Semaine' });
    await waitFor(() => expect(document.title).toBe('Emploi du temps — Ardelle'));
  });

  it('names the sign-in page', async () => {
    installCore({ signedIn: false });
    renderAt('/');
    await screen.findByRole('heading', { name: 'Connexion' });
    await waitFor(() => expect(document.title).toBe('Connexion — Ardelle'));
  });

  it('offers no control whose screen does not exist yet', async () => {
    installCore({ signedIn: true });
    const user = userEvent.setup();
    renderAt('/timetable');
    await screen.findByRole('heading', { name: 'Semaine' });
    await user.click(screen.getByRole('button', { name: 'Léa Durand' }));
    const labels = screen.getAllByRole('menuitem').map((m) => m.textContent);
    expect(labels).toContain('Voir le bulletin');
    expect(labels).not.toContain("Voir l'évolution");
    expect(labels).not.toContain('Envoyer un message');
  });
});

describe('assistant toggles', () => {
  it('the top bar and bottom bar buttons open and close the same panel', async () => {
    installCore({ signedIn: true });
    const user = userEvent.setup();
    renderAt('/timetable');
    await screen.findByRole('heading', { name: 'Semaine' });
    const top = screen.getByRole('button', { name: 'Assistant' });
    const bottom = screen.getByRole('button', { name: 'Chatbot' });
    expect(top.getAttribute('title')).toBe('Ouvrir le chatbot');
    await user.click(top);
    expect(top.getAttribute('aria-expanded')).toBe('true');
    expect(top.getAttribute('title')).toBe('Fermer le chatbot');
    expect(bottom.getAttribute('aria-expanded')).toBe('true');
    await user.click(bottom);
    expect(top.getAttribute('aria-expanded')).toBe('false');
  });
});

describe('screens loaded on first visit', () => {
  it('focus the heading of a screen whose code arrives after the focus delay, not what was there before', async () => {
    installCore({ signedIn: true });
    let arrive: () => void = () => {};
    const Slow = lazy(
      () =>
        new Promise<{ default: () => ReactElement }>((resolve) => {
          arrive = () => resolve({ default: () => <h1>Cahier arrivé</h1> });
        }),
    );
    render(
      <MemoryRouter initialEntries={['/cahier-de-textes']}>
        <AppProviders>
          <AppRoutes elements={{ ...elements, lessonBook: <Slow /> }} />
        </AppProviders>
      </MemoryRouter>,
    );
    // The layout is drawn, the screen's code has not come yet.
    await screen.findByRole('link', { name: 'Notes' });
    // Longer than the focus delay: the focus must not settle on what is there meanwhile.
    await act(() => new Promise((r) => setTimeout(r, FOCUS_DELAY_MS * 3)));
    expect(document.activeElement).toBe(document.body);
    await act(async () => arrive());
    const heading = await screen.findByRole('heading', { name: 'Cahier arrivé' });
    await waitFor(() => expect(document.activeElement).toBe(heading));
  });
});

/** The store holds two saved accounts of one teacher, p1 active. */
function serveTwoProfiles() {
  const twoProfiles = JSON.stringify([
    {
      id: 'p1',
      name: 'Collège A',
      pronoteUrl: 'a',
      username: 'u',
      pronoteToken: 't',
      deviceUUID: 'd',
      userName: 'Mme Claire Martin',
      establishment: '',
    },
    {
      id: 'p2',
      name: 'Lycée B',
      pronoteUrl: 'b',
      username: 'u',
      pronoteToken: 't2',
      deviceUUID: 'd',
      userName: 'Claire Martin',
      establishment: '',
    },
  ]);
  fake.on('store_get', ({ key }) =>
    key === 'ardelle_profiles' ? { exists: true, value: twoProfiles } : { exists: false, value: null },
  );
}

describe('account switcher', () => {
  it('keeps the focus on the account being switched to', async () => {
    installCore({ signedIn: true });
    serveTwoProfiles();
    fake.on('session_has', () => true);
    let finish: () => void = () => {};
    fake.on('session_activate', ({ profileId }) =>
      profileId === 'p2' ? new Promise<null>((resolve) => (finish = () => resolve(null))) : null,
    );
    const user = userEvent.setup();
    renderAt('/timetable');
    // The page takes the focus once drawn; the menu is used after that, as a teacher would.
    const heading = await screen.findByRole('heading', { name: 'Semaine' });
    await waitFor(() => expect(document.activeElement).toBe(heading));
    await user.click(screen.getByRole('button', { name: /Mme Claire Martin/ }));
    const target = screen.getByRole('menuitem', { name: /Lycée B/ });
    target.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(target.getAttribute('aria-busy')).toBe('true'));
    expect(document.activeElement).toBe(target);
    expect(target).toHaveProperty('disabled', false);
    act(() => finish());
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  });

  it('tries a reconnection after a failed switch, then falls back to "/"', async () => {
    installCore({ signedIn: true });
    let p2Tries = 0;
    fake.on('auth_reconnect_token', ({ profileId }) => {
      if (profileId === 'p2') {
        p2Tries += 1;
        throw { kind: 'BadCredentialsError', message: 'Unable to resolve the challenge' };
      }
      return { user: { name: 'Mme Claire Martin', establishment: '' } };
    });
    fake.on('session_has', () => false);
    serveTwoProfiles();
    const user = userEvent.setup();
    renderAt('/timetable');
    await screen.findByRole('heading', { name: 'Semaine' });
    expect(p2Tries).toBe(1);
    await user.click(screen.getByRole('button', { name: /Mme Claire Martin/ }));
    await user.click(screen.getByRole('menuitem', { name: /Lycée B/ }));
    await waitFor(() => expect(where()).toBe('/apercu'));
    expect(p2Tries).toBe(3);
    expect(screen.queryByRole('menu')).toBeNull();
    // The teacher is told, in French, why the account did not change.
    expect(screen.getByTestId('announcer-assertive').textContent).toBe(SWITCH_FAILED_MESSAGE);
  });
});

describe('bottom bar sheets', () => {
  it('keep focus where it is while the page updates, give it back on Escape and close on a change of page', async () => {
    installCore({ signedIn: true });
    let deliver: () => void = () => {};
    fake.on(
      'data_fetch_discussions_list',
      () =>
        new Promise((resolve) => {
          deliver = () => resolve(discussionList([discussion({ numberOfMessagesUnread: 4 })]));
        }),
    );
    const user = userEvent.setup();
    renderAt('/apercu');
    const heading = await screen.findByRole('heading', { name: 'Aperçu du jour' });
    await waitFor(() => expect(document.activeElement).toBe(heading));

    const infos = screen.getByRole('button', { name: /^Infos/ });
    await user.click(infos);
    const sheet = screen.getByRole('dialog', { name: 'Menu informations' });
    expect(document.activeElement).toBe(within(sheet).getByRole('link', { name: 'Emploi du temps' }));
    await user.tab();
    const second = within(sheet).getByRole('link', { name: 'Cahier de textes' });
    expect(document.activeElement).toBe(second);
    // The unread total arrives while the sheet is open.
    act(() => deliver());
    expect(await within(sheet).findByRole('link', { name: 'Messages, 4 non lus' })).toBeTruthy();
    expect(document.activeElement).toBe(second);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(infos);

    await user.click(screen.getByRole('button', { name: 'Réglages' }));
    await user.click(screen.getByRole('button', { name: 'Réglages' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(infos);
    await user.click(within(screen.getByRole('dialog')).getByRole('link', { name: 'Notes' }));
    await waitFor(() => expect(where()).toBe('/grades'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('bottom bar sheet focus', () => {
  it('cycles Tab and Shift+Tab inside the open sheet', async () => {
    installCore({ signedIn: true });
    const user = userEvent.setup();
    renderAt('/apercu');
    const heading = await screen.findByRole('heading', { name: 'Aperçu du jour' });
    await waitFor(() => expect(document.activeElement).toBe(heading));
    await user.click(screen.getByRole('button', { name: 'Réglages' }));
    const sheet = screen.getByRole('dialog', { name: 'Menu paramètres' });
    const first = within(sheet).getByRole('link', { name: 'Accessibilité' });
    const last = within(sheet).getByRole('button', { name: 'Déconnexion' });
    expect(document.activeElement).toBe(first);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(last);
    await user.tab();
    expect(document.activeElement).toBe(first);
  });
});

describe('toasts', () => {
  it('are spoken by the one announcer, errors assertively', async () => {
    installCore({ signedIn: true });
    renderAt('/apercu');
    await screen.findByRole('heading', { name: 'Aperçu du jour' });
    fireEvent.click(screen.getByRole('button', { name: 'erreur' }));
    expect(screen.getByTestId('announcer-assertive').textContent).toBe('Classe introuvable');
    fireEvent.click(screen.getByRole('button', { name: 'succès' }));
    expect(screen.getByTestId('announcer-polite').textContent).toBe('Enregistré');
    expect(document.querySelector('.toast[role], .toast [aria-live]')).toBeNull();
  });

  it('stay while they have the focus or the pointer, then leave after a moment', async () => {
    installCore({ signedIn: true });
    renderAt('/apercu');
    await screen.findByRole('heading', { name: 'Aperçu du jour' });
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'erreur' }));
    const texts = () => Array.from(document.querySelectorAll('.toast-message'), (a) => a.textContent);
    act(() => vi.advanceTimersByTime(5000));
    const close = screen.getByRole('button', { name: 'Fermer' });
    act(() => close.focus());
    act(() => vi.advanceTimersByTime(20000));
    expect(texts()).toEqual(['Classe introuvable']);
    const toast = close.closest('.toast') as HTMLElement;
    fireEvent.mouseEnter(toast);
    act(() => screen.getByRole('button', { name: 'erreur' }).focus());
    act(() => vi.advanceTimersByTime(20000));
    expect(texts()).toEqual(['Classe introuvable']);
    fireEvent.mouseLeave(toast);
    act(() => vi.advanceTimersByTime(1499));
    expect(texts()).toEqual(['Classe introuvable']);
    act(() => vi.advanceTimersByTime(1));
    expect(texts()).toEqual([]);
  });

  it('expire by type: a success shown 1 s after an error leaves first', async () => {
    installCore({ signedIn: true });
    renderAt('/apercu');
    await screen.findByRole('heading', { name: 'Aperçu du jour' });
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'erreur' }));
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByRole('button', { name: 'succès' }));
    const texts = () => Array.from(document.querySelectorAll('.toast-message'), (a) => a.textContent);
    expect(texts()).toEqual(['Classe introuvable', 'Enregistré']);
    act(() => vi.advanceTimersByTime(2999));
    expect(texts()).toHaveLength(2);
    act(() => vi.advanceTimersByTime(1));
    expect(texts()).toEqual(['Classe introuvable']);
    act(() => vi.advanceTimersByTime(1999));
    expect(texts()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(texts()).toEqual([]);
  });
});

describe('unreadBadge', () => {
  it.each([
    [0, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('%i → %s', (n, text) => expect(unreadBadge(n)).toBe(text));
});
