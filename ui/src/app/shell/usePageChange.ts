import { useEffect } from 'react';
import { announce } from '../../shared/announcer';
import { ANNOUNCED_TITLES } from './pageMeta';

export const FOCUS_DELAY_MS = 80;

/** On every change of path: say the page's name. */
export function usePageChange(pathname: string): void {
  useEffect(() => {
    const title = ANNOUNCED_TITLES[pathname];
    if (title) announce(`Page ${title}`);
  }, [pathname]);
}

/**
 * Moves focus to the page's heading once the page is drawn. It sits inside the
 * same suspense boundary as the page, so its effect runs only when the page's
 * code has arrived and the page is committed, however long that took; the
 * short delay then lets the page's own first effects settle.
 */
export function PageFocus({ pathname }: { pathname: string }): null {
  useEffect(() => {
    const timer = setTimeout(() => {
      const main = document.getElementById('main-content');
      const target = main?.querySelector<HTMLElement>('h1, h2') ?? main;
      if (!target) return;
      if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
      target.focus();
      target.scrollIntoView?.({ block: 'nearest' });
    }, FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [pathname]);
  return null;
}
