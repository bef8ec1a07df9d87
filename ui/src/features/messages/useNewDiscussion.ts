// The new-discussion dialog's behaviour: who to write to (step 1), then the
// subject and the text (step 2). The dialog is drawn anew at each opening, so
// its state starts clean; a failed send keeps everything typed.
import { useEffect, useReducer } from 'react';
import { invoke } from '../../shared/bridge';
import { describeError } from '../../shared/errors';
import {
  RECIPIENT_TABS,
  firstTab,
  readRecipients,
  recipientKey,
  resolveDirect,
  shownTabs,
  toggleRecipient,
  type ChosenRecipient,
  type RecipientEntry,
  type RecipientKind,
} from './recipients';

export const SEND_FAILED = "Erreur lors de l'envoi";

export interface NewDiscussionState {
  step: 1 | 2;
  /** Opened for one person named elsewhere: no recipient step. */
  direct: boolean;
  chosen: ChosenRecipient[];
  /** Each tab's people; a tab still loading has no entry. */
  lists: Partial<Record<number, RecipientEntry[]>>;
  /** The tab the teacher picked; until then the first one offered. */
  pickedTab: RecipientKind | null;
  classFilter: string;
  search: string;
  /** Key of the recipient whose details are open. */
  details: string | null;
  subject: string;
  body: string;
  sending: boolean;
  error: string | null;
}

export type NewDiscussionAction =
  | { type: 'listLoaded'; kind: number; list: RecipientEntry[] }
  | { type: 'toggle'; recipient: ChosenRecipient }
  | { type: 'tab'; kind: RecipientKind }
  | { type: 'classFilter'; value: string }
  | { type: 'search'; value: string }
  | { type: 'details'; key: string }
  | { type: 'step'; step: 1 | 2 }
  | { type: 'subject'; value: string }
  | { type: 'body'; value: string }
  | { type: 'sendStarted' }
  | { type: 'sendFailed'; error: string };

export function initialState(direct?: ChosenRecipient): NewDiscussionState {
  return {
    step: direct ? 2 : 1,
    direct: Boolean(direct),
    chosen: direct ? [{ ...(direct.id ? { id: direct.id } : {}), name: direct.name, kind: direct.kind }] : [],
    lists: {},
    pickedTab: null,
    classFilter: '',
    search: '',
    details: null,
    subject: '',
    body: '',
    sending: false,
    error: null,
  };
}

export function newDiscussionReducer(
  state: NewDiscussionState,
  action: NewDiscussionAction,
): NewDiscussionState {
  switch (action.type) {
    case 'listLoaded': {
      const lists = { ...state.lists, [action.kind]: action.list };
      if (!state.direct) return { ...state, lists };
      return { ...state, lists, chosen: state.chosen.map((c) => resolveDirect(c, action.list)) };
    }
    case 'toggle':
      return { ...state, chosen: toggleRecipient(state.chosen, action.recipient) };
    case 'tab':
      return { ...state, pickedTab: action.kind, classFilter: '', details: null };
    case 'classFilter':
      return { ...state, classFilter: action.value };
    case 'search':
      return { ...state, search: action.value };
    case 'details':
      return { ...state, details: state.details === action.key ? null : action.key };
    case 'step':
      return { ...state, step: action.step, error: null };
    case 'subject':
      return { ...state, subject: action.value };
    case 'body':
      return { ...state, body: action.value };
    case 'sendStarted':
      return { ...state, sending: true, error: null };
    case 'sendFailed':
      return { ...state, sending: false, error: action.error };
  }
  return state;
}

/** The tabs offered and the one shown: all three until every list has arrived. */
export function tabsOf(state: NewDiscussionState): { tabs: RecipientKind[]; current: RecipientKind } {
  const allLoaded = RECIPIENT_TABS.every((t) => state.lists[t.kind] !== undefined);
  const tabs = allLoaded ? shownTabs(state.lists) : RECIPIENT_TABS.map((t) => t.kind);
  const current =
    state.pickedTab !== null && tabs.includes(state.pickedTab) ? state.pickedTab : firstTab(tabs);
  return { tabs, current };
}

export const canGoOn = (s: NewDiscussionState) => s.chosen.length > 0;
export const canSend = (s: NewDiscussionState) =>
  s.subject.trim() !== '' && s.body.trim() !== '' && s.chosen.length > 0 && !s.sending;
export const isChosen = (s: NewDiscussionState, r: ChosenRecipient) =>
  s.chosen.some((c) => recipientKey(c) === recipientKey(r));

async function loadTab(kind: number): Promise<RecipientEntry[]> {
  try {
    return readRecipients(await invoke('data_fetch_recipients', { kind }), kind);
  } catch {
    // A tab that cannot be read counts as empty; the other tabs still serve.
    return [];
  }
}

export function useNewDiscussion(direct: ChosenRecipient | undefined, onSent: () => void) {
  const [state, dispatch] = useReducer(newDiscussionReducer, direct, initialState);

  const directKind = direct?.kind;
  useEffect(() => {
    let live = true;
    const kinds = directKind === undefined ? RECIPIENT_TABS.map((t) => t.kind) : [directKind];
    for (const kind of kinds) {
      void loadTab(kind).then((list) => {
        if (live) dispatch({ type: 'listLoaded', kind, list });
      });
    }
    return () => {
      live = false;
    };
  }, [directKind]);

  const send = async () => {
    if (!canSend(state)) return;
    // A person named elsewhere whom Pronote's lists do not know cannot be written to.
    const unknown = state.chosen.find((c) => !c.id);
    if (unknown) {
      dispatch({ type: 'sendFailed', error: `Destinataire introuvable : ${unknown.name}` });
      return;
    }
    dispatch({ type: 'sendStarted' });
    try {
      await invoke('data_create_new_discussion', {
        subject: state.subject.trim(),
        content: state.body.trim(),
        recipients: state.chosen.map((c) => ({ id: c.id ?? '', kind: c.kind, name: c.name })),
      });
    } catch (error) {
      dispatch({ type: 'sendFailed', error: describeError(error).message || SEND_FAILED });
      return;
    }
    onSent();
  };

  return { state, dispatch, send };
}
