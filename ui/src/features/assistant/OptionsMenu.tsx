// The assistant's options, a small pop-up menu at the bottom of both views.
import { MoreHorizontal } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { useDismiss } from '../../shared/hooks/useDismiss';
import { handleMenuKeys } from '../../shared/widgets/menuKeys';

const MENU_HEIGHT = 220;
const MARGIN = 8;

export interface OptionsMenuProps {
  mode: 'text' | 'vocal';
  wide: boolean;
  expanded: boolean;
  protectNames: boolean;
  onSwitchMode(): void;
  onToggleExpand(): void;
  onClear(): void;
  onDevice(): void;
  onHelp(): void;
  onToggleProtectNames(): void;
}

/** Below the button when 220 px fit there or there is more room below than above; kept 8 px inside the window. */
export function menuPosition(button: DOMRect, windowHeight: number, windowWidth: number): CSSProperties {
  const below = windowHeight - button.bottom;
  const above = button.top;
  const left = Math.max(MARGIN, Math.min(button.left, windowWidth - MARGIN - 240));
  if (below >= MENU_HEIGHT || below > above) {
    return { position: 'fixed', left, top: Math.min(button.bottom + 4, windowHeight - MARGIN - MENU_HEIGHT) };
  }
  return {
    position: 'fixed',
    left,
    bottom: Math.min(windowHeight - button.top + 4, windowHeight - MARGIN - MENU_HEIGHT),
  };
}

export function OptionsMenu(props: OptionsMenuProps) {
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties>({});
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLUListElement>(null);

  useDismiss(
    menu,
    { onOutsidePress: (e) => !button.current?.contains(e.target as Node) && setOpen(false) },
    open,
  );

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    setStyle(menuPosition(button.current.getBoundingClientRect(), window.innerHeight, window.innerWidth));
    menu.current?.querySelector<HTMLElement>('[role^="menuitem"]')?.focus();
  }, [open]);

  const close = ({ refocus }: { refocus: boolean }) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (action: () => void) => {
    close({ refocus: true });
    action();
  };

  return (
    <div className="assistant-options">
      <button
        ref={button}
        type="button"
        className="button button-secondary assistant-options-button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <MoreHorizontal size={16} aria-hidden="true" /> Options
      </button>
      {open && (
        <ul
          ref={menu}
          className="assistant-options-menu"
          role="menu"
          aria-label="Options"
          style={style}
          onKeyDown={(e) => handleMenuKeys(e, menu.current, close)}
        >
          <li role="none">
            <button type="button" role="menuitem" onClick={() => choose(props.onSwitchMode)}>
              {props.mode === 'text' ? 'Mode vocal' : 'Mode texte'}
            </button>
          </li>
          {props.wide && (
            <li role="none">
              <button type="button" role="menuitem" onClick={() => choose(props.onToggleExpand)}>
                {props.expanded ? 'Réduire' : 'Grand affichage'}
              </button>
            </li>
          )}
          <li role="none">
            <button type="button" role="menuitem" onClick={() => choose(props.onClear)}>
              Tout effacer
            </button>
          </li>
          <li role="none">
            <button type="button" role="menuitem" onClick={() => choose(props.onDevice)}>
              Périphérique
            </button>
          </li>
          <li role="none">
            <button
              type="button"
              role="menuitemcheckbox"
              aria-checked={props.protectNames}
              onClick={() => choose(props.onToggleProtectNames)}
            >
              Masquer les noms au service IA
            </button>
          </li>
          <li role="none">
            <button type="button" role="menuitem" onClick={() => choose(props.onHelp)}>
              Aide
            </button>
          </li>
        </ul>
      )}
    </div>
  );
}
