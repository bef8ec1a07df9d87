import { ChevronsLeft, ChevronsRight, LogOut } from 'lucide-react';
import { Link, NavLink } from 'react-router';
import { useAuth } from '../auth';
import { initials } from '../../shared/initials';
import { IconButton } from '../../shared/widgets/IconButton';
import { isNativePlatform } from '../../shared/platform';
import { unreadBadge, useUnreadMessages } from '../unread';
import { SIDE_BAR_ITEMS } from './pageMeta';
import { ProfileSwitcher } from './ProfileSwitcher';
import { useSignOut } from './useSignOut';

export function Sidebar({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const { profiles, user } = useAuth();
  const { unreadCount } = useUnreadMessages();
  const signOut = useSignOut();
  const badge = unreadBadge(unreadCount);

  return (
    <nav className={`sidebar${collapsed ? ' collapsed' : ''}`} aria-label="Navigation principale">
      <div className="sidebar-head">
        {!collapsed && (
          <span className="sidebar-brand">
            <img src="/logo-ardelle.svg" alt="" width={28} height={28} />
            <span className="sidebar-title">Ardelle</span>
          </span>
        )}
        <IconButton
          className="sidebar-toggle"
          label={collapsed ? 'Agrandir' : 'Reduire'}
          icon={collapsed ? <ChevronsRight size={18} /> : <ChevronsLeft size={18} />}
          aria-expanded={!collapsed}
          onClick={onToggle}
        />
      </div>
      <ul className="sidebar-items">
        {SIDE_BAR_ITEMS.map((item) => {
          const Icon = item.icon;
          const itemBadge = item.unreadBadge ? badge : null;
          return (
            <li key={item.path}>
              <NavLink
                to={item.path}
                className={({ isActive }) => `sidebar-link${isActive ? ' active' : ''}`}
                title={collapsed ? item.label : undefined}
              >
                <span className="sidebar-icon">
                  <Icon aria-hidden="true" size={20} />
                  {collapsed && itemBadge && (
                    <span className="badge badge-on-icon" aria-hidden="true">
                      {itemBadge}
                    </span>
                  )}
                </span>
                {/* The link's name is its text, so what is read matches what is seen. */}
                <span className={collapsed ? 'visually-hidden' : 'sidebar-label'}>{item.label}</span>
                {!collapsed && itemBadge && (
                  <span className="badge" aria-hidden="true">
                    {itemBadge}
                  </span>
                )}
                {itemBadge && <span className="visually-hidden">, {unreadCount} non lus</span>}
              </NavLink>
            </li>
          );
        })}
      </ul>
      <div className="sidebar-foot">
        {isNativePlatform() && profiles.length > 0 ? (
          <ProfileSwitcher collapsed={collapsed} />
        ) : (
          <Link to="/settings" className="user-block" title={collapsed ? 'Paramètres' : undefined}>
            <span className="avatar" aria-hidden="true">
              {initials(user?.name)}
            </span>
            {!collapsed && (
              <span className="profile-switcher-text">
                <span className="profile-switcher-user">{user?.name || '...'}</span>
                <span className="profile-switcher-profile">{user?.establishment}</span>
              </span>
            )}
            {collapsed && <span className="visually-hidden">Paramètres</span>}
          </Link>
        )}
        {collapsed ? (
          <IconButton
            className="sidebar-logout"
            label="Deconnexion"
            title="Se deconnecter"
            icon={<LogOut size={18} />}
            onClick={signOut}
          />
        ) : (
          <button type="button" className="sidebar-logout" title="Se deconnecter" onClick={signOut}>
            <LogOut aria-hidden="true" size={18} />
            <span>Deconnexion</span>
          </button>
        )}
      </div>
    </nav>
  );
}
