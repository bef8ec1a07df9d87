import { useState } from 'react';
import { Notice } from './Notice';

/** What the host adds to the address when it reloads the page after its web process died. */
export const RECOVERED_PARAM = 'recovered';
export const RECOVERED_MESSAGE = "L'affichage a été rechargé après un incident.";

/**
 * Whether the page was reloaded after an incident; takes the mark out of the
 * address at once (before the router reads it), so a later reload does not
 * say it again.
 */
export function takeRecoveryMark(): boolean {
  const params = new URLSearchParams(window.location.search);
  if (params.get(RECOVERED_PARAM) !== 'web-process') return false;
  params.delete(RECOVERED_PARAM);
  const query = params.toString();
  window.history.replaceState(
    window.history.state,
    '',
    `${window.location.pathname}${query ? `?${query}` : ''}${window.location.hash}`,
  );
  return true;
}

/** Says, once, that the page was reloaded after an incident. */
export function RecoveryNotice({ recovered }: { recovered: boolean }) {
  const [open, setOpen] = useState(recovered);
  return <Notice message={open ? RECOVERED_MESSAGE : null} onClose={() => setOpen(false)} />;
}
