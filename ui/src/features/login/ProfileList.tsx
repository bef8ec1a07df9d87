// The saved accounts on the sign-in page: one press reconnects, a menu renames
// or deletes. Everything here works from the keyboard alone.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { Check, Loader2, MoreVertical, X } from 'lucide-react';
import type { Profile, ProfileStatus } from '../../shared/profileTypes';
import { IconButton } from '../../shared/widgets/IconButton';
import { TextField } from '../../shared/widgets/TextField';
import { hasAutomation } from './authTypes';

interface Props {
  profiles: Profile[];
  statuses: Record<string, ProfileStatus | undefined>;
  selectedId: string | null;
  connectingId: string | null;
  openMenuId: string | null;
  onOpenMenu(id: string | null): void;
  onActivate(profile: Profile): void;
  onRename(profile: Profile, name: string): Promise<void>;
  onDelete(profile: Profile): void;
  onManualSignIn(profile: Profile): void;
  onAddAutomation(profile: Profile): void;
  onRemoveAutomation(profile: Profile): void;
}

export function ProfileList(props: Props) {
  const { profiles, statuses, selectedId, connectingId, openMenuId, onOpenMenu } = props;
  const [editingId, setEditingId] = useState<string | null>(null);

  // A press anywhere outside the open menu closes it.
  useEffect(() => {
    if (!openMenuId) return undefined;
    const onDown = (e: MouseEvent) => {
      const holder = e.target instanceof Element ? e.target.closest('[data-menu-for]') : null;
      if (holder?.getAttribute('data-menu-for') === openMenuId) return;
      onOpenMenu(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [openMenuId, onOpenMenu]);

  return (
    <ul className="login-profiles">
      {profiles.map((p) => (
        <ProfileRow
          key={p.id}
          profile={p}
          status={statuses[p.id] ?? 'disconnected'}
          selected={p.id === selectedId}
          connecting={p.id === connectingId || statuses[p.id] === 'connecting'}
          menuOpen={p.id === openMenuId}
          editing={p.id === editingId}
          onToggleMenu={() => onOpenMenu(p.id === openMenuId ? null : p.id)}
          onCloseMenu={() => onOpenMenu(null)}
          onStartRename={() => {
            onOpenMenu(null);
            setEditingId(p.id);
          }}
          onStopRename={() => setEditingId(null)}
          onActivate={() => props.onActivate(p)}
          onRename={(name) => props.onRename(p, name)}
          onDelete={() => {
            onOpenMenu(null);
            props.onDelete(p);
          }}
          onMenuAction={(action) => {
            onOpenMenu(null);
            if (action === 'manual') props.onManualSignIn(p);
            else if (action === 'add') props.onAddAutomation(p);
            else props.onRemoveAutomation(p);
          }}
        />
      ))}
    </ul>
  );
}

interface RowProps {
  profile: Profile;
  status: ProfileStatus;
  selected: boolean;
  connecting: boolean;
  menuOpen: boolean;
  editing: boolean;
  onToggleMenu(): void;
  onCloseMenu(): void;
  onStartRename(): void;
  onStopRename(): void;
  onActivate(): void;
  onRename(name: string): Promise<void>;
  onDelete(): void;
  onMenuAction(action: 'manual' | 'add' | 'remove'): void;
}

const STATUS_TEXT: Record<ProfileStatus, string> = {
  connected: 'connecté',
  connecting: 'connexion en cours',
  disconnected: 'déconnecté',
};

function ProfileRow(props: RowProps) {
  const { profile, selected, connecting, menuOpen, editing } = props;
  const menuId = useId();
  const menuButton = useRef<HTMLButtonElement>(null);
  const firstItem = useRef<HTMLButtonElement>(null);
  const wasOpen = useRef(false);
  const mainButton = useRef<HTMLButtonElement>(null);
  const wasEditing = useRef(false);
  const login = profile.userName || profile.username;
  const automated = hasAutomation(profile);

  useEffect(() => {
    if (menuOpen) firstItem.current?.focus();
    else if (wasOpen.current && document.activeElement === document.body) menuButton.current?.focus();
    wasOpen.current = menuOpen;
  }, [menuOpen]);

  // When the name field closes, the focus goes back to the account it renamed.
  useEffect(() => {
    if (wasEditing.current && !editing) mainButton.current?.focus();
    wasEditing.current = editing;
  }, [editing]);

  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const items = Array.from(e.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]'));
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = (at + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length;
      items[next]?.focus();
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      props.onCloseMenu();
      menuButton.current?.focus();
    }
  };

  return (
    <li className={`login-profile${selected ? ' is-selected' : ''}`}>
      {editing ? (
        <RenameField profile={profile} onDone={props.onStopRename} onSave={props.onRename} />
      ) : (
        <button
          ref={mainButton}
          type="button"
          className="login-profile__main"
          // Pressing connects rather than toggles: the selection is the current item.
          aria-current={selected ? 'true' : undefined}
          aria-busy={connecting}
          onClick={() => {
            if (!connecting) props.onActivate();
          }}
        >
          <span
            className={`login-profile__mark ${automated ? 'is-teal' : 'is-blue'}${selected ? ' is-on' : ''}`}
            aria-hidden="true"
          />
          <span className="login-profile__text">
            {/* The space keeps the two lines apart as words in the button's name. */}
            <span className="login-profile__name">{profile.name}</span>{' '}
            {login && <span className="login-profile__user">{login}</span>}
            {/* Written out as well as shown by the mark's colour and shape. */}
            {automated && (
              <>
                {' '}
                <span className="login-profile__auto">ENT automatique</span>
              </>
            )}
          </span>
          <span className="visually-hidden">, {STATUS_TEXT[props.status]}</span>
          {connecting && <Loader2 className="login-spin" aria-hidden="true" size={18} />}
        </button>
      )}
      {!editing && (
        <div className="login-profile__menu" data-menu-for={profile.id}>
          <IconButton
            ref={menuButton}
            className="login-icon-button"
            label={`Options du compte ${profile.name}`}
            icon={<MoreVertical size={18} />}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            aria-controls={menuOpen ? menuId : undefined}
            onClick={props.onToggleMenu}
          />
          {menuOpen && (
            <div
              id={menuId}
              role="menu"
              tabIndex={-1}
              aria-label={`Options du compte ${profile.name}`}
              className="login-menu"
              onKeyDown={onMenuKey}
            >
              <button ref={firstItem} type="button" role="menuitem" onClick={props.onStartRename}>
                Renommer
              </button>
              {automated ? (
                <>
                  <button type="button" role="menuitem" onClick={() => props.onMenuAction('manual')}>
                    Se connecter manuellement
                  </button>
                  <button type="button" role="menuitem" onClick={() => props.onMenuAction('remove')}>
                    Supprimer l'automatisation
                  </button>
                </>
              ) : (
                <button type="button" role="menuitem" onClick={() => props.onMenuAction('add')}>
                  Ajouter l'automatisation
                </button>
              )}
              <button type="button" role="menuitem" className="is-danger" onClick={props.onDelete}>
                Supprimer
              </button>
            </div>
          )}
        </div>
      )}
    </li>
  );
}

function RenameField({
  profile,
  onDone,
  onSave,
}: {
  profile: Profile;
  onDone(): void;
  onSave(name: string): Promise<void>;
}) {
  const [value, setValue] = useState(profile.name);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const save = async () => {
    const name = value.trim();
    if (!name) return;
    await onSave(name);
    onDone();
  };
  return (
    <div className="login-rename">
      <TextField
        ref={input}
        className="login-rename__field"
        label="Nouveau nom du compte"
        hideLabel
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void save();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            onDone();
          }
        }}
      />
      <IconButton
        className="login-icon-button"
        label="Enregistrer le nom"
        icon={<Check size={18} />}
        onClick={() => void save()}
      />
      <IconButton
        className="login-icon-button"
        label="Annuler le renommage"
        icon={<X size={18} />}
        onClick={onDone}
      />
    </div>
  );
}
