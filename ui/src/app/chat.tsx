// The assistant conversation, held across screens: what is shown, and the
// history sent back to the model with each question. It is never saved; the
// shell empties it at sign-out and at a change of account.
import {
  createContext,
  useCallback,
  useContext,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import { Pseudonymizer } from '../features/assistant/pseudonyms';

export interface ChatMessage {
  id: number;
  /** Markdown for the assistant's replies, plain text for the teacher's. */
  text: string;
  sender: 'user' | 'bot';
  /** "HH:MM" when the message was added. */
  time: string;
}

export interface HistoryEntry {
  role: 'user' | 'assistant';
  content: string;
}

/** How many history entries go with a question (five exchanges). */
export const HISTORY_LIMIT = 10;

export function timeNow(): string {
  return new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' }).format(new Date());
}

export interface ChatContextValue {
  messages: ChatMessage[];
  historyRef: RefObject<HistoryEntry[]>;
  /** The next message id (ids start at 1 in each conversation). */
  takeId(): number;
  addMessage(message: ChatMessage): void;
  /** Replaces the text of a shown message. */
  updateMessage(id: number, text: string): void;
  /** The names replaced before anything leaves the machine, for this conversation only. */
  pseudonyms(): Pseudonymizer;
  clearConversation(): void;
}

const ChatContext = createContext<ChatContextValue | null>(null);

export function useChatContext(): ChatContextValue {
  const value = useContext(ChatContext);
  if (!value) throw new Error('useChatContext must be used within ChatProvider');
  return value;
}

export function ChatProvider({ children }: { children: ReactNode }) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const historyRef = useRef<HistoryEntry[]>([]);
  const nextId = useRef(1);
  const names = useRef<Pseudonymizer | null>(null);
  const takeId = useCallback(() => nextId.current++, []);
  const addMessage = useCallback((m: ChatMessage) => setMessages((list) => [...list, m]), []);
  const updateMessage = useCallback(
    (id: number, text: string) => setMessages((list) => list.map((m) => (m.id === id ? { ...m, text } : m))),
    [],
  );
  const pseudonyms = useCallback(() => (names.current ??= new Pseudonymizer()), []);
  const clearConversation = useCallback(() => {
    setMessages([]);
    historyRef.current = [];
    nextId.current = 1;
    names.current = null;
  }, []);
  const value = useMemo(
    () => ({ messages, historyRef, takeId, addMessage, updateMessage, pseudonyms, clearConversation }),
    [messages, takeId, addMessage, updateMessage, pseudonyms, clearConversation],
  );
  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}
