// "Nouvelle discussion": the recipients are real check boxes in a labelled
// list, reachable by keyboard alone (the tabs follow the arrow keys), then the
// subject and the text.
import { Check, X } from 'lucide-react';
import { useEffect, useId, useRef, type Dispatch, type KeyboardEvent } from 'react';
import { announce, useAnnouncement } from '../../shared/announcer';
import { Modal } from '../../shared/widgets/Modal';
import { IconButton } from '../../shared/widgets/IconButton';
import { TextField } from '../../shared/widgets/TextField';
import { LoadingIndicator } from '../../shared/widgets/ErrorBox';
import './messages.css';
import {
  RECIPIENT_TABS,
  STUDENT_KIND,
  classNames,
  filterRecipients,
  hasDetails,
  recipientKey,
  type ChosenRecipient,
  type RecipientEntry,
  type RecipientKind,
} from './recipients';
import {
  canGoOn,
  canSend,
  isChosen,
  tabsOf,
  useNewDiscussion,
  type NewDiscussionAction,
  type NewDiscussionState,
} from './useNewDiscussion';

export interface NewDiscussionDialogProps {
  direct?: ChosenRecipient;
  onClose: () => void;
}

const tabLabel = (kind: number) => RECIPIENT_TABS.find((t) => t.kind === kind)?.label ?? '';

export function NewDiscussionDialog({ direct, onClose }: NewDiscussionDialogProps) {
  const { state, dispatch, send } = useNewDiscussion(direct, () => {
    announce('Discussion envoyée');
    onClose();
  });
  const subjectRef = useRef<HTMLInputElement>(null);
  // This effect runs after the dialog's own, which first focuses the dialog box.
  useEffect(() => {
    if (state.step === 2) subjectRef.current?.focus();
  }, [state.step]);

  return (
    <Modal open onClose={onClose} size="xl" className="nd-dialog">
      <Modal.Header>Nouvelle discussion</Modal.Header>
      <Modal.Body>
        {!state.direct && <StepIndicator step={state.step} />}
        {state.step === 1 ? (
          <RecipientStep state={state} dispatch={dispatch} />
        ) : (
          <MessageStep state={state} dispatch={dispatch} subjectRef={subjectRef} />
        )}
      </Modal.Body>
      <Modal.Footer>
        {state.step === 1 ? (
          <>
            <button type="button" className="button button-secondary" onClick={onClose}>
              Annuler
            </button>
            <button
              type="button"
              className="button button-primary"
              disabled={!canGoOn(state)}
              onClick={() => dispatch({ type: 'step', step: 2 })}
            >
              Suivant
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="button button-secondary"
              onClick={state.direct ? onClose : () => dispatch({ type: 'step', step: 1 })}
            >
              {state.direct ? 'Annuler' : 'Retour'}
            </button>
            <button
              type="button"
              className="button button-primary"
              disabled={!canSend(state)}
              aria-busy={state.sending || undefined}
              onClick={() => void send()}
            >
              {state.sending && <span className="spinner" aria-hidden="true" />}
              Envoyer
            </button>
          </>
        )}
      </Modal.Footer>
    </Modal>
  );
}

function StepIndicator({ step }: { step: 1 | 2 }) {
  return (
    <ol className="nd-steps" aria-label="Étapes">
      {[
        { n: 1, label: 'Destinataires' },
        { n: 2, label: 'Message' },
      ].map(({ n, label }) => {
        const done = n < step;
        return (
          <li
            key={n}
            className={`nd-step${n === step ? ' is-current' : ''}${done ? ' is-done' : ''}`}
            aria-current={n === step ? 'step' : undefined}
          >
            <span className="nd-step__number" aria-hidden="true">
              {done ? <Check size={14} /> : n}
            </span>
            <span className="visually-hidden">{`Étape ${n} : `}</span>
            {label}
            {done && <span className="visually-hidden"> (terminée)</span>}
          </li>
        );
      })}
    </ol>
  );
}

type StepProps = { state: NewDiscussionState; dispatch: Dispatch<NewDiscussionAction> };

function ChosenChips({ state, dispatch }: StepProps) {
  if (state.chosen.length === 0) return null;
  return (
    <ul className="nd-chips" aria-label="Destinataires choisis">
      {state.chosen.map((r) => (
        <li key={recipientKey(r)} className="nd-chip">
          {r.name}
          <IconButton
            className="nd-chip__remove"
            label={`Retirer ${r.name}`}
            icon={<X size={14} />}
            onClick={() => dispatch({ type: 'toggle', recipient: r })}
          />
        </li>
      ))}
    </ul>
  );
}

