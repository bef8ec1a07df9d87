import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { useAuth } from './auth';
import { invoke } from '../shared/bridge';
import type { Discussion } from '../shared/screenData';
import { isNativePlatform } from '../shared/platform';

export interface UnreadContextValue {
  unreadCount: number;
  refreshUnread(): Promise<void>;
  decrementUnread(count?: number): void;
}

export const UnreadContext = createContext<UnreadContextValue>({
  unreadCount: 0,
  refreshUnread: async () => {},
  decrementUnread: () => {},
});

export const useUnreadMessages = () => useContext(UnreadContext);

export function unreadTotal(list: unknown): number | null {
  const items = Array.isArray(list)
    ? list
    : list && typeof list === 'object' && Array.isArray((list as { items?: unknown }).items)
      ? (list as { items: unknown[] }).items
      : null;
  if (!items) return null;
  return items.reduce<number>((sum, d) => {
    const n = (d as Partial<Discussion> | null)?.numberOfMessagesUnread;
    return sum + (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0);
  }, 0);
}

/** Badge text for a count: nothing at 0, "99+" above 99. */
export function unreadBadge(count: number): string | null {
  if (count <= 0) return null;
  return count > 99 ? '99+' : String(count);
}

/** The total over the discussion list; null when it could not be read (the badge then keeps its value). */
async function fetchUnreadTotal(): Promise<number | null> {
  if (!isNativePlatform()) return null;
  try {
    return unreadTotal(await invoke('data_fetch_discussions_list'));
  } catch {
    return null;
  }
}

export function UnreadMessagesProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated, activeProfileId } = useAuth();
  const [unreadCount, setUnreadCount] = useState(0);
  // Counts the discussions read since start-up: a total asked for before one
  // was read may count it still, and must not put its messages back.
  const reads = useRef(0);

  const refreshUnread = useCallback(async () => {
    const before = reads.current;
    const total = await fetchUnreadTotal();
    if (total !== null && reads.current === before) setUnreadCount(total);
  }, []);

  // Signing out forgets the last account's total.
  const [signedIn, setSignedIn] = useState(isAuthenticated);
  if (signedIn !== isAuthenticated) {
    setSignedIn(isAuthenticated);
    if (!isAuthenticated) setUnreadCount(0);
  }

  // A switch of account changes whose discussions the badge counts.
  useEffect(() => {
    if (!isAuthenticated) return undefined;
    let live = true;
    const before = reads.current;
    fetchUnreadTotal().then((total) => {
      if (live && total !== null && reads.current === before) setUnreadCount(total);
    });
    return () => {
      live = false;
    };
  }, [isAuthenticated, activeProfileId]);

  const decrementUnread = useCallback((count = 1) => {
    reads.current += 1;
    setUnreadCount((n) => Math.max(0, n - count));
  }, []);

  const value = useMemo(
    () => ({ unreadCount, refreshUnread, decrementUnread }),
    [unreadCount, refreshUnread, decrementUnread],
  );
  return <UnreadContext.Provider value={value}>{children}</UnreadContext.Provider>;
}
