// The bar that replaces the side bar on narrow screens, with its two sheets.
import {
  Bot,
  Info,
  LayoutDashboard,
  ClipboardCheck,
  LogOut,
  Settings,
  Accessibility,
  Database,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { useChatbotPanel } from '../chatbotPanel';
import { unreadBadge, useUnreadMessages } from '../unread';
import { useDismiss } from '../../shared/hooks/useDismiss';
import { focusableIn, useFocusTrap } from '../../shared/hooks/useFocusTrap';
import { INFO_SHEET_ITEMS } from './pageMeta';
import { useSignOut } from './useSignOut';

type Sheet = 'infos' | 'reglages' | null;

function SheetPanel({
  label,
  onClose,
  children,
}: {
  label: string;
  onClose: () => void;
  children: React.ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const backdropRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (ref.current) focusableIn(ref.current)[0]?.focus();
  }, []);
  useDismiss(ref, {
    onEscape: (e) => {
      e.preventDefault();
      onClose();
    },
    // Only the backdrop: a press on the bar's own buttons toggles the sheet itself.
    isInside: (target) => target !== backdropRef.current,
    onOutsidePress: (e) => {
      // Without its default the press would take focus away from the sheet's button again.
      e.preventDefault();
      onClose();
    },
  });
  useFocusTrap(ref);
  return (
    <>
      <div className="sheet-backdrop" ref={backdropRef} />
      <div className="sheet" role="dialog" aria-modal="true" aria-label={label} ref={ref}>
        {children}
      </div>
    </>
  );
}

export function BottomBar() {
  const { pathname } = useLocation();
  const { unreadCount } = useUnreadMessages();
  const signOut = useSignOut();
  const assistant = useChatbotPanel();
  const [sheet, setSheet] = useState<Sheet>(null);
  const [sheetPath, setSheetPath] = useState(pathname);
  const infosButton = useRef<HTMLButtonElement>(null);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const badge = unreadBadge(unreadCount);

  // Any change of path closes the sheet.
  if (sheetPath !== pathname) {
    setSheetPath(pathname);
    setSheet(null);
  }

  const infoActive = INFO_SHEET_ITEMS.some((i) => i.path === pathname);
  const settingsActive = pathname === '/accessibility' || pathname === '/settings';
  const flip = (which: Exclude<Sheet, null>) => setSheet((s) => (s === which ? null : which));
  // Escape or the backdrop: focus goes back to the button that opened the sheet
  // (a change of page moves it to the new page's heading instead).
  const close = () => {
    (sheet === 'infos' ? infosButton : settingsButton).current?.focus();
    setSheet(null);
  };

  return (
    <>
      {sheet === 'infos' && (
        <SheetPanel label="Menu informations" onClose={close}>
          <ul className="sheet-items">
            {INFO_SHEET_ITEMS.map((item) => {
              const Icon = item.icon;
              const itemBadge = item.unreadBadge ? badge : null;
              return (
                <li key={item.path}>
                  <Link
                    to={item.path}
                    className="sheet-link"
                    aria-current={pathname === item.path ? 'page' : undefined}
                  >
                    <Icon aria-hidden="true" size={20} />
                    <span>{item.label}</span>
                    {itemBadge && (
                      <span className="badge" aria-hidden="true">
                        {itemBadge}
                      </span>
                    )}
                    {itemBadge && <span className="visually-hidden">, {unreadCount} non lus</span>}
                  </Link>
                </li>
              );
            })}
          </ul>
        </SheetPanel>
      )}
      {sheet === 'reglages' && (
        <SheetPanel label="Menu paramètres" onClose={close}>
          <ul className="sheet-items">
            <li>
              <Link to="/accessibility" className="sheet-link">
                <Accessibility aria-hidden="true" size={20} />
                <span>Accessibilité</span>
              </Link>
            </li>
            <li>
              <button type="button" className="sheet-link" disabled aria-describedby="sheet-data-soon">
                <Database aria-hidden="true" size={20} />
                <span>Données</span>
                <span id="sheet-data-soon" className="sheet-note">
                  Bientôt disponible
                </span>
              </button>
            </li>
          </ul>
          <hr />
          <button type="button" className="sheet-link danger" onClick={signOut}>
            <LogOut aria-hidden="true" size={20} />
            <span>Déconnexion</span>
          </button>
        </SheetPanel>
      )}
      <nav className="bottombar" aria-label="Navigation">
        <Link
          to="/apercu"
          className={`bottombar-item${pathname === '/apercu' ? ' active' : ''}`}
          aria-current={pathname === '/apercu' ? 'page' : undefined}
        >
          <LayoutDashboard aria-hidden="true" size={22} />
          <span>Aperçu</span>
        </Link>
        <Link
          to="/appel"
          className={`bottombar-item${pathname === '/appel' ? ' active' : ''}`}
          aria-current={pathname === '/appel' ? 'page' : undefined}
        >
          <ClipboardCheck aria-hidden="true" size={22} />
          <span>Appel</span>
        </Link>
        <button
          type="button"
          className={`bottombar-item${assistant.isOpen ? ' active' : ''}`}
          aria-expanded={assistant.isOpen}
          aria-haspopup="dialog"
          onClick={assistant.toggle}
        >
          <Bot aria-hidden="true" size={22} />
          <span>Chatbot</span>
        </button>
        <button
          ref={infosButton}
          type="button"
          className={`bottombar-item${infoActive || sheet === 'infos' ? ' active' : ''}`}
          aria-expanded={sheet === 'infos'}
          aria-haspopup="dialog"
          onClick={() => flip('infos')}
        >
          <span className="sidebar-icon">
            <Info aria-hidden="true" size={22} />
            {badge && (
              <span className="badge badge-on-icon" aria-hidden="true">
                {badge}
              </span>
            )}
          </span>
          <span>Infos</span>
          {badge && <span className="visually-hidden">, {unreadCount} non lus</span>}
        </button>
        <button
          ref={settingsButton}
          type="button"
          className={`bottombar-item${settingsActive || sheet === 'reglages' ? ' active' : ''}`}
          aria-expanded={sheet === 'reglages'}
          aria-haspopup="dialog"
          onClick={() => flip('reglages')}
        >
          <Settings aria-hidden="true" size={22} />
          <span>Réglages</span>
        </button>
      </nav>
    </>
  );
}
