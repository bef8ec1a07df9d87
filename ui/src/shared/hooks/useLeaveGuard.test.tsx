import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Link, MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { useLeaveGuard } from './useLeaveGuard';

afterEach(cleanup);

function Screen({ dirty }: { dirty: boolean }) {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const guard = useLeaveGuard(dirty, pathname, (to) => navigate(to));
  return (
    <>
      <Link to="/apercu">Aperçu</Link>
      <Link to="/appel?date=2026-03-11">Même écran</Link>
      {guard}
    </>
  );
}

function renderScreen(dirty: boolean) {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={['/appel']}>
      <Routes>
        <Route path="/appel" element={<Screen dirty={dirty} />} />
        <Route path="/apercu" element={<p>Page aperçu</p>} />
      </Routes>
    </MemoryRouter>,
  );
  return user;
}

describe('leave guard', () => {
  it('asks before a link leaves a screen with unsaved changes; staying keeps the screen', async () => {
    const user = renderScreen(true);
    await user.click(screen.getByRole('link', { name: 'Aperçu' }));
    const dialog = screen.getByRole('dialog', { name: 'Quitter sans enregistrer ?' });
    await user.click(screen.getByRole('button', { name: 'Rester' }));
    expect(dialog.isConnected).toBe(false);
    expect(screen.getByRole('link', { name: 'Aperçu' })).toBeTruthy();

    await user.click(screen.getByRole('link', { name: 'Aperçu' }));
    await user.click(screen.getByRole('button', { name: 'Quitter' }));
    expect(screen.getByText('Page aperçu')).toBeTruthy();
  });

  it.each([
    ['without unsaved changes', false, 'Aperçu'],
    ['to the same screen', true, 'Même écran'],
  ])('lets a link go %s', async (_, dirty, link) => {
    const user = renderScreen(dirty);
    await user.click(screen.getByRole('link', { name: link }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks the platform before the window unloads, only with unsaved changes', () => {
    renderScreen(true);
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    cleanup();
    renderScreen(false);
    const calm = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(calm);
    expect(calm.defaultPrevented).toBe(false);
  });
});
