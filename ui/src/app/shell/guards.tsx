import type { ReactNode } from 'react';
import { Link, Navigate, Outlet, useLocation } from 'react-router';
import { useAuth } from '../auth';
import { readSettings } from '../../shared/storage';

export function ProtectedRoute({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  if (isLoading) return null;
  if (!isAuthenticated) return <Navigate to="/" replace />;
  return <>{children}</>;
}

/** "/": the non-visual mode, the day overview or the login page, by settings and sign-in state. */
export function LoginRoute({ loginPage }: { loginPage: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  const { search } = useLocation();
  if (isLoading) return null;
  if (readSettings().accessibilityProfile === 2) {
    console.info('[LoginRoute] Non-visual profile stored: /blind');
    return <Navigate to="/blind" replace />;
  }
  const adding = new URLSearchParams(search).has('add');
  if (isAuthenticated && !adding) {
    console.info('[LoginRoute] Signed in: /apercu');
    return <Navigate to="/apercu" replace />;
  }
  console.info('[LoginRoute] Showing the login page', adding ? '(adding an account)' : '');
  return <>{loginPage}</>;
}

/**
 * Pages a teacher may need before signing in (the accessibility settings):
 * inside the signed-in layout when there is a session, on their own otherwise.
 */
export function SessionOptionalFrame({ signedIn }: { signedIn: ReactNode }) {
  const { isLoading, isAuthenticated } = useAuth();
  if (isLoading) return null;
  if (isAuthenticated) return <>{signedIn}</>;
  return (
    <main className="standalone-frame">
      <Link to="/" className="standalone-back">
        Retour à la connexion
      </Link>
      <Outlet />
    </main>
  );
}
