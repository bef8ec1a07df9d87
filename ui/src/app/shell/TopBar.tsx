import { ChevronRight } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { DEFAULT_TOP_BAR_TITLE, TOP_BAR_TITLES } from './pageMeta';

export function TopBar() {
  const { pathname } = useLocation();
  const entry = TOP_BAR_TITLES[pathname];
  const parent = entry?.parent ? TOP_BAR_TITLES[entry.parent] : undefined;
  const Icon = (parent ?? entry)?.icon;

  return (
    <header className="topbar">
      <div className="topbar-title">
        {Icon && <Icon aria-hidden="true" size={20} />}
        {parent && entry?.parent ? (
          <>
            <Link to={entry.parent} className="topbar-parent">
              {parent.title}
            </Link>
            <ChevronRight aria-hidden="true" size={16} />
            <span>{entry.title}</span>
          </>
        ) : (
          <span>{entry?.title ?? DEFAULT_TOP_BAR_TITLE}</span>
        )}
      </div>
    </header>
  );
}
