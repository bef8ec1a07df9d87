import type { ButtonHTMLAttributes, ReactNode, Ref } from 'react';

export interface IconButtonProps extends Omit<
  ButtonHTMLAttributes<HTMLButtonElement>,
  'aria-label' | 'aria-labelledby' | 'children'
> {
  /** The button's accessible name; also its tooltip unless `title` is given. */
  label: string;
  icon: ReactNode;
  /** A screen's own class replaces the shared look. */
  className?: string;
  ref?: Ref<HTMLButtonElement>;
}

/**
 * A button drawn as an icon only: its name is required so screen readers can say it.
 * The name is also written in hidden text: WebKitGTK's web process crashes when a screen
 * reader reaches a button that announces a popup (aria-haspopup) and holds no text at all,
 * only a drawing — whatever its aria-label.
 */
export function IconButton({
  label,
  icon,
  title,
  className = 'icon-button',
  type = 'button',
  ...rest
}: IconButtonProps) {
  return (
    <button {...rest} type={type} aria-label={label} title={title ?? label} className={className}>
      <span className="icon-button__glyph" aria-hidden="true">
        {icon}
      </span>
      <span className="visually-hidden">{label}</span>
    </button>
  );
}
