import { Suspense, useState, type MouseEvent, type ReactNode } from 'react';
import { Outlet, useLocation } from 'react-router';
import { ChatbotPanelProvider } from '../chatbotPanel';
import { ToastProvider } from '../../shared/toast';
import { BottomBar } from './BottomBar';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { PageFocus, usePageChange } from './usePageChange';
import { LoadingIndicator } from '../../shared/widgets/ErrorBox';

function skipToMain(event: MouseEvent<HTMLAnchorElement>) {
  const main = document.getElementById('main-content');
  if (!main) return;
  event.preventDefault();
  main.focus();
}

/** The signed-in frame every workspace screen sits in. `overlays` are drawn after the toasts. */
export function Layout({ overlays }: { overlays?: ReactNode }) {
  const [collapsed, setCollapsed] = useState(false);
  const { pathname } = useLocation();
  usePageChange(pathname);

  return (
    <ChatbotPanelProvider>
      <ToastProvider>
        <div className="app-layout">
          <a href="#main-content" className="skip-link" onClick={skipToMain}>
            Aller au contenu principal
          </a>
          <Sidebar collapsed={collapsed} onToggle={() => setCollapsed((v) => !v)} />
          <div className="app-column">
            <TopBar />
            <main id="main-content" tabIndex={-1} className="app-main">
              <Suspense fallback={<LoadingIndicator />}>
                <Outlet />
                <PageFocus pathname={pathname} />
              </Suspense>
            </main>
          </div>
          <BottomBar />
          {overlays}
        </div>
      </ToastProvider>
    </ChatbotPanelProvider>
  );
}
