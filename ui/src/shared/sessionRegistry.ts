// The live Pronote sessions live in the core's registry; the page only names
// which profile's session to adopt, activate or drop.
import { invoke } from './bridge';

export const adoptDefaultSession = (profileId: string) => invoke('session_adopt_default', { profileId });
export const activateSession = (profileId: string) => invoke('session_activate', { profileId });
export const removeSession = (profileId: string) => invoke('session_remove', { profileId });
export const clearSessions = () => invoke('session_clear');

/** With an id: whether that profile has a session; without: whether any session is active. */
export const hasSession = (profileId?: string) =>
  invoke('session_has', profileId === undefined ? {} : { profileId });

export const hasAnySession = () => invoke('session_has', { any: true });
