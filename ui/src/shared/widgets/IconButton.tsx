import type { ButtonHTMLAttributes, ReactNode } from 'react';

export interface IconButtonProps extends Omit<
  ButtonHTMLAttributes<HTMLButtonElement>,
  'aria-label' | 'children'
> {
  /** The button's accessible name; also its tooltip unless `title` is given. */
  label: string;
  icon: ReactNode;
}

/** A button drawn as an icon only: its name is required so screen readers can say it. */
export function IconButton({ label, icon, title, className, type = 'button', ...rest }: IconButtonProps) {
  return (
    <button
      {...rest}
      type={type}
      aria-label={label}
      title={title ?? label}
      className={`icon-button${className ? ` ${className}` : ''}`}
    >
      <span aria-hidden="true">{icon}</span>
    </button>
  );
}
