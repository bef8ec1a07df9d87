// What each route shows. The login page and the workspace screens plug in here;
// until a screen lands its route shows a short notice.
import type { ReactNode } from 'react';
import { LoginPage } from '../features/login/LoginPage';
import { TimetablePage } from '../features/timetable/TimetablePage';
import { OverviewPage } from '../features/overview/OverviewPage';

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
  blind: <PendingScreen title="Mode non-visuel" />,
  overview: <OverviewPage />,
  attendance: <PendingScreen title="Faire l'appel" />,
  timetable: <TimetablePage />,
  lessonBook: <PendingScreen title="Cahier de textes" />,
  grades: <PendingScreen title="Notes" />,
  reportCard: <PendingScreen title="Bulletins" />,
  messages: <PendingScreen title="Messages" />,
  accessibility: <PendingScreen title="Accessibilité" />,
  layoutOverlays: null,
  synchronisers: null,
};
