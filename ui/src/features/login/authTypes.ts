// What the sign-in page needs from the auth manager.
import type { AuthContextValue } from '../../app/auth';
import type { Profile } from '../../shared/profileTypes';

export type LoginAuth = Pick<
  AuthContextValue,
  | 'profiles'
  | 'profileStatuses'
  | 'setNativeSessionAction'
  | 'switchProfile'
  | 'reconnectProfile'
  | 'removeProfile'
  | 'renameProfile'
  | 'refreshProfiles'
>;

export const hasAutomation = (p: Profile): boolean => !!p.automationBlob && !!p.autoFillENT;
