import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { setBridgeForTests } from '../../shared/bridge';
import { installFakeBridge, type FakeBridge, type FakeHandlers } from '../../shared/testing/fakeBridge';
import { discussion, discussionList } from '../../shared/testing/screenFixtures';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { UnreadContext } from '../../app/unread';
import { ComposeProvider } from '../../shared/dialogsContext';
import { ToastProvider } from '../../shared/toast';
import { LiveAnnouncer } from '../../shared/announcer';
import type { DiscussionMessage, DiscussionMessages } from '../../shared/screenData';
import { MessagesPage } from './MessagesPage';
import { ComposeOverlay } from './ComposeOverlay';

vi.setConfig({ testTimeout: 30_000 });

const NOW = new Date('2026-03-04T08:15:00Z');

const sent = (over: Partial<DiscussionMessage> & Pick<DiscussionMessage, 'id'>): DiscussionMessage => ({
  content: '',
  creationDate: '02/03/2026 10:00',
  amountOfRecipients: 2,
  files: [],
  transferredMessages: [],
  ...over,
});
const messagesOf = (sents: DiscussionMessage[]): DiscussionMessages => ({
  sents,
  drafts: [],
  defaultReplyMessageID: sents[0]?.id ?? '',
  sendAction: 2,
  canIncludeStudentsAndParents: false,
});

const THREAD = messagesOf([
  sent({ id: 'm2', content: 'Ligne 1\nLigne 2', creationDate: '03/03/2026 14:05' }),
  sent({
    id: 'm1',
    content: '<p style="color:red">Bonjour <b>à tous</b></p><img src=x onerror="alert(1)">',
    author: { name: 'Mme Roche', kind: 3 },
  }),
]);

const LIST = discussionList([
  discussion({
    subject: 'Sortie au musée',
    participantsMessageID: 'D1',
    numberOfMessagesUnread: 3,
    numberOfMessages: 2,
  }),
  discussion({ subject: '', participantsMessageID: 'D2', creator: '', recipientName: 'M. Durand' }),
  discussion({ subject: 'Fermée', participantsMessageID: 'D3', closed: true }),
]);

let bridge: FakeBridge;
const decrementUnread = vi.fn();

afterEach(() => {
  setBridgeForTests(null);
  decrementUnread.mockReset();
});

function tree(account: string) {
  return (
    <AuthContext.Provider value={{ activeProfileId: account } as unknown as AuthContextValue}>
      <UnreadContext.Provider value={{ unreadCount: 5, refreshUnread: async () => {}, decrementUnread }}>
        <LiveAnnouncer />
        <MemoryRouter initialEntries={['/messages']}>
          <ComposeProvider>
            <ToastProvider>
              <MessagesPage clock={() => NOW} />
              <ComposeOverlay />
            </ToastProvider>
          </ComposeProvider>
        </MemoryRouter>
      </UnreadContext.Provider>
    </AuthContext.Provider>
  );
}

function renderPage(handlers: FakeHandlers) {
  bridge = installFakeBridge(handlers);
  const user = userEvent.setup();
  const { rerender } = render(tree('p1'));
  return Object.assign(user, { switchAccount: (account: string) => rerender(tree(account)) });
}

const rowButtons = () => screen.getAllByRole('button').filter((b) => b.classList.contains('msg-row'));
const cards = () => screen.queryAllByRole('article');
const toast = () => document.querySelector('.toast-message')?.textContent;
const replyBox = () => screen.getByRole('textbox', { name: 'Répondre' }) as HTMLTextAreaElement;

