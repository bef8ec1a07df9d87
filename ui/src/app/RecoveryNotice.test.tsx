import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { LiveAnnouncer } from '../shared/announcer';
import { RECOVERED_MESSAGE, RecoveryNotice, takeRecoveryMark } from './RecoveryNotice';

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
});

describe('the page reloaded after its web process died', () => {
  it('is said once, shown until closed, and the mark leaves the address', async () => {
    window.history.replaceState(null, '', '/apercu?recovered=web-process&date=2026-03-09#x');
    const recovered = takeRecoveryMark();
    expect(recovered).toBe(true);
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(
      '/apercu?date=2026-03-09#x',
    );
    expect(takeRecoveryMark()).toBe(false);
    render(
      <>
        <LiveAnnouncer />
        <RecoveryNotice recovered={recovered} />
      </>,
    );
    expect(screen.getByText(RECOVERED_MESSAGE, { selector: '.notice__text' })).toBeTruthy();
    expect(screen.getByTestId('announcer-assertive').textContent).toBe(RECOVERED_MESSAGE);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByText(RECOVERED_MESSAGE, { selector: '.notice__text' })).toBeNull();
  });

  it('says nothing on an ordinary start', () => {
    window.history.replaceState(null, '', '/?recovered=other');
    expect(takeRecoveryMark()).toBe(false);
    expect(window.location.search).toBe('?recovered=other');
  });
});
