import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridgeForTests } from '../shared/bridge';
import { resetPlatformForTests } from '../shared/platform';
import { installFakeBridge } from '../shared/testing/fakeBridge';
import { discussion, discussionList } from '../shared/testing/screenFixtures';
import type { DiscussionList } from '../shared/screenData';
import { AuthContext, type AuthContextValue } from './auth';
import { UnreadMessagesProvider, useUnreadMessages } from './unread';

function Probe() {
  const { unreadCount, refreshUnread, decrementUnread } = useUnreadMessages();
  return (
    <>
      <output>{`non lus ${unreadCount}`}</output>
      <button type="button" onClick={() => void refreshUnread()}>
        actualiser
      </button>
      <button type="button" onClick={() => decrementUnread(2)}>
        lire
      </button>
    </>
  );
}

function tree(isAuthenticated: boolean) {
  return (
    <AuthContext.Provider value={{ isAuthenticated, activeProfileId: 'p1' } as unknown as AuthContextValue}>
      <UnreadMessagesProvider>
        <Probe />
      </UnreadMessagesProvider>
    </AuthContext.Provider>
  );
}

const unreadList = (...counts: number[]) =>
  discussionList(counts.map((n) => discussion({ numberOfMessagesUnread: n })));

let answers: ((list: DiscussionList) => void)[];
/** Waits until the list was asked for n times (the bridge answers asynchronously). */
const answered = (n: number) => waitFor(() => expect(answers).toHaveLength(n));
beforeEach(() => {
  answers = [];
  resetPlatformForTests();
  installFakeBridge({
    data_fetch_discussions_list: () => new Promise<DiscussionList>((resolve) => answers.push(resolve)),
  });
});
afterEach(() => {
  setBridgeForTests(null);
  resetPlatformForTests();
});

describe('unread total', () => {
  it('keeps a discussion read while the total was being fetched read', async () => {
    render(tree(true));
    await answered(1);
    await act(async () => answers[0](unreadList(2, 1)));
    expect(screen.getByText('non lus 3')).toBeTruthy();

    // A refresh goes out; the teacher reads the discussion with 2 before it answers.
    fireEvent.click(screen.getByRole('button', { name: 'actualiser' }));
    await answered(2);
    fireEvent.click(screen.getByRole('button', { name: 'lire' }));
    expect(screen.getByText('non lus 1')).toBeTruthy();
    await act(async () => answers[1](unreadList(2, 1)));
    expect(screen.getByText('non lus 1')).toBeTruthy();
  });

  it("forgets the last account's total on signing out", async () => {
    const { rerender } = render(tree(true));
    await answered(1);
    await act(async () => answers[0](unreadList(4)));
    expect(screen.getByText('non lus 4')).toBeTruthy();
    rerender(tree(false));
    expect(screen.getByText('non lus 0')).toBeTruthy();
  });
});
