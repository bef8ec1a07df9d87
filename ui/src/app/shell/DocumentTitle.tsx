import { useEffect } from 'react';
import { useLocation } from 'react-router';
import { documentTitle } from './pageMeta';

/** Keeps `document.title` naming the screen, which screen readers read with the window. */
export function DocumentTitle() {
  const { pathname } = useLocation();
  useEffect(() => {
    document.title = documentTitle(pathname);
  }, [pathname]);
  return null;
}
