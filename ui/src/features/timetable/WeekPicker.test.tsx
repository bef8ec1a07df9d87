import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LiveAnnouncer } from '../../shared/announcer';
import { WeekPicker } from './WeekPicker';

afterEach(cleanup);

const periods = [
  { name: 'Trimestre 1', start: '01/09/2025 00:00', end: '28/11/2025 23:59' },
  { name: 'Trimestre 2', start: '29/11/2025 00:00', end: '06/03/2026 23:59' },
];

function renderPicker() {
  render(
    <>
      <LiveAnnouncer />
      <WeekPicker
        selectedMonday={new Date('2025-11-03T12:00:00Z')}
        today={new Date('2025-11-05T12:00:00Z')}
        periods={periods}
        onPick={vi.fn()}
        onClose={vi.fn()}
      />
    </>,
  );
  return userEvent.setup();
}

describe('WeekPicker', () => {
  it('writes the term of each day and of the month, not only its colour', () => {
    renderPicker();
    expect(screen.getByText('Trimestre 1 puis Trimestre 2')).toBeTruthy();
    expect(screen.getByRole('button', { name: /^vendredi 28 novembre 2025.*, Trimestre 1$/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^samedi 29 novembre 2025.*, Trimestre 2$/ })).toBeTruthy();
  });

  it('speaks the new month through the announcer, the title itself not being a live region', async () => {
    const user = renderPicker();
    const region = screen.getByTestId('announcer-polite');
    expect(region.textContent).toBe('');
    await user.click(screen.getByRole('button', { name: 'Mois suivant' }));
    expect(region.textContent).toBe('décembre 2025');
    const heading = screen.getByRole('heading', { level: 2 });
    expect(heading.textContent).toBe('décembre 2025');
    expect(heading.closest('[aria-live]')).toBeNull();
    expect(within(heading.parentElement as HTMLElement).getByText('Trimestre 2')).toBeTruthy();
  });
});
