// What the assistant's tests share: the companion settings and the open panel
// inside the providers it needs.
import { render } from '@testing-library/react';
import { useEffect, type ReactNode } from 'react';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { ChatProvider } from '../../app/chat';
import { ChatbotPanelProvider, useChatbotPanel } from '../../app/chatbotPanel';
import type { AppSettings } from '../../shared/bridge';
import { AssistantPanel } from './AssistantPanel';

export const TEST_APP_SETTINGS: AppSettings = {
  companionUrl: 'http://compagnon.test',
  companionApiKey: '',
  pronoteDomain: '',
  demoUrl: '',
  demoUsername: '',
  demoPassword: '',
  academyDomains: [],
};

function Opener() {
  const { open } = useChatbotPanel();
  useEffect(open, [open]);
  return null;
}

/** The panel, opened, for a signed-in teacher; `extra` is drawn beside it inside the providers. */
export function renderOpenPanel(auth: Partial<AuthContextValue>, extra?: ReactNode) {
  return render(
    <AuthContext.Provider value={{ token: '__hostside_login__', user: null, ...auth } as AuthContextValue}>
      <ChatProvider>
        <ChatbotPanelProvider>
          {extra}
          <Opener />
          <AssistantPanel />
        </ChatbotPanelProvider>
      </ChatProvider>
    </AuthContext.Provider>,
  );
}
