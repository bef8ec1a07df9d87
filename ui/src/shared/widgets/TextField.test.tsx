import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { IconButton } from './IconButton';
import { TextField } from './TextField';

const describedBy = (field: HTMLElement) =>
  (field.getAttribute('aria-describedby') ?? '')
    .split(' ')
    .filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent);

describe('shared fields and icon buttons', () => {
  it('tie a field to its hint and to its own failure or one shown elsewhere', () => {
    render(
      <form>
        <TextField label="Identifiant" hint="Celui de Pronote" error="Identifiant inconnu" />
        <TextField label="Mot de passe" errorId="form-error" />
        <TextField label="Nom" hint="Facultatif" />
        <p id="form-error">Identifiant et mot de passe requis</p>
      </form>,
    );
    const login = screen.getByLabelText('Identifiant');
    expect(describedBy(login)).toEqual(['Celui de Pronote', 'Identifiant inconnu']);
    expect(login.getAttribute('aria-invalid')).toBe('true');
    const password = screen.getByLabelText('Mot de passe');
    expect(describedBy(password)).toEqual(['Identifiant et mot de passe requis']);
    expect(password.getAttribute('aria-invalid')).toBe('true');
    const name = screen.getByLabelText('Nom');
    expect(describedBy(name)).toEqual(['Facultatif']);
    expect(name.hasAttribute('aria-invalid')).toBe(false);
  });

  it('cannot be drawn without an accessible name', () => {
    // @ts-expect-error: an icon-only button needs its label
    const nameless = <IconButton icon={<svg />} />;
    // @ts-expect-error: a field needs its label
    const unlabelled = <TextField value="" readOnly />;
    expect([nameless, unlabelled]).toHaveLength(2);
    render(<IconButton label="Semaine suivante" icon={<svg />} />);
    expect(screen.getByRole('button', { name: 'Semaine suivante' }).getAttribute('title')).toBe(
      'Semaine suivante',
    );
  });
});