describe('discussion list', () => {
  it('lists the discussions with their unread count, subject, count and other side', async () => {
    renderPage({ data_fetch_discussions_list: () => LIST });
    await screen.findByRole('heading', { name: 'Messages' });
    expect(rowButtons().map((b) => b.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      'Sortie au musée, 3 non lus, 2 messages, M. Martin · 2 mars 2026',
      '(Sans objet), 1 message, À M. Durand · 2 mars 2026',
      'Fermée, 1 message, M. Martin · 2 mars 2026',
    ]);
    expect(rowButtons()[0].className).toContain('is-unread');
  });

  it.each([
    ['empty', () => discussionList([]), 'Aucune discussion'],
    ['a bare list', () => [discussion({ subject: 'Seule' })], 'Seule'],
  ])('draws %s', async (_, answer, text) => {
    renderPage({ data_fetch_discussions_list: answer as never });
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('shows a failed load with its message and loads again on "Réessayer"', async () => {
    let calls = 0;
    const user = renderPage({
      data_fetch_discussions_list: () => {
        calls += 1;
        if (calls === 1) throw new Error('Pas de session Pronote active');
        return LIST;
      },
    });
    expect(await screen.findByText('Pas de session Pronote active')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Réessayer' }));
    expect(await screen.findByText('Sortie au musée')).toBeTruthy();
  });
});

describe('thread', () => {
  it('lowers the badge before the messages arrive, then reads them oldest first', async () => {
    let answer: (value: DiscussionMessages) => void = () => {};
    const user = renderPage({
      data_fetch_discussions_list: () => LIST,
      data_fetch_discussion_messages_by_index: () => new Promise((resolve) => (answer = resolve)),
    });
    await user.click(await screen.findByRole('button', { name: /Sortie au musée/ }));
    expect(decrementUnread).toHaveBeenCalledWith(3);
    expect(screen.getByText('Chargement des messages...')).toBeTruthy();
    expect(bridge.callsOf('data_fetch_discussion_messages_by_index')).toEqual([{ index: 0 }]);
    // The focus is on the way back, which screen readers present with the subject.
    const back = screen.getByRole('button', { name: 'Retour aux discussions' });
    expect(document.activeElement).toBe(back);
    expect(document.getElementById(back.getAttribute('aria-describedby') ?? '')).toBe(
      screen.getByRole('heading', { name: 'Sortie au musée', level: 1 }),
    );

    answer(THREAD);
    await waitFor(() => expect(cards()).toHaveLength(2));
    const [first, second] = cards();
    expect(within(first).getByRole('heading').textContent).toBe('Mme Roche, 2 mars à 10:00');
    // Markup is sanitized: no inline style, no script hook.
    expect(first.querySelector('.msg-card__body')?.innerHTML).toBe(
      '<p>Bonjour <b>à tous</b></p><img src="x">',
    );
    expect(within(second).getByRole('heading').textContent).toBe('Moi, 3 mars à 14:05');
    expect(second.querySelector('.is-plain')?.textContent).toBe('Ligne 1\nLigne 2');

    // Back to the list: the row is read, and focus is back on it.
    await user.click(screen.getByRole('button', { name: 'Retour aux discussions' }));
    const row = screen.getByRole('button', { name: /Sortie au musée/ });
    expect(row.className).not.toContain('is-unread');
    expect(document.activeElement).toBe(row);
  });

  it('offers no reply box in a closed discussion, and a toast when the messages cannot be read', async () => {
    const user = renderPage({
      data_fetch_discussions_list: () => LIST,
      data_fetch_discussion_messages_by_index: ({ index }) => {
        if (index === 1) throw new Error('Discussion introuvable dans le cache');
        return THREAD;
      },
    });
    await user.click(await screen.findByRole('button', { name: /Fermée/ }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(decrementUnread).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Retour aux discussions' }));
    await user.click(screen.getByRole('button', { name: /Sans objet/ }));
    await waitFor(() => expect(toast()).toBe('Discussion introuvable dans le cache'));
    expect(cards()).toHaveLength(0);
  });
});

describe('reply', () => {
  it('shows a reply at once, then reads the thread again where the refreshed list put it', async () => {
    let lists = 0;
    const user = renderPage({
      data_fetch_discussions_list: () => {
        lists += 1;
        // After the reply Pronote lists a new discussion first: ours moved down one place.
        return lists === 1
          ? LIST
          : discussionList([discussion({ participantsMessageID: 'D9' }), ...LIST.items]);
      },
      data_fetch_discussion_messages_by_index: ({ index }) =>
        index === 1 && lists > 1
          ? messagesOf([sent({ id: 'm3', content: 'Merci\nà demain' }), ...THREAD.sents])
          : THREAD,
      data_send_discussion_message_by_index: () => null,
    });
    await user.click(await screen.findByRole('button', { name: /Sortie au musée/ }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    const send = screen.getByRole('button', { name: 'Envoyer la réponse' });
    expect((send as HTMLButtonElement).disabled).toBe(true);

    await user.type(replyBox(), '  Merci{Shift>}{Enter}{/Shift}à demain{Enter}');
    expect(bridge.callsOf('data_send_discussion_message_by_index')).toEqual([
      { index: 0, content: 'Merci\nà demain' },
    ]);
    expect(replyBox().value).toBe('');
    await waitFor(() => expect(screen.getByTestId('announcer-polite').textContent).toBe('Réponse envoyée'));
    await waitFor(() =>
      expect(bridge.callsOf('data_fetch_discussion_messages_by_index').at(-1)).toEqual({ index: 1 }),
    );
    await waitFor(() =>
      expect(cards().at(-1)?.querySelector('.is-plain')?.textContent).toBe('Merci\nà demain'),
    );
    expect(cards()).toHaveLength(3);
  });

  it('takes a refused reply back: the thread as before, the text in the box with the error', async () => {
    const user = renderPage({
      data_fetch_discussions_list: () => LIST,
      data_fetch_discussion_messages_by_index: () => THREAD,
      data_send_discussion_message_by_index: () => {
        throw new Error('Cette discussion est fermée.');
      },
    });
    await user.click(await screen.findByRole('button', { name: /Sortie au musée/ }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    const before = cards().map((c) => c.textContent);

    await user.type(replyBox(), 'Ma réponse');
    await user.click(screen.getByRole('button', { name: 'Envoyer la réponse' }));
    await waitFor(() => expect(replyBox().value).toBe('Ma réponse'));
    expect(cards().map((c) => c.textContent)).toEqual(before);
    expect(replyBox().getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(replyBox().getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      'Cette discussion est fermée.',
    );
    // Only the failed send: the thread was not read again.
    expect(bridge.callsOf('data_fetch_discussion_messages_by_index')).toHaveLength(1);
  });

  it('keeps a sent reply when only the reading back fails, so it is not sent twice', async () => {
    let lists = 0;
    const user = renderPage({
      data_fetch_discussions_list: () => {
        lists += 1;
        if (lists > 1) throw new Error('Le serveur ne répond pas');
        return LIST;
      },
      data_fetch_discussion_messages_by_index: () => THREAD,
      data_send_discussion_message_by_index: () => null,
    });
    await user.click(await screen.findByRole('button', { name: /Sortie au musée/ }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    await user.type(replyBox(), 'Envoyée{Enter}');
    await waitFor(() => expect(toast()).toBe('Le serveur ne répond pas'));
    expect(cards()).toHaveLength(3);
    expect(replyBox().value).toBe('');
  });

  it('drops what a reply brings back once another account is shown', async () => {
    let sent: () => void = () => {};
    const user = renderPage({
      data_fetch_discussions_list: () =>
        bridge.callsOf('data_fetch_discussions_list').length === 1
          ? LIST
          : discussionList([discussion({ subject: 'Autre compte' })]),
      data_fetch_discussion_messages_by_index: () => THREAD,
      data_send_discussion_message_by_index: () =>
        new Promise<null>((resolve) => (sent = () => resolve(null))),
    });
    await user.click(await screen.findByRole('button', { name: /Sortie au musée/ }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    await user.type(replyBox(), 'Envoyée{Enter}');
    await waitFor(() => expect(bridge.callsOf('data_send_discussion_message_by_index')).toHaveLength(1));
    user.switchAccount('p2');
    expect(await screen.findByText('Autre compte')).toBeTruthy();
    sent();
    // The reply's follow-up does not read the list again for the other account's screen.
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(bridge.callsOf('data_fetch_discussions_list')).toHaveLength(2);
    expect(screen.getByText('Autre compte')).toBeTruthy();
  });
});
