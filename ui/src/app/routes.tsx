// What each route shows: the login page, the non-visual mode and the workspace
// screens, with the dialogs any screen may open. Each screen's code is
// its own chunk, loaded the first time its route is visited, so the start-up
// page holds only the frame and the page it opens on.
import { lazy, Suspense, type ReactNode } from 'react';
import { ComposeOverlay } from '../features/messages/ComposeOverlay';
import { useChatbotPanel } from './chatbotPanel';

const LoginPage = lazy(() => import('../features/login/LoginPage').then((m) => ({ default: m.LoginPage })));
const AttendancePage = lazy(() =>
  import('../features/attendance/AttendancePage').then((m) => ({ default: m.AttendancePage })),
);
const LessonBookPage = lazy(() =>
  import('../features/lessonBook/LessonBookPage').then((m) => ({ default: m.LessonBookPage })),
);
const OverviewPage = lazy(() =>
  import('../features/overview/OverviewPage').then((m) => ({ default: m.OverviewPage })),
);
const AccessibilityPage = lazy(() =>
  import('../features/accessibility/AccessibilityPage').then((m) => ({ default: m.AccessibilityPage })),
);
const TimetablePage = lazy(() =>
  import('../features/timetable/TimetablePage').then((m) => ({ default: m.TimetablePage })),
);
const MessagesPage = lazy(() =>
  import('../features/messages/MessagesPage').then((m) => ({ default: m.MessagesPage })),
);

const GradesPage = lazy(() =>
  import('../features/grades/GradesPage').then((m) => ({ default: m.GradesPage })),
);
const ReportCardPage = lazy(() =>
  import('../features/reportCard/ReportCardPage').then((m) => ({ default: m.ReportCardPage })),
);
const StatsDialogs = lazy(() =>
  import('../features/grades/StatsDialogs').then((m) => ({ default: m.StatsDialogs })),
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
  attendance: <AttendancePage />,
  timetable: <TimetablePage />,
  lessonBook: <LessonBookPage />,
  grades: <GradesPage />,
  reportCard: <ReportCardPage />,
  messages: <MessagesPage />,
  accessibility: <AccessibilityPage />,
  layoutOverlays: (
    <>
      <Suspense fallback={null}>
        <StatsDialogs />
      </Suspense>
      <ComposeOverlay />
      <AssistantOverlay />
    </>
  ),
  synchronisers: null,
};
