// The account switcher at the foot of the side bar.
import { Check, ChevronsUpDown, Loader2, LogOut, Plus, Settings } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { announce } from '../../shared/announcer';
import { useAuth } from '../auth';
import { useChatContext } from '../chat';
import { initials } from '../../shared/initials';
import { useDismiss } from '../../shared/hooks/useDismiss';
import type { ProfileStatus } from '../../shared/profileTypes';
import { handleMenuKeys } from '../../shared/widgets/menuKeys';
import { useSignOut } from './useSignOut';

// The switch failed twice: the teacher is told why the account did not change
// and how to sign in to it again. Through the app-wide announcer, because the
// way back through "/" draws the layout, and its toasts, anew.
export const SWITCH_FAILED_MESSAGE =
  'Impossible de se reconnecter à ce compte. Choisissez « Ajouter un compte » pour vous y connecter à nouveau.';

const STATUS_LABEL: Record<ProfileStatus, string> = {
  connected: 'connecté',
  connecting: 'connexion en cours',
  disconnected: 'déconnecté',
};

export function StatusDot({ status }: { status: ProfileStatus | undefined }) {
  const s = status ?? 'disconnected';
  return (
    <span
      className={`status-dot status-${s}`}
      role="img"
      aria-label={STATUS_LABEL[s]}
      title={STATUS_LABEL[s]}
    />
  );
}

export function ProfileSwitcher({ collapsed }: { collapsed: boolean }) {
  const { profiles, activeProfileId, profileStatuses, user, switchProfile, reconnectProfile } = useAuth();
  const { clearConversation } = useChatContext();
  const signOutAll = useSignOut(true);
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [switching, setSwitching] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  const headingId = useId();

  const active = profiles.find((p) => p.id === activeProfileId);
  const userName = active?.userName || user?.name || '...';
  const profileName = active?.name || user?.establishment || '';

  useEffect(() => {
    if (!open) return undefined;
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
  }, [open]);
  useDismiss(rootRef, { onOutsidePress: () => setOpen(false) }, open);

  const close = (refocus = true) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };

  const choose = async (id: string) => {
    if (id === activeProfileId) {
      close();
      return;
    }
    setSwitching(id);
    clearConversation();
    try {
      try {
        await switchProfile(id);
      } catch {
        await reconnectProfile(id);
        await switchProfile(id);
      }
      close();
    } catch (error) {
      console.warn('[ProfileSwitcher] Switch failed:', error instanceof Error ? error.message : error);
      close(false);
      announce(SWITCH_FAILED_MESSAGE, 'assertive');
      navigate('/');
    } finally {
      setSwitching(null);
    }
  };

  const onMenuKey = (e: React.KeyboardEvent) =>
    handleMenuKeys(e, menuRef.current, ({ refocus }) => close(refocus));

  return (
    <div className={`profile-switcher${collapsed ? ' collapsed' : ''}`} ref={rootRef}>
      {open && (
        <div
          id={menuId}
          role="menu"
          tabIndex={-1}
          aria-labelledby={headingId}
          className="profile-menu"
          ref={menuRef}
          onKeyDown={onMenuKey}
        >
          <p id={headingId} className="profile-menu-heading">
            Mes comptes
          </p>
          {profiles.map((p) => {
            const isActive = p.id === activeProfileId;
            return (
              <button
                key={p.id}
                type="button"
                role="menuitem"
                className={`profile-menu-item${isActive ? ' active' : ''}`}
                aria-current={isActive ? 'true' : undefined}
                // Not disabled: a disabled button would drop the keyboard focus to the page.
                aria-disabled={switching !== null || undefined}
                aria-busy={switching === p.id || undefined}
                onClick={() => {
                  if (switching === null) void choose(p.id);
                }}
              >
                <span className="avatar" aria-hidden="true">
                  {initials(p.userName)}
                </span>
                <span className="profile-menu-text">
                  <span className="profile-menu-name">{p.name}</span>
                  <span className="profile-menu-user">{p.userName}</span>
                </span>
                <StatusDot status={profileStatuses[p.id]} />
                {switching === p.id ? (
                  <Loader2 className="spin" aria-hidden="true" size={16} />
                ) : (
                  isActive && <Check aria-hidden="true" size={16} />
                )}
              </button>
            );
          })}
          <hr />
          <button
            type="button"
            role="menuitem"
            className="profile-menu-item"
            onClick={() => {
              close(false);
              console.info('[ProfileSwitcher] Adding an account');
              navigate('/?add=1');
            }}
          >
            <Plus aria-hidden="true" size={16} /> Ajouter un compte
          </button>
          <button
            type="button"
            role="menuitem"
            className="profile-menu-item"
            onClick={() => {
              close(false);
              navigate('/settings');
            }}
          >
            <Settings aria-hidden="true" size={16} /> Paramètres
          </button>
          <button type="button" role="menuitem" className="profile-menu-item danger" onClick={signOutAll}>
            <LogOut aria-hidden="true" size={16} /> Tout déconnecter
          </button>
        </div>
      )}
      <button
        ref={buttonRef}
        type="button"
        className="profile-switcher-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        title={collapsed ? profileName || 'Changer de profil' : undefined}
        aria-label={collapsed ? profileName || 'Changer de profil' : undefined}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="avatar-wrap">
          <span className="avatar" aria-hidden="true">
            {initials(active ? active.userName : user?.name)}
          </span>
          <StatusDot status={active ? profileStatuses[active.id] : undefined} />
        </span>
        {!collapsed && (
          <>
            <span className="profile-switcher-text">
              <span className="profile-switcher-user">{userName}</span>
              <span className="profile-switcher-profile">{profileName}</span>
            </span>
            <ChevronsUpDown aria-hidden="true" size={16} />
          </>
        )}
      </button>
    </div>
  );
}