function RecipientTabs({
  tabs,
  current,
  panelId,
  idOf,
  onPick,
}: {
  tabs: RecipientKind[];
  current: RecipientKind;
  panelId: string;
  idOf: (kind: number) => string;
  onPick: (kind: RecipientKind) => void;
}) {
  // Arrow keys, Home and End move between tabs and choose the one reached.
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    const at = tabs.indexOf(current);
    const to =
      e.key === 'ArrowRight'
        ? (at + 1) % tabs.length
        : e.key === 'ArrowLeft'
          ? (at - 1 + tabs.length) % tabs.length
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? tabs.length - 1
              : -1;
    if (to < 0) return;
    e.preventDefault();
    onPick(tabs[to]);
    document.getElementById(idOf(tabs[to]))?.focus();
  };
  return (
    <div role="tablist" aria-label="Type de destinataire" className="nd-tabs">
      {tabs.map((kind) => (
        <button
          key={kind}
          id={idOf(kind)}
          type="button"
          role="tab"
          aria-selected={kind === current}
          aria-controls={panelId}
          tabIndex={kind === current ? 0 : -1}
          className="nd-tab"
          onClick={() => onPick(kind)}
          onKeyDown={onKeyDown}
        >
          {tabLabel(kind)}
        </button>
      ))}
    </div>
  );
}

function RecipientStep({ state, dispatch }: StepProps) {
  const base = useId();
  const { tabs, current } = tabsOf(state);
  const panelId = `${base}-panel`;
  const idOf = (kind: number) => `${base}-tab-${kind}`;
  const list = state.lists[current];
  const shown = list ? filterRecipients(list, { className: state.classFilter, search: state.search }) : [];
  const classes = current === STUDENT_KIND && list ? classNames(list) : [];

  const body = (
    <>
      <div className="nd-filters">
        {current === STUDENT_KIND && (
          <div className="text-field nd-class-filter">
            <label htmlFor={`${base}-class`}>Classe</label>
            <select
              id={`${base}-class`}
              value={state.classFilter}
              onChange={(e) => dispatch({ type: 'classFilter', value: e.target.value })}
            >
              <option value="">Toutes les classes</option>
              {classes.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </div>
        )}
        <TextField
          label="Rechercher un destinataire"
          hideLabel
          type="search"
          placeholder="Rechercher..."
          className="text-field nd-search"
          value={state.search}
          onChange={(e) => dispatch({ type: 'search', value: e.target.value })}
        />
      </div>
      {!list ? (
        <LoadingIndicator />
      ) : shown.length === 0 ? (
        <p className="nd-empty">Aucun destinataire trouvé</p>
      ) : (
        <ul className="nd-people" aria-label={tabLabel(current)}>
          {shown.map((r) => (
            <RecipientRow key={recipientKey(r)} recipient={r} state={state} dispatch={dispatch} />
          ))}
        </ul>
      )}
    </>
  );

  return (
    <>
      <ChosenChips state={state} dispatch={dispatch} />
      {tabs.length > 1 ? (
        <>
          <RecipientTabs
            tabs={tabs}
            current={current}
            panelId={panelId}
            idOf={idOf}
            onPick={(kind) => dispatch({ type: 'tab', kind })}
          />
          <div role="tabpanel" id={panelId} aria-labelledby={idOf(current)} className="nd-panel">
            {body}
          </div>
        </>
      ) : (
        <div className="nd-panel">{body}</div>
      )}
    </>
  );
}

function RecipientRow({ recipient: r, state, dispatch }: { recipient: RecipientEntry } & StepProps) {
  const id = useId();
  const key = recipientKey(r);
  const open = state.details === key;
  return (
    <li className="nd-person">
      <div className="nd-person__line">
        <input
          id={id}
          type="checkbox"
          checked={isChosen(state, r)}
          onChange={() => dispatch({ type: 'toggle', recipient: r })}
        />
        <label htmlFor={id} className="nd-person__name">
          {r.name}
          {r.className && <span className="nd-person__class">{r.className}</span>}
        </label>
        {hasDetails(r) && (
          <button
            type="button"
            className="button button-link nd-person__details"
            aria-label={`Détails de ${r.name}`}
            aria-expanded={open}
            aria-controls={`${id}-details`}
            onClick={() => dispatch({ type: 'details', key })}
          >
            Détails
          </button>
        )}
      </div>
      {open && (
        <div id={`${id}-details`} className="nd-person__more">
          {r.subjects.length > 0 && <p>{r.subjects.join(', ')}</p>}
          {r.functionName && <p>{r.functionName}</p>}
        </div>
      )}
    </li>
  );
}

function MessageStep({
  state,
  dispatch,
  subjectRef,
}: StepProps & { subjectRef: React.RefObject<HTMLInputElement | null> }) {
  const base = useId();
  const errorId = `${base}-error`;
  useAnnouncement(state.error);
  return (
    <div className="nd-message">
      <p className="nd-to">
        <span className="nd-to__label">À :</span> {state.chosen.map((r) => r.name).join(', ')}
      </p>
      <TextField
        ref={subjectRef}
        label="Objet"
        value={state.subject}
        errorId={state.error ? errorId : undefined}
        onChange={(e) => dispatch({ type: 'subject', value: e.target.value })}
      />
      <div className="text-field">
        <label htmlFor={`${base}-body`}>Message</label>
        <textarea
          id={`${base}-body`}
          rows={8}
          placeholder="Votre message..."
          value={state.body}
          aria-describedby={state.error ? errorId : undefined}
          onChange={(e) => dispatch({ type: 'body', value: e.target.value })}
        />
      </div>
      <p id={errorId} className="nd-error">
        {state.error}
      </p>
    </div>
  );
}
