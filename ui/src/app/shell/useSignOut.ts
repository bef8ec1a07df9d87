import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { useAuth } from '../auth';
import { useChatContext } from '../chat';

/** Sign-out as every menu does it: the conversation goes, then the sessions, then back to the login page. */
export function useSignOut(all = false) {
  const { logoutAction, logoutAllAction } = useAuth();
  const { clearConversation } = useChatContext();
  const navigate = useNavigate();
  return useCallback(() => {
    clearConversation();
    if (all) logoutAllAction();
    else logoutAction();
    navigate('/');
  }, [all, clearConversation, logoutAction, logoutAllAction, navigate]);
}
