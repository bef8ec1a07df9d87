import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFeedback } from './blindFeedback';
import { BlindNavigator } from './blindNavigator';
import type { BlindNode } from './blindTree';
import { ExplorationView, KEY_LEGEND, LOGOUT_CONFIRM_TEXT, NARROW_HELP } from './ExplorationView';

function sections(): BlindNode[] {
  return [
    { id: 'edt', label: 'Emploi du temps', children: [{ id: 'edt-1', label: 'lundi 9 mars, aucun cours' }] },
    { id: 'notes', label: 'Notes', detail: 'Les notes' },
  ];
}

function setWindow(wide: boolean) {
  window.matchMedia = ((query: string) => ({
    matches: query.includes('min-width: 768px') ? wide : false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

let spoken: string[];
let nav: BlindNavigator;
const onLogout = vi.fn();

function renderView() {
  const speak = (t: string) => spoken.push(t);
  const feedback = createFeedback(nav, speak, speak, () => {});
  return render(
    <ExplorationView
      nav={nav}
      feedback={feedback}
      speak={speak}
      typed=""
      onDialogue={() => {}}
      onStandard={() => {}}
      onLogout={onLogout}
    />,
  );
}

beforeEach(() => {
  spoken = [];
  onLogout.mockReset();
  nav = new BlindNavigator(sections);
  nav.init();
});
afterEach(() => vi.useRealTimers());

describe('wide exploration', () => {
  it('lists the level numbered, marks the selection and opens an item on click', async () => {
    setWindow(true);
    renderView();
    const list = screen.getByRole('listbox', { name: 'Liste des éléments' });
    expect(document.activeElement).toBe(list);
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['1. Emploi du temps ›', '2. Notes']);
    expect(options[0].getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('Appuyez sur Entrée pour entrer, Espace pour les détails.')).toBeTruthy();
    expect(document.querySelector('.blind-key-legend')?.textContent).toBe(KEY_LEGEND);
    fireEvent.click(options[0]);
    expect(await screen.findByRole('option', { name: '1. lundi 9 mars, aucun cours' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Menu principal › Emploi du temps');
    expect(spoken).toEqual(['Emploi du temps. lundi 9 mars, aucun cours.']);
  });
});

describe('narrow exploration', () => {
  it('asks a second press to log out within five seconds, and any other button cancels it', () => {
    vi.useFakeTimers();
    setWindow(false);
    renderView();
    const logout = () => screen.getByRole('button', { name: /Déconnexion|Confirmer/ });
    fireEvent.pointerDown(logout());
    expect(spoken).toEqual([LOGOUT_CONFIRM_TEXT]);
    expect(logout().textContent).toBe('Confirmer ?');
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Aide' }));
    expect(spoken.at(-1)).toBe(NARROW_HELP);
    expect(logout().textContent).toBe('Déconnex.');
    fireEvent.pointerDown(logout());
    act(() => vi.advanceTimersByTime(5001));
    fireEvent.pointerDown(logout());
    expect(onLogout).not.toHaveBeenCalled();
    fireEvent.pointerDown(logout());
    expect(onLogout).toHaveBeenCalledTimes(1);
  });

  it('moves with the buttons and shows where it is', () => {
    setWindow(false);
    renderView();
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Suivant' }));
    expect(spoken).toEqual(['Notes. Les notes.']);
    expect(screen.getByRole('status').textContent).toBe('Menu principal — 2/2');
  });
});
