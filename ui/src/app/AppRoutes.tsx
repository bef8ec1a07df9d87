import { Suspense } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import type { RouteElements } from './routes';
import { LoginRoute, ProtectedRoute, SessionOptionalFrame } from './shell/guards';
import { Layout } from './shell/Layout';
import { SettingsIndex } from './shell/SettingsIndex';

const OLD_ASSISTANT_PATHS = ['/chatbot', '/chat', '/vocal', '/help'];

export function AppRoutes({ elements }: { elements: RouteElements }) {
  // The screens inside the layout wait for their code within it; this boundary
  // covers the pages drawn outside it (sign-in, non-visual mode).
  return (
    <Suspense fallback={null}>
      <Routes>
        <Route path="/" element={<LoginRoute loginPage={elements.login} />} />
        <Route path="/blind" element={elements.blind} />
        <Route
          element={
            <ProtectedRoute>
              <Layout overlays={elements.layoutOverlays} />
            </ProtectedRoute>
          }
        >
          <Route path="/apercu" element={elements.overview} />
          <Route path="/appel" element={elements.attendance} />
          <Route path="/timetable" element={elements.timetable} />
          <Route path="/cahier-de-textes" element={elements.lessonBook} />
          <Route path="/grades" element={elements.grades} />
          <Route path="/bulletin" element={elements.reportCard} />
          <Route path="/messages" element={elements.messages} />
          <Route path="/settings" element={<SettingsIndex />} />
          {OLD_ASSISTANT_PATHS.map((path) => (
            <Route key={path} path={path} element={<Navigate to="/apercu" replace />} />
          ))}
        </Route>
        <Route element={<SessionOptionalFrame signedIn={<Layout overlays={elements.layoutOverlays} />} />}>
          <Route path="/accessibility" element={elements.accessibility} />
        </Route>
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </Suspense>
  );
}
