import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog, Modal } from './Modal';

function Harness({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Ouvrir
      </button>
      <Modal
        open={open}
        onClose={() => {
          onClose?.();
          setOpen(false);
        }}
        size="lg"
      >
        <Modal.Header>Renommer le profil</Modal.Header>
        <Modal.Body>
          <label>
            Nom
            <input />
          </label>
          <button type="button" disabled>
            Inactif
          </button>
          <span tabIndex={-1}>hors tabulation</span>
        </Modal.Body>
        <Modal.Footer>
          <button type="button">Enregistrer</button>
        </Modal.Footer>
      </Modal>
    </>
  );
}

describe('Modal', () => {
  it('takes focus, keeps Tab inside, closes on Escape and gives focus back', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const trigger = screen.getByRole('button', { name: 'Ouvrir' });
    await user.click(trigger);
    const dialog = screen.getByRole('dialog', { name: 'Renommer le profil' });
    expect(document.activeElement).toBe(dialog);
    expect(dialog.style.maxWidth).toBe('32rem');

    const input = screen.getByRole('textbox', { name: 'Nom' });
    const save = screen.getByRole('button', { name: 'Enregistrer' });
    const close = screen.getByRole('button', { name: 'Fermer' });
    await user.tab();
    expect(document.activeElement).toBe(input);
    await user.tab();
    expect(document.activeElement).toBe(save);
    await user.tab();
    expect(document.activeElement).toBe(close);
    await user.tab();
    expect(document.activeElement).toBe(input);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(close);

    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('closes on a press on the backdrop but not inside the box', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    await user.click(screen.getByRole('button', { name: 'Ouvrir' }));
    await user.click(screen.getByRole('textbox', { name: 'Nom' }));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector('.modal-backdrop') as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('ConfirmDialog', () => {
  it('confirms then closes, and cancels with its default labels', async () => {
    const user = userEvent.setup();
    const calls: string[] = [];
    const { rerender } = render(
      <ConfirmDialog
        open
        title="Supprimer le profil ?"
        variant="danger"
        onConfirm={() => calls.push('confirm')}
        onClose={() => calls.push('close')}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Supprimer le profil ?' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Confirmer' }));
    expect(calls).toEqual(['confirm', 'close']);
    rerender(
      <ConfirmDialog
        open
        title="Quitter ?"
        onConfirm={() => calls.push('confirm')}
        onClose={() => calls.push('close')}
      />,
    );
    await user.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(calls).toEqual(['confirm', 'close', 'close']);
  });
});
