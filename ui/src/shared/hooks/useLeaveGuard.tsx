// While a screen holds changes not yet sent to Pronote, leaving it asks
// first: closing or reloading the window through the platform's own prompt,
// following a link of the page (side bar, overview) through a dialog.
import { useEffect, useState, type ReactNode } from 'react';
import { ConfirmDialog } from '../widgets/Modal';

export function useLeaveGuard(dirty: boolean, currentPath: string, go: (to: string) => void): ReactNode {
  const [target, setTarget] = useState<string | null>(null);

  useEffect(() => {
    if (!dirty) return undefined;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    // Capture phase on the document: it runs before the router's own link handler.
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented || event.button !== 0) return;
      if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
      const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
      if (!(link instanceof HTMLAnchorElement)) return;
      const url = new URL(link.href, window.location.href);
      if (url.origin !== window.location.origin || url.pathname === currentPath) return;
      event.preventDefault();
      event.stopPropagation();
      setTarget(url.pathname + url.search + url.hash);
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    document.addEventListener('click', onClick, true);
    return () => {
      window.removeEventListener('beforeunload', onBeforeUnload);
      document.removeEventListener('click', onClick, true);
    };
  }, [dirty, currentPath]);

  return (
    <ConfirmDialog
      open={target !== null}
      title="Quitter sans enregistrer ?"
      confirmLabel="Quitter"
      cancelLabel="Rester"
      variant="danger"
      onClose={() => setTarget(null)}
      onConfirm={() => {
        if (target !== null) go(target);
      }}
    >
      <p>
        Vos modifications n&apos;ont pas été envoyées à Pronote. Elles seront perdues si vous quittez cette
        page.
      </p>
    </ConfirmDialog>
  );
}
