import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { ComposeProvider, StatsModalProvider, useCompose, useStatsModal } from '../dialogsContext';
import { EntityLink, type EntityLinkProps } from './EntityLink';

function Probe() {
  const { pathname, search } = useLocation();
  const { composeOptions, isComposeOpen } = useCompose();
  const { studentStats } = useStatsModal();
  return (
    <output data-testid="probe">
      {JSON.stringify({
        at: pathname + search,
        compose: isComposeOpen ? composeOptions : null,
        studentStats,
      })}
    </output>
  );
}

function renderAt(path: string, props: EntityLinkProps) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <StatsModalProvider>
        <ComposeProvider>
          <EntityLink {...props} />
          <Probe />
        </ComposeProvider>
      </StatsModalProvider>
    </MemoryRouter>,
  );
  return () => JSON.parse(screen.getByTestId('probe').textContent ?? '{}');
}

const menuLabels = () => screen.getAllByRole('menuitem').map((m) => m.textContent);

describe('EntityLink', () => {
  it('offers the student menu for the page it is on and goes to the report card', async () => {
    const user = userEvent.setup();
    const probe = renderAt('/grades', {
      kind: 'student',
      name: 'Léa Durand',
      id: 's1',
      classId: 'c4',
      className: '4A',
    });
    await user.click(screen.getByRole('button', { name: 'Léa Durand' }));
    expect(menuLabels()).toEqual(['Voir le bulletin', "Voir l'évolution", 'Envoyer un message']);
    expect(document.activeElement).toBe(screen.getAllByRole('menuitem')[0]);
    await user.keyboard('{Enter}');
    expect(probe().at).toBe('/bulletin?student=L%C3%A9a+Durand&classId=c4');
  });

  it('opens the statistics and the new discussion with the person as recipient', async () => {
    const user = userEvent.setup();
    const probe = renderAt('/bulletin', { kind: 'student', name: 'Léa', id: 's1', className: '4A' });
    await user.click(screen.getByRole('button', { name: 'Léa' }));
    expect(menuLabels()).toEqual(['Voir les notes', "Voir l'évolution", 'Envoyer un message']);
    await user.click(screen.getByRole('menuitem', { name: "Voir l'évolution" }));
    expect(probe().studentStats).toEqual({ studentName: 'Léa', className: '4A' });
    await user.click(screen.getByRole('button', { name: 'Léa' }));
    await user.click(screen.getByRole('menuitem', { name: 'Envoyer un message' }));
    expect(probe().compose).toEqual({ directRecipient: { id: 's1', name: 'Léa', kind: 4 } });
  });

  it('closes on Escape with focus back on the name, and draws an empty menu as plain text', async () => {
    const user = userEvent.setup();
    renderAt('/apercu', { kind: 'class', name: '3B' });
    const button = screen.getByRole('button', { name: '3B' });
    await user.click(button);
    expect(menuLabels()).toEqual(['Voir les notes']);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('draws a class on the gradebook as plain text', () => {
    renderAt('/grades', { kind: 'class', name: '3B' });
    expect(screen.queryByRole('button', { name: '3B' })).toBeNull();
    expect(screen.getByText('3B')).toBeTruthy();
  });
});
