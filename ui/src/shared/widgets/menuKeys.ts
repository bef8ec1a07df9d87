import type { KeyboardEvent } from 'react';

/**
 * Keyboard handling shared by the small pop-up menus: arrows move between the
 * enabled items (wrapping), Escape closes and gives focus back to the opener,
 * Tab leaves the menu and closes it.
 */
export function handleMenuKeys(
  event: KeyboardEvent,
  menu: HTMLElement | null,
  close: (opts: { refocus: boolean }) => void,
): void {
  const entries = Array.from(
    menu?.querySelectorAll<HTMLElement>(
      '[role="menuitem"]:not([disabled]), [role="menuitemcheckbox"]:not([disabled])',
    ) ?? [],
  );
  const at = entries.indexOf(document.activeElement as HTMLElement);
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    close({ refocus: true });
  } else if (event.key === 'ArrowDown') {
    event.preventDefault();
    entries[(at + 1) % entries.length]?.focus();
  } else if (event.key === 'ArrowUp') {
    event.preventDefault();
    entries[(at - 1 + entries.length) % entries.length]?.focus();
  } else if (event.key === 'Tab') {
    close({ refocus: false });
  }
}
