// The assistant conversation, held across screens: what is shown, and the
// short history sent back to the model with each question.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  [key: string]: unknown;
}

export interface HistoryEntry {
  role: 'user' | 'assistant';
  content: string;
}

export const HISTORY_LIMIT = 10;

export interface ChatContextValue {
  messages: ChatMessage[];
  history: HistoryEntry[];
  addMessage(message: ChatMessage): void;
  updateMessage(id: string, changes: Partial<ChatMessage>): void;
  pushHistory(entry: HistoryEntry): void;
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
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const addMessage = useCallback((m: ChatMessage) => setMessages((list) => [...list, m]), []);
  const updateMessage = useCallback(
    (id: string, changes: Partial<ChatMessage>) =>
      setMessages((list) => list.map((m) => (m.id === id ? { ...m, ...changes } : m))),
    [],
  );
  const pushHistory = useCallback(
    (entry: HistoryEntry) => setHistory((list) => [...list, entry].slice(-HISTORY_LIMIT)),
    [],
  );
  const clearConversation = useCallback(() => {
    setMessages([]);
    setHistory([]);
  }, []);
  const value = useMemo(
    () => ({ messages, history, addMessage, updateMessage, pushHistory, clearConversation }),
    [messages, history, addMessage, updateMessage, pushHistory, clearConversation],
  );
  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}
