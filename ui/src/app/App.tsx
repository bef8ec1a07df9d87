import { useEffect, useState, type ReactNode } from 'react';
import { BrowserRouter } from 'react-router';
import { LiveAnnouncer } from '../shared/announcer';
import { AppRoutes } from './AppRoutes';
import { AuthProvider } from './auth';
import { DocumentTitle } from './shell/DocumentTitle';
import { RecoveryNotice, takeRecoveryMark } from './RecoveryNotice';
import { ChatProvider } from './chat';
import { getPlatform } from '../shared/platform';
import { routeElements, type RouteElements } from './routes';
import { UnreadMessagesProvider } from './unread';
import { ComposeProvider, StatsModalProvider } from '../shared/dialogsContext';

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
            {/* The statistics opener (shared/dialogsContext) is mounted with its
                dialog: until then no name offers it. */}
            <ComposeProvider>
              <LiveAnnouncer />
              <DocumentTitle />
              {children}
            </ComposeProvider>
          </UnreadMessagesProvider>
        </ChatProvider>
      </AuthProvider>
    </>
  );
}

export function App({ elements = routeElements }: { elements?: RouteElements }) {
  // Read before the router is drawn, so the address it starts from is clean.
  const [recovered] = useState(takeRecoveryMark);
  useEffect(() => {
    document.documentElement.setAttribute('data-platform', getPlatform());
  }, []);
  return (
    <BrowserRouter>
      <AppProviders synchronisers={elements.synchronisers}>
        <RecoveryNotice recovered={recovered} />
        {/* The statistics opener goes with its dialogs, drawn among the layout's overlays. */}
        <StatsModalProvider>
          <AppRoutes elements={elements} />
        </StatsModalProvider>
      </AppProviders>
    </BrowserRouter>
  );
}
