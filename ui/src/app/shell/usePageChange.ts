import { useEffect } from 'react';
import { announce } from '../../shared/announcer';
import { ANNOUNCED_TITLES } from './pageMeta';

export const FOCUS_DELAY_MS = 80;

/** On every change of path: say the page's name, then move focus to its heading once it is drawn. */
export function usePageChange(pathname: string): void {
  useEffect(() => {
    const title = ANNOUNCED_TITLES[pathname];
    if (title) announce(`Page ${title}`);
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
}
