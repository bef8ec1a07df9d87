// The messaging screen's behaviour: the discussion list, the open thread and
// the reply. A reply shows at once and is taken back if Pronote refuses it;
// the text typed is then put back in the box, so nothing is lost.
import { useEffect, useReducer, useRef, useState } from 'react';
import { useAuth } from '../../app/auth';
import { useUnreadMessages } from '../../app/unread';
import { announce } from '../../shared/announcer';
import { invoke } from '../../shared/bridge';
import { useScreenData } from '../../shared/hooks/useScreenData';
import { describeError } from '../../shared/errors';
import { useToast } from '../../shared/toast';
import { nowStamp, readDiscussionList, readThread, type ShownMessage } from './messages';

export interface ThreadState {
  /** Position of the open discussion in the list; null shows the list. */
  index: number | null;
  /** Null while loading, or when the messages could not be read. */
  messages: ShownMessage[] | null;
  loading: boolean;
  draft: string;
  sending: boolean;
  /** Why the last reply was not sent, shown under the box until the text changes. */
  replyError: string | null;
}

export const CLOSED_THREAD: ThreadState = {
  index: null,
  messages: null,
  loading: false,
  draft: '',
  sending: false,
  replyError: null,
};

export type ThreadAction =
  | { type: 'open'; index: number }
  | { type: 'loaded'; messages: ShownMessage[] }
  | { type: 'loadFailed' }
  | { type: 'back' }
  | { type: 'type'; draft: string }
  | { type: 'sendStarted'; message: ShownMessage }
  | { type: 'sent' }
  | { type: 'sendFailed'; previous: ShownMessage[]; text: string; error: string }
  | { type: 'refreshed'; index: number; messages: ShownMessage[] };

/** Puts a refused reply back in the box, before whatever was typed while it was being sent. */
function restoreDraft(failed: string, typedSince: string): string {
  return typedSince.trim() ? `${failed}\n${typedSince}` : failed;
}

export function threadReducer(state: ThreadState, action: ThreadAction): ThreadState {
  switch (action.type) {
    case 'open':
      return { ...CLOSED_THREAD, index: action.index, loading: true };
    case 'loaded':
      return { ...state, loading: false, messages: action.messages };
    case 'loadFailed':
      return { ...state, loading: false };
    case 'back':
      return CLOSED_THREAD;
    case 'type':
      return { ...state, draft: action.draft, replyError: null };
    case 'sendStarted':
      return {
        ...state,
        draft: '',
        sending: true,
        replyError: null,
        messages: [...(state.messages ?? []), action.message],
      };
    case 'sent':
      return { ...state, sending: false };
    case 'sendFailed':
      return {
        ...state,
        sending: false,
        messages: action.previous,
        draft: restoreDraft(action.text, state.draft),
        replyError: action.error,
      };
    case 'refreshed':
      return { ...state, index: action.index, messages: action.messages };
  }
  return state;
}

export function useMessaging({ clock = () => new Date() }: { clock?: () => Date } = {}) {
  const { activeProfileId: account } = useAuth();
  const toast = useToast();
  const { decrementUnread } = useUnreadMessages();
  const list = useScreenData({
    account,
    args: [],
    load: async () => readDiscussionList(await invoke('data_fetch_discussions_list')),
  });

  // The rows change under the screen (a read discussion loses its unread count,
  // a reply re-reads the list); a fresh load from the service starts over.
  const [rows, setRows] = useState(list.data);
  const [loaded, setLoaded] = useState(list.data);
  const [thread, dispatch] = useReducer(threadReducer, CLOSED_THREAD);
  if (list.data !== loaded) {
    setLoaded(list.data);
    setRows(list.data);
    dispatch({ type: 'back' });
  }

  // Each open or reply takes a number; an answer for an older one is dropped,
  // as is one that arrives after the list was loaded anew (another account).
  const turn = useRef(0);
  useEffect(() => {
    turn.current += 1;
  }, [list.data]);

  const open = async (index: number) => {
    const row = rows?.[index];
    if (!row) return;
    const mine = ++turn.current;
    dispatch({ type: 'open', index });
    if (row.numberOfMessagesUnread > 0) {
      decrementUnread(row.numberOfMessagesUnread);
      setRows((current) => current?.map((r, i) => (i === index ? { ...r, numberOfMessagesUnread: 0 } : r)));
    }
    try {
      const messages = readThread(await invoke('data_fetch_discussion_messages_by_index', { index }));
      if (turn.current === mine) dispatch({ type: 'loaded', messages });
    } catch (error) {
      if (turn.current !== mine) return;
      dispatch({ type: 'loadFailed' });
      toast.showError(error);
    }
  };

  const back = () => {
    turn.current += 1;
    dispatch({ type: 'back' });
  };

  const sendReply = async () => {
    const { index, messages, draft, sending } = thread;
    const text = draft.trim();
    if (!text || index === null || sending || !messages) return;
    const row = rows?.[index];
    const mine = ++turn.current;
    dispatch({
      type: 'sendStarted',
      message: { key: `local-${mine}`, date: nowStamp(clock()), content: text, files: [] },
    });
    try {
      await invoke('data_send_discussion_message_by_index', { index, content: text });
    } catch (error) {
      toast.showError(error);
      if (turn.current === mine) {
        dispatch({
          type: 'sendFailed',
          previous: messages,
          text: draft,
          error: describeError(error).message,
        });
      }
      return;
    }
    if (turn.current !== mine) return;
    dispatch({ type: 'sent' });
    // The box only empties: the result is said.
    announce('Réponse envoyée');
    // The reply is in Pronote now: a failure below must not put its text back
    // (it would be sent twice). The core re-reads the list after a reply and
    // Pronote may have moved the discussion, so it is found again by its key
    // before its messages are read by position.
    try {
      const fresh = readDiscussionList(await invoke('data_fetch_discussions_list'));
      if (turn.current !== mine) return;
      setRows(fresh);
      const at = row?.participantsMessageID
        ? fresh.findIndex((r) => r.participantsMessageID === row.participantsMessageID)
        : -1;
      if (at < 0) return;
      const again = readThread(await invoke('data_fetch_discussion_messages_by_index', { index: at }));
      if (turn.current === mine) dispatch({ type: 'refreshed', index: at, messages: again });
    } catch (error) {
      if (turn.current === mine) toast.showError(error);
    }
  };

  return {
    list: { rows, error: list.error, loading: list.loading, retry: list.retry },
    thread,
    selected: thread.index === null ? undefined : rows?.[thread.index],
    open,
    back,
    type: (draft: string) => dispatch({ type: 'type', draft }),
    sendReply,
  };
}
