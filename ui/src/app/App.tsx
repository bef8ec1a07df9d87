import { useEffect, type ReactNode } from 'react';
import { BrowserRouter } from 'react-router';
import { LiveAnnouncer } from '../shared/announcer';
import { AppRoutes } from './AppRoutes';
import { AuthProvider } from './auth';
import { ChatProvider } from './chat';
import { ComposeProvider, StatsModalProvider } from '../shared/dialogsContext';
import { getPlatform } from '../shared/platform';
import { routeElements, type RouteElements } from './routes';
import { UnreadMessagesProvider } from './unread';

/** The providers in their fixed order, outermost first, around the route table. */
export function AppProviders({
  children,
  synchronisers,
}: {
  children: ReactNode;
  synchronisers?: ReactNode;
}) {
  return (
    <>
      {synchronisers}
      <AuthProvider>
        <ChatProvider>
          <UnreadMessagesProvider>
            <StatsModalProvider>
              <ComposeProvider>
                <LiveAnnouncer />
                {children}
              </ComposeProvider>
            </StatsModalProvider>
          </UnreadMessagesProvider>
        </ChatProvider>
      </AuthProvider>
    </>
  );
}

export function App({ elements = routeElements }: { elements?: RouteElements }) {
  useEffect(() => {
    document.documentElement.setAttribute('data-platform', getPlatform());
  }, []);
  return (
    <BrowserRouter>
      <AppProviders synchronisers={elements.synchronisers}>
        <AppRoutes elements={elements} />
      </AppProviders>
    </BrowserRouter>
  );
}
