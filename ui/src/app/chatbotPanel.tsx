import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export interface ChatbotPanelValue {
  isOpen: boolean;
  isExpanded: boolean;
  open(): void;
  close(): void;
  toggle(): void;
  toggleExpand(): void;
}

const ChatbotPanelContext = createContext<ChatbotPanelValue | null>(null);

export function useChatbotPanel(): ChatbotPanelValue {
  const value = useContext(ChatbotPanelContext);
  if (!value) throw new Error('useChatbotPanel must be used within ChatbotPanelProvider');
  return value;
}

export function ChatbotPanelProvider({ children }: { children: ReactNode }) {
  const [isOpen, setOpen] = useState(false);
  const [isExpanded, setExpanded] = useState(false);
  const open = useCallback(() => setOpen(true), []);
  const close = useCallback(() => {
    setOpen(false);
    setExpanded(false);
  }, []);
  const toggle = useCallback(() => setOpen((v) => !v), []);
  const toggleExpand = useCallback(() => setExpanded((v) => !v), []);
  const value = useMemo(
    () => ({ isOpen, isExpanded, open, close, toggle, toggleExpand }),
    [isOpen, isExpanded, open, close, toggle, toggleExpand],
  );
  return <ChatbotPanelContext.Provider value={value}>{children}</ChatbotPanelContext.Provider>;
}
