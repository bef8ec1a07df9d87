// Names of classes, students and teachers on the screens: a button that opens
// a small menu of what can be done with that person or class from here.
import { useContext, useEffect, useId, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { colorFor } from '../classColors';
import { ComposeContext, StatsModalContext } from '../dialogsContext';
import { useDismiss } from '../hooks/useDismiss';
import { handleMenuKeys } from './menuKeys';

export type EntityKind = 'student' | 'teacher' | 'class';

/** Pronote's kinds of message recipient. */
const RECIPIENT_KIND = { teacher: 3, student: 4 } as const;

export interface EntityLinkProps {
  kind: EntityKind;
  name: string;
  /** The person's id, when known: the message dialog then needs no lookup by name. */
  id?: string;
  classId?: string;
  className?: string;
}

interface MenuItem {
  label: string;
  run: () => void;
}

export function EntityLink({ kind, name, id, classId, className }: EntityLinkProps) {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const compose = useContext(ComposeContext);
  const stats = useContext(StatsModalContext);
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLSpanElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuId = useId();

  const classQuery = () => {
    const q = new URLSearchParams();
    if (classId) q.set('classId', classId);
    else if (kind === 'class') q.set('class', name);
    else if (className) q.set('class', className);
    return q;
  };

  // The dialog finds the person in Pronote's lists by name when no id is known.
  const writeTo = (recipientKind: number): MenuItem => ({
    label: 'Envoyer un message',
    run: () =>
      compose?.openCompose({ directRecipient: { name, kind: recipientKind, ...(id ? { id } : {}) } }),
  });

  const items: MenuItem[] = [];
  if (kind === 'student') {
    if (pathname !== '/bulletin') {
      items.push({
        label: 'Voir le bulletin',
        run: () => {
          const q = new URLSearchParams({ student: name });
          if (classId) q.set('classId', classId);
          else if (className) q.set('class', className);
          navigate(`/bulletin?${q}`);
        },
      });
    }
    if (pathname !== '/grades' && (classId || className)) {
      items.push({ label: 'Voir les notes', run: () => navigate(`/grades?${classQuery()}`) });
    }
    if (stats) {
      items.push({
        label: "Voir l'évolution",
        run: () => stats.openStudentStats({ studentName: name, className, classId }),
      });
    }
    if (compose) items.push(writeTo(RECIPIENT_KIND.student));
  } else if (kind === 'teacher') {
    if (compose) items.push(writeTo(RECIPIENT_KIND.teacher));
  } else if (pathname !== '/grades') {
    items.push({ label: 'Voir les notes', run: () => navigate(`/grades?${classQuery()}`) });
  }

  useEffect(() => {
    if (!open) return undefined;
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const onScroll = () => setOpen(false);
    window.addEventListener('scroll', onScroll, true);
    return () => window.removeEventListener('scroll', onScroll, true);
  }, [open]);
  useDismiss(rootRef, { onOutsidePress: () => setOpen(false) }, open);

  const style = kind === 'class' ? { color: colorFor(name).dark } : undefined;
  if (items.length === 0) {
    return (
      <span className="entity-name" style={style}>
        {name}
      </span>
    );
  }

  const onMenuKey = (e: React.KeyboardEvent) =>
    handleMenuKeys(e, menuRef.current, ({ refocus }) => {
      setOpen(false);
      if (refocus) buttonRef.current?.focus();
    });

  return (
    <span className="entity-link" ref={rootRef}>
      <button
        ref={buttonRef}
        type="button"
        className="entity-link-button"
        style={style}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((v) => !v)}
      >
        {name}
      </button>
      {open && (
        <div
          id={menuId}
          role="menu"
          tabIndex={-1}
          aria-label={name}
          className="entity-menu"
          ref={menuRef}
          onKeyDown={onMenuKey}
        >
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className="entity-menu-item"
              onClick={() => {
                setOpen(false);
                // The menu goes away: a dialog opened from it gives focus back to the name.
                buttonRef.current?.focus();
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
