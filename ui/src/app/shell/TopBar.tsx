import { Bot, ChevronRight } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { useChatbotPanel } from '../chatbotPanel';
import { DEFAULT_TOP_BAR_TITLE, TOP_BAR_TITLES } from './pageMeta';

/** Opens and closes the assistant panel; its label hides on the narrowest windows. */
function AssistantToggle() {
  const { isOpen, toggle } = useChatbotPanel();
  return (
    <button
      type="button"
      className={`topbar-assistant${isOpen ? ' active' : ''}`}
      title={isOpen ? 'Fermer le chatbot' : 'Ouvrir le chatbot'}
      aria-expanded={isOpen}
      aria-haspopup="dialog"
      onClick={toggle}
    >
      <Bot aria-hidden="true" size={18} />
      <span className="topbar-assistant-label">Assistant</span>
    </button>
  );
}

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
      <AssistantToggle />
    </header>
  );
}
