import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';
import { followProfileAttribute } from '../../shared/accessibilityProfile';
import { DEFAULT_SETTINGS, readSettings, SETTINGS_KEY } from '../../shared/storage';
import { AccessibilityPage, nextChoice } from './AccessibilityPage';

function renderPage() {
  return render(
    <MemoryRouter initialEntries={['/accessibility']}>
      <Routes>
        <Route path="/accessibility" element={<AccessibilityPage />} />
        <Route path="/blind" element={<h1>Mode non-visuel</h1>} />
      </Routes>
    </MemoryRouter>,
  );
}

const checked = () => screen.getByRole('radio', { checked: true });
let unfollow: () => void = () => {};

beforeEach(() => {
  localStorage.clear();
  unfollow = followProfileAttribute();
});
afterEach(() => {
  unfollow();
  document.documentElement.removeAttribute('data-a11y');
  vi.useRealTimers();
});

describe('nextChoice', () => {
  it.each([
    [0, 'ArrowDown', 1],
    [3, 'ArrowDown', 0],
    [3, 'ArrowRight', 0],
    [0, 'ArrowUp', 3],
    [1, 'ArrowLeft', 0],
    [5, 'ArrowDown', 0],
    [5, 'ArrowUp', 3],
    [0, 'Tab', null],
  ])('from %s, %s gives %s', (from, key, to) => {
    expect(nextChoice(from, key)).toBe(to);
  });
});

describe('accessibility settings page', () => {
  it('moves, saves and applies the profile with the arrow keys, wrapping round', async () => {
    const user = userEvent.setup();
    renderPage();
    const group = screen.getByRole('radiogroup', { name: "Profil d'accessibilité" });
    expect(group).toBeTruthy();
    expect(checked().textContent).toContain('Standard');
    // Only the checked choice is in the tab order.
    expect(screen.getAllByRole('radio').filter((r) => r.tabIndex === 0)).toHaveLength(1);

    await user.tab();
    expect(document.activeElement).toBe(checked());
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}');
    expect(checked().textContent).toContain('Troubles dys');
    expect(document.activeElement).toBe(checked());
    expect(readSettings().accessibilityProfile).toBe(3);
    expect(document.documentElement.getAttribute('data-a11y')).toBe('dyslexia');

    await user.keyboard('{ArrowDown}');
    expect(checked().textContent).toContain('Standard');
    expect(document.documentElement.hasAttribute('data-a11y')).toBe(false);
    await user.keyboard('{ArrowUp}');
    expect(readSettings().accessibilityProfile).toBe(3);
  });

  it('keeps the other fields of the stored record when the profile changes', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ accessibilityProfile: 0, startupMode: 'vocal' }));
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole('radio', { name: /Mal-voyant/ }));
    expect(readSettings()).toEqual({ ...DEFAULT_SETTINGS, startupMode: 'vocal', accessibilityProfile: 1 });
    expect(document.documentElement.getAttribute('data-a11y')).toBe('lowvision');
  });

  it('confirms the save for two seconds, politely', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime.bind(vi) });
    renderPage();
    await user.click(screen.getByRole('button', { name: 'Enregistrer' }));
    const status = screen.getByRole('status');
    expect(status.getAttribute('aria-live')).toBe('polite');
    expect(status.textContent).toBe('Paramètres enregistrés avec succès !');
    await act(() => vi.advanceTimersByTimeAsync(2100));
    expect(status.textContent).toBe('');
  });

  it('opens the non-visual mode on "Enregistrer" with the non-visual profile', async () => {
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole('radio', { name: /Non-voyant/ }));
    await user.click(screen.getByRole('button', { name: 'Enregistrer' }));
    expect(await screen.findByRole('heading', { name: 'Mode non-visuel' })).toBeTruthy();
  });

  it('shows no choice checked and the standard look for an unknown stored value', () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ accessibilityProfile: 5 }));
    unfollow();
    unfollow = followProfileAttribute();
    renderPage();
    expect(screen.queryByRole('radio', { checked: true })).toBeNull();
    expect(document.documentElement.hasAttribute('data-a11y')).toBe(false);
    // The first choice stays reachable by Tab.
    expect(screen.getAllByRole('radio')[0].tabIndex).toBe(0);
  });
});
