// A labelled drop-down list for the screens' choices (class, period, service …).
import { useId, type ReactNode } from 'react';
import './selectField.css';

export interface SelectFieldProps {
  /** The visible label, also the list's accessible name. */
  label: string;
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
  children: ReactNode;
}

export function SelectField({ label, value, onChange, disabled, children }: SelectFieldProps) {
  const id = useId();
  return (
    <div className="select-field">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {children}
      </select>
    </div>
  );
}
