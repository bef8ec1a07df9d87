// Moving through a class's students: previous and next arrows around a
// drop-down list with a search field.
import { ChevronDown, ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useDismiss } from '../../shared/hooks/useDismiss';
import { IconButton } from '../../shared/widgets/IconButton';
import type { NamedEntity } from '../../shared/screenData';

export interface StudentPickerProps {
  students: NamedEntity[];
  student: string | null;
  disabled: boolean;
  onChoose(name: string): void;
  onStep(delta: 1 | -1): void;
}

/** The names that contain the search text, case ignored. */
export function matchingStudents(students: readonly NamedEntity[], search: string): NamedEntity[] {
  const needle = search.trim().toLocaleLowerCase('fr');
  return needle ? students.filter((s) => s.name.toLocaleLowerCase('fr').includes(needle)) : [...students];
}

export function StudentPicker({ students, student, disabled, onChoose, onStep }: StudentPickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const listId = useId();
  const at = students.findIndex((s) => s.name === student);
  const matches = matchingStudents(students, search);

  const close = (refocus: boolean) => {
    setOpen(false);
    setSearch('');
    if (refocus) buttonRef.current?.focus();
  };
  useDismiss(rootRef, { onEscape: () => close(true), onOutsidePress: () => close(false) }, open);
  useEffect(() => {
    if (open) searchRef.current?.focus();
  }, [open]);

  const choose = (name: string) => {
    close(true);
    onChoose(name);
  };

  // From the search field, Down moves into the list; in the list, the arrows move between names.
  const onListKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const items = Array.from(rootRef.current?.querySelectorAll<HTMLElement>('.rc-picker-option') ?? []);
    if (items.length === 0) return;
    e.preventDefault();
    const from = items.indexOf(document.activeElement as HTMLElement);
    const to = e.key === 'ArrowDown' ? Math.min(items.length - 1, from + 1) : from - 1;
    if (to < 0) searchRef.current?.focus();
    else items[to]?.focus();
  };

  return (
    <div className="rc-picker" ref={rootRef}>
      <IconButton
        className="rc-icon-button"
        label="Élève précédent"
        icon={<ChevronLeft size={20} />}
        disabled={disabled || at <= 0}
        onClick={() => onStep(-1)}
      />
      <div className="rc-picker-anchor">
        <button
          ref={buttonRef}
          type="button"
          className="rc-picker-button"
          aria-label={student ? `Élève : ${student}` : 'Choisir un élève'}
          aria-expanded={open}
          aria-controls={open ? listId : undefined}
          onClick={() => (open ? close(false) : setOpen(true))}
        >
          <span>{student ?? 'Élève...'}</span>
          <ChevronDown size={16} aria-hidden="true" />
        </button>
        {open && (
          // eslint-disable-next-line jsx-a11y/no-static-element-interactions
          <div id={listId} className="rc-picker-menu" onKeyDown={onListKey}>
            <input
              ref={searchRef}
              type="search"
              className="rc-picker-search"
              placeholder="Rechercher..."
              aria-label="Rechercher un élève"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {matches.length === 0 ? (
              <p className="rc-picker-none">Aucun résultat</p>
            ) : (
              <ul className="rc-picker-list" aria-label="Élèves">
                {matches.map((s) => (
                  <li key={s.id}>
                    <button
                      type="button"
                      className={`rc-picker-option${s.name === student ? ' rc-picker-option-on' : ''}`}
                      aria-current={s.name === student ? 'true' : undefined}
                      onClick={() => choose(s.name)}
                    >
                      {s.name}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
      <IconButton
        className="rc-icon-button"
        label="Élève suivant"
        icon={<ChevronRight size={20} />}
        disabled={disabled || at < 0 || at >= students.length - 1}
        onClick={() => onStep(1)}
      />
    </div>
  );
}
