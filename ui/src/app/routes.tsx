// What each route shows. The login page and the workspace screens plug in here;
// until a screen lands its route shows a short notice. Each screen's code is
// its own chunk, loaded the first time its route is visited, so the start-up
// page holds only the frame and the page it opens on.
import { lazy, Suspense, type ReactNode } from 'react';
import { useChatbotPanel } from './chatbotPanel';

const LoginPage = lazy(() => import('../features/login/LoginPage').then((m) => ({ default: m.LoginPage })));
const OverviewPage = lazy(() =>
  import('../features/overview/OverviewPage').then((m) => ({ default: m.OverviewPage })),
);
const AccessibilityPage = lazy(() =>
  import('../features/accessibility/AccessibilityPage').then((m) => ({ default: m.AccessibilityPage })),
);
const TimetablePage = lazy(() =>
  import('../features/timetable/TimetablePage').then((m) => ({ default: m.TimetablePage })),
);

const BlindRoute = lazy(() => import('./BlindRoute').then((m) => ({ default: m.BlindRoute })));

const AssistantPanel = lazy(() =>
  import('../features/assistant/AssistantPanel').then((m) => ({ default: m.AssistantPanel })),
);

/** The assistant panel's code is loaded the first time it opens. */
function AssistantOverlay() {
  const { isOpen } = useChatbotPanel();
  if (!isOpen) return null;
  return (
    <Suspense fallback={null}>
      <AssistantPanel />
    </Suspense>
  );
}

function PendingScreen({ title }: { title: string }) {
  return (
    <section className="pending-screen">
      <h1>{title}</h1>
      <p>Cet écran n&apos;est pas encore disponible dans cette version.</p>
    </section>
  );
}

export interface RouteElements {
  login: ReactNode;
  blind: ReactNode;
  overview: ReactNode;
  attendance: ReactNode;
  timetable: ReactNode;
  lessonBook: ReactNode;
  grades: ReactNode;
  reportCard: ReactNode;
  messages: ReactNode;
  accessibility: ReactNode;
  /** Dialogs any screen may open (new discussion, statistics) and the assistant panel. */
  layoutOverlays: ReactNode;
  /** Children of the router beside the auth manager that draw nothing (accessibility attributes). */
  synchronisers: ReactNode;
}

export const routeElements: RouteElements = {
  login: <LoginPage />,
  blind: <BlindRoute />,
  overview: <OverviewPage />,
  attendance: <PendingScreen title="Faire l'appel" />,
  timetable: <TimetablePage />,
  lessonBook: <PendingScreen title="Cahier de textes" />,
  grades: <PendingScreen title="Notes" />,
  reportCard: <PendingScreen title="Bulletins" />,
  messages: <PendingScreen title="Messages" />,
  accessibility: <AccessibilityPage />,
  layoutOverlays: <AssistantOverlay />,
  synchronisers: null,
};
